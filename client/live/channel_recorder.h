// The recorder behind the live channels: each channel's camera gets its recordings (manual,
// alarm, plan) and its record-plan scheduler on first use, kept until the channel is destroyed.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "live/recording_control.h"
#include "recording/local_time.h"
#include "recording/plan_scheduler.h"
#include "recording/recorder.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::live {

class ChannelRecorder final : public RecordingControl {
  public:
    ChannelRecorder(recording::Recorder &recorder, store::CPData &data,
                    const recording::Clock &clock);
    ~ChannelRecorder() override;

    void toggle_manual_recording(LiveChannel &channel) override;
    void stop_manual_recording(LiveChannel &channel) override;
    void start_alarm_recording(LiveChannel &channel, int kind) override;
    void stop_alarm_recording(LiveChannel &channel) override;
    void plan_recording(LiveChannel &channel, int start_or_stop) override;
    void channel_closed(LiveChannel &channel) override;

    // Runs today's record plan of the channel's camera (after login); UI thread.
    void start_plan_scheduler(LiveChannel &channel);
    // Loads the plans of the camera with this MAC again (after its plan was saved); UI thread.
    void reload_plans(const std::string &mac);

  private:
    struct Entry {
        std::unique_ptr<recording::CameraRecording> camera;
        std::unique_ptr<recording::PlanScheduler> scheduler;
        ~Entry();  // the scheduler goes first: its stop calls the camera
    };
    std::shared_ptr<Entry> entry(LiveChannel &channel, bool create);

    recording::Recorder &recorder_;
    store::CPData &data_;
    const recording::Clock &clock_;

    std::mutex lock_;
    std::map<const LiveChannel *, std::shared_ptr<Entry>> entries_;  // guarded by lock_
};

}  // namespace camvoro::live
