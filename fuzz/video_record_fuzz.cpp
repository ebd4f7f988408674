// Arbitrary bytes as a video record on its way to the screen: the record check, then the decode of
// its image (libjpeg-turbo, FFmpeg for what it does not take) at a cell's size, with the limit on
// the picture's size. The picture object lives across inputs, as a window's does.
#include <QSize>
#include <cstdint>
#include <span>

#include "live/window_picture.h"
#include "protocol/packet.h"
#include "protocol/reader.h"
#include "protocol/session.h"

using namespace camvoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static live::WindowPicture picture;
    if (size < 1 || size > protocol::kDeliveryBufferSize) return 0;
    // The first byte picks the cell: a quarter, a ninth or a sixteenth of the grid, or one window.
    static const QSize cells[] = {{480, 360}, {320, 240}, {240, 180}, {960, 720}};
    const QSize cell = cells[data[0] % 4];
    const uint8_t *record = data + 1;
    const size_t length = size - 1;
    if (!protocol::detail::record_passes_check(protocol::MOIP_FRAME_VIDEO, record, length))
        return 0;
    const uint32_t image = protocol::get_u32(record + 9);
    if (picture.decode(std::span<const uint8_t>(record + protocol::kVideoRecordHeader, image),
                       cell))
        picture.release_scratch();
    return 0;
}
