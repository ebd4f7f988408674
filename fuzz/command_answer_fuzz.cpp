// Arbitrary command-channel messages (login, verify and start answers, image parameters, image
// changes, alarms, unknown ids) handled by a camera session with one open channel, whose event
// callback reads every event's data. Input: records of [command u16][length u16][payload].
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "protocol/connection.h"
#include "protocol/packet.h"
#include "protocol/session.h"

using namespace camvoro;

namespace {

void on_event(int32_t event, const void *data, void *) {
    const size_t size = protocol::event_data_size(event);
    if (data == nullptr || size == 0) return;
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = sum + static_cast<const uint8_t *>(data)[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace protocol::detail;
    auto c = std::make_shared<CameraConnection>();
    if (c->stop_fd < 0) return 0;
    // Nothing listens on port 1 of the loopback: every connect the answers lead to is refused.
    c->host = "127.0.0.1";
    c->port = 1;
    c->user = "admin";
    ChannelSlot &slot = c->channels[0];
    slot.reserved = true;
    slot.event_callback = on_event;
    {
        std::lock_guard g(c->post_lock);
        slot.in_use = true;
    }
    c->running = true;
    std::vector<uint8_t> payload(protocol::kCommandBufferSize);
    size_t pos = 0;
    while (pos + 4 <= size) {
        const uint16_t command = protocol::get_u16(data + pos);
        size_t length = protocol::get_u16(data + pos + 2);
        pos += 4;
        length = std::min({length, size - pos, payload.size()});
        std::memcpy(payload.data(), data + pos, length);
        pos += length;
        handle_message(c, command, payload.data(), static_cast<uint32_t>(length));
    }
    {
        std::unique_lock p(c->post_lock);
        slot.in_use = false;
        slot.events.clear();
        c->post_cv.wait(p, [&] { return !slot.draining; });
    }
    teardown(c);
    return 0;
}
