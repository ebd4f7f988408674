#include "live/channel_audio.h"

namespace camvoro::live {

class RecordingAudioFactory::Object final : public ChannelAudio {
  public:
    Object(RecordingAudioFactory &factory, int number) : factory_(factory), number_(number) {
        factory_.add(number_, "create", 0);
    }
    ~Object() override { factory_.add(number_, "destroy", 0); }

    void open_output() override { factory_.add(number_, "open_output", 0); }
    void reset_output() override { factory_.add(number_, "reset_output", 0); }
    void play_audio_record(std::span<const std::uint8_t> record) override {
        factory_.add(number_, "play_audio_record", static_cast<std::int64_t>(record.size()));
    }
    void start_capture(std::int32_t handle) override {
        factory_.add(number_, "start_capture", handle);
    }
    void stop_capture() override { factory_.add(number_, "stop_capture", 0); }
    void play_alert() override { factory_.add(number_, "play_alert", 0); }

  private:
    RecordingAudioFactory &factory_;
    const int number_;
};

std::unique_ptr<ChannelAudio> RecordingAudioFactory::create() {
    int number = 0;
    {
        std::lock_guard g(lock_);
        number = ++made_;
    }
    return std::make_unique<Object>(*this, number);
}

void RecordingAudioFactory::add(int object, std::string call, std::int64_t value) {
    std::lock_guard g(lock_);
    calls_.push_back({object, std::move(call), value});
}

std::vector<AudioCall> RecordingAudioFactory::calls() const {
    std::lock_guard g(lock_);
    return calls_;
}

int RecordingAudioFactory::count(const std::string &call) const {
    std::lock_guard g(lock_);
    int n = 0;
    for (const AudioCall &c : calls_) n += c.call == call ? 1 : 0;
    return n;
}

}  // namespace camvoro::live
