#include "shell/channel_registry.h"

#include <random>

namespace camvoro::shell {

namespace {

constexpr std::uint32_t kLastId = 0x7fffffff;

}  // namespace

ChannelRegistry &ChannelRegistry::instance() {
    static ChannelRegistry registry;
    return registry;
}

// Ids start at a random place, so that a handle left in the table by an earlier run is unlikely
// to name a channel of this one; readers check what they find anyway.
ChannelRegistry::ChannelRegistry() {
    std::random_device seed;
    next_ = std::uniform_int_distribution<std::uint32_t>(1, kLastId)(seed);
}

std::uint32_t ChannelRegistry::add(live::LiveChannel *channel) {
    std::lock_guard g(lock_);
    while (next_ == 0 || channels_.contains(next_)) next_ = next_ >= kLastId ? 1 : next_ + 1;
    const std::uint32_t id = next_;
    next_ = next_ >= kLastId ? 1 : next_ + 1;
    channels_.emplace(id, channel);
    return id;
}

void ChannelRegistry::remove(std::uint32_t id) {
    std::lock_guard g(lock_);
    channels_.erase(id);
}

live::LiveChannel *ChannelRegistry::find(std::uint32_t id) const {
    if (id == 0) return nullptr;
    std::lock_guard g(lock_);
    const auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : it->second;
}

}  // namespace camvoro::shell
