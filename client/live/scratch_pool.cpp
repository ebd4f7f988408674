/*
 * Keeps three process-wide pools of idle objects: working buffers, swscale contexts and
 * libjpeg-turbo decompressors, each a mutex-guarded vector. take() reuses a fitting idle object if
 * there is one, otherwise it makes a new one outside the lock. give() appends the object and, once
 * the pool is past its kKeep limit, frees the one returned longest ago after the lock is released,
 * so no slow free runs under a pool's mutex.
 */
#include "live/scratch_pool.h"

#include <turbojpeg.h>

extern "C" {
#include <libavutil/mem.h>
}

namespace camvoro::live {

void ScratchBlock::Free::operator()(std::uint8_t *p) const noexcept {
    // Matches the av_mallocz allocation made in take().
    av_free(p);
}

ScratchPool &ScratchPool::shared() {
    // Never destroyed: windows may give buffers back while the program ends.
    static ScratchPool *pool = new ScratchPool;
    return *pool;
}

ScratchBlock ScratchPool::take(std::size_t bytes) {
    {
        std::lock_guard l(lock_);
        // A buffer much larger than asked is left for the windows that need it.
        for (auto i = free_.size(); i-- > 0;) {
            // Example: for 1000 bytes, a 1800-byte block fits (900 <= 1000), but a 2100-byte block
            // does not (1050 > 1000).
            if (free_[i].size_ >= bytes && free_[i].size_ / 2 <= bytes) {
                ScratchBlock b = std::move(free_[i]);
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                return b;
            }
        }
    }
    ScratchBlock b;
    // Allocated outside the lock and zeroed. If allocation fails, size_ stays 0 and the block
    // tests false.
    b.data_.reset(static_cast<std::uint8_t *>(av_mallocz(bytes)));
    if (b.data_) b.size_ = bytes;
    return b;
}

void ScratchPool::give(ScratchBlock &&block) {
    if (!block) return;
    // Declared before the guard, so it is destroyed after the guard unlocks and the av_free of an
    // evicted buffer runs outside lock_.
    ScratchBlock oldest;  // freed outside the lock
    std::lock_guard l(lock_);
    free_.push_back(std::move(block));
    // Past 12 free blocks, the front one, returned longest ago, is dropped.
    if (free_.size() > kKeep) {
        oldest = std::move(free_.front());
        free_.erase(free_.begin());
    }
}

std::size_t ScratchPool::free_blocks() const {
    std::lock_guard l(lock_);
    return free_.size();
}

ScalerPool &ScalerPool::shared() {
    static ScalerPool *pool = new ScalerPool;  // never destroyed, like the buffer pool
    return *pool;
}

SwsPtr ScalerPool::take(const ScalerKey &key) {
    {
        std::lock_guard l(lock_);
        for (auto i = free_.size(); i-- > 0;) {
            // Every field must be equal; a different range or flags value makes a new scaler.
            if (free_[i].first == key) {
                SwsPtr s = std::move(free_[i].second);
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
                return s;
            }
        }
    }
    // Made outside the lock with no filters or extra parameters; a null result is returned as is
    // and never pooled.
    SwsPtr s(sws_getContext(key.src_width, key.src_height, key.src_format, key.dst_width,
                            key.dst_height, key.dst_format, key.flags, nullptr, nullptr, nullptr));
    if (s && key.dst_format == AV_PIX_FMT_RGB32) {
        const int *bt601 = sws_getCoefficients(SWS_CS_ITU601);
        // For RGB output, BT.601 coefficients are used on both sides, with the source range taken
        // from the key and full-range output. Brightness is 0, and contrast and saturation are
        // 1<<16, which is 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(s.get(), bt601, key.full_range ? 1 : 0, bt601, 1, 0, 1 << 16,
                                 1 << 16);
    }
    return s;
}

void ScalerPool::give(const ScalerKey &key, SwsPtr &&scaler) {
    if (!scaler) return;
    // Freed after the guard unlocks, as in the buffer pool.
    SwsPtr oldest;  // freed outside the lock
    std::lock_guard l(lock_);
    free_.emplace_back(key, std::move(scaler));
    if (free_.size() > kKeep) {
        oldest = std::move(free_.front().second);
        free_.erase(free_.begin());
    }
}

DecompressorPool &DecompressorPool::shared() {
    static DecompressorPool *pool = new DecompressorPool;  // never destroyed, like the others
    return *pool;
}

void *DecompressorPool::take() {
    {
        std::lock_guard l(lock_);
        if (!free_.empty()) {
            void *h = free_.back();
            free_.pop_back();
            return h;
        }
    }
    // Made outside the lock; a null result means no decompressor for the caller.
    return tjInitDecompress();
}

void DecompressorPool::give(void *handle) {
    if (!handle) return;
    void *oldest = nullptr;
    {
        std::lock_guard l(lock_);
        free_.push_back(handle);
        if (free_.size() > kKeep) {
            oldest = free_.front();
            free_.erase(free_.begin());
        }
    }
    // Destroyed after the locked scope has closed.
    if (oldest) tjDestroy(oldest);
}

}  // namespace camvoro::live
