#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace camvoro::live {

// The sound of one live window: playback of its camera's audio, talk capture sent on its live
// channel, and the alert sound. Made at the window's first connect, deleted at disconnect.
// Calls come from the UI thread, the channel's delivery thread and camera event threads, one at
// a time (the channel serialises them); none may block for long.
class ChannelAudio {
  public:
    virtual ~ChannelAudio() = default;
    virtual void open_output() = 0;
    virtual void reset_output() = 0;
    // One audio frame record as the camera sent it (ADPCM from offset 17).
    virtual void play_audio_record(std::span<const std::uint8_t> record) = 0;
    // Captures the microphone and sends it as talk data on the live channel `handle`.
    virtual void start_capture(std::int32_t handle) = 0;
    // Stops and resets capture; the device is closed once its buffers are back, without
    // holding up the caller.
    virtual void stop_capture() = 0;
    virtual void play_alert() = 0;
};

class AudioFactory {
  public:
    virtual ~AudioFactory() = default;
    virtual std::unique_ptr<ChannelAudio> create() = 0;
};

// Makes audio objects that play and capture nothing: for programs that show cameras without
// sound.
class SilentAudioFactory final : public AudioFactory {
  public:
    std::unique_ptr<ChannelAudio> create() override;
};

}  // namespace camvoro::live
