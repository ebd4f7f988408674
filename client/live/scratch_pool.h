#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "live/av_handles.h"

namespace camvoro::live {

// A large working buffer (a decoded picture's planes, a cell being put together), 64-byte
// aligned. Empty when default-made.
class ScratchBlock {
  public:
    ScratchBlock() = default;
    std::uint8_t *data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    friend class ScratchPool;
    struct Free {
        void operator()(std::uint8_t *p) const noexcept;
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t size_ = 0;
};

// Working buffers shared by all live windows. A window holds its buffers only while it decodes
// and draws one frame; only as many windows as there are processors do that at once, so a few
// buffers, reused most recently returned first, serve a grid of 64 windows and stay in the
// processor's cache instead of 64 sets of cold ones.
class ScratchPool {
  public:
    static ScratchPool &shared();

    // A buffer of at least `bytes` (a returned one when one fits, else a new, zeroed one); empty
    // when memory runs out.
    ScratchBlock take(std::size_t bytes);
    // Gives a buffer back; empty ones are ignored.
    void give(ScratchBlock &&block);

    std::size_t free_blocks() const;

  private:
    static constexpr std::size_t kKeep = 12;  // free buffers kept; older ones are freed
    mutable std::mutex lock_;
    std::vector<ScratchBlock> free_;  // guarded by lock_; most recently returned last
};

// What a scaler is made for. YUV sources are BT.601; the range is the source's.
struct ScalerKey {
    int src_width = 0;
    int src_height = 0;
    AVPixelFormat src_format = AV_PIX_FMT_NONE;
    bool full_range = false;
    int dst_width = 0;
    int dst_height = 0;
    AVPixelFormat dst_format = AV_PIX_FMT_NONE;
    int flags = 0;
    bool operator==(const ScalerKey &) const = default;
};

// Scalers shared by all live windows, for the same reason as the working buffers: a scaler's
// tables and line buffers are large, and the windows of a grid all scale alike. A window holds
// a scaler while it draws one frame.
class ScalerPool {
  public:
    static ScalerPool &shared();
    // A scaler made to `key` (a returned one when one matches); empty when none can be made.
    SwsPtr take(const ScalerKey &key);
    void give(const ScalerKey &key, SwsPtr &&scaler);

  private:
    static constexpr std::size_t kKeep = 24;
    std::mutex lock_;
    std::vector<std::pair<ScalerKey, SwsPtr>> free_;  // guarded by lock_; newest last
};

// libjpeg-turbo decompressors, shared in the same way; a decode holds one while it runs.
class DecompressorPool {
  public:
    static DecompressorPool &shared();
    void *take();  // nothing when libjpeg-turbo cannot make one
    void give(void *handle);

  private:
    static constexpr std::size_t kKeep = 8;
    std::mutex lock_;
    std::vector<void *> free_;  // guarded by lock_; newest last
};

}  // namespace camvoro::live
