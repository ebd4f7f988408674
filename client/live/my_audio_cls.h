#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "live/adpcm.h"
#include "live/audio_playback_queue.h"
#include "live/channel_audio.h"

class QThread;

namespace camvoro::live {

class AudioAlert;

// The talk record: 177 bytes, 320 samples of ADPCM from offset 17.
constexpr std::size_t kTalkRecordSize = 177;
constexpr std::size_t kAudioRecordData = 17;
constexpr std::size_t kAudioRecordAdpcm = 160;

// Milliseconds of a monotonic clock, as the talk record's tick count carries them.
std::uint32_t audio_tick_ms();

// The sound of one live window through the system's default output and input devices:
// 8 kHz mono 16-bit PCM both ways. Playback decodes each audio record and queues it for the
// output (at most 11 buffers in flight); talk captures 40 ms buffers, encodes each into a talk
// record and sends it on the camera's media socket. The devices live on the object's audio
// thread, started with the first device opened and ended by the destructor.
class CMyAudioCls final : public ChannelAudio {
  public:
    // `alert` is the program's alert chime (may be null: no alert sound).
    explicit CMyAudioCls(AudioAlert *alert = nullptr);
    ~CMyAudioCls() override;
    CMyAudioCls(const CMyAudioCls &) = delete;
    CMyAudioCls &operator=(const CMyAudioCls &) = delete;

    // Opens the output and starts the playback decoder afresh.
    void open_output() override;
    // Drops what is queued, closes the output and starts the playback decoder afresh.
    void reset_output() override;
    void play_audio_record(std::span<const std::uint8_t> record) override;
    void start_capture(std::int32_t handle) override;
    void stop_capture() override;
    void play_alert() override;

    // ---- observation ---------------------------------------------------------------------
    int queued_buffers() const { return queue_.in_flight(); }
    std::uint64_t dropped_buffers() const { return queue_.dropped(); }
    bool output_open() const { return output_open_.load(); }
    bool capture_open() const { return capture_open_.load(); }
    std::uint64_t bytes_played() const { return bytes_played_.load(); }
    std::uint64_t talk_records() const { return talk_records_.load(); }  // built
    std::uint64_t talk_sent() const { return talk_sent_.load(); }        // written to the socket
    int beeps() const { return beeps_.load(); }

  private:
    class Worker;
    friend class Worker;

    void ensure_thread();
    void beep();
    // On the audio thread: one captured buffer into a talk record and out on the socket.
    void send_talk(std::span<const std::int16_t> samples);

    AudioAlert *const alert_;
    AudioPlaybackQueue queue_;

    std::mutex play_lock_;
    AdpcmState decoder_;  // guarded by play_lock_

    std::mutex thread_lock_;
    std::unique_ptr<QThread> thread_;  // guarded by thread_lock_ until the destructor
    Worker *worker_ = nullptr;         // guarded by thread_lock_; lives on thread_

    // Audio thread only.
    static constexpr int kCaptureBuffers = 5;
    std::array<std::array<std::int16_t, AudioPlaybackQueue::kSamples>, kCaptureBuffers> capture_{};
    int capture_current_ = 0;
    std::size_t capture_fill_ = 0;  // bytes in capture_[capture_current_]
    std::array<std::uint8_t, kTalkRecordSize> talk_record_{};
    AdpcmState encoder_;
    std::int32_t talk_handle_ = -1;

    std::atomic<bool> output_open_{false};  // output wanted and not failed
    std::atomic<bool> capture_open_{false};
    std::atomic<std::uint64_t> bytes_played_{0};
    std::atomic<std::uint64_t> talk_records_{0};
    std::atomic<std::uint64_t> talk_sent_{0};
    std::atomic<int> beeps_{0};
};

}  // namespace camvoro::live
