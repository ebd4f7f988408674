/*
 * Supplies the factory for programs without sound: its objects accept every ChannelAudio call and
 * do nothing.
 */
#include "live/channel_audio.h"

namespace camvoro::live {

namespace {

// Every override is empty, so calls from any thread return at once.
class SilentAudio final : public ChannelAudio {
  public:
    void open_output() override {}
    void reset_output() override {}
    void play_audio_record(std::span<const std::uint8_t>) override {}
    void start_capture(std::int32_t) override {}
    void stop_capture() override {}
    void play_alert() override {}
};

}  // namespace

std::unique_ptr<ChannelAudio> SilentAudioFactory::create() { return std::make_unique<SilentAudio>(); }

}  // namespace camvoro::live
