/*
 * Keeps one Entry per live channel, keyed by the channel's address, holding the camera's
 * recordings and its plan scheduler. Entries are created on first use under lock_. Calls that only
 * stop something pass create=false, so a stop never makes an entry. Each method takes the
 * shared_ptr under the lock and calls into the entry after releasing it, so one camera's slow call
 * does not hold up lookups for the others. channel_closed and the destructor take entries out of
 * the map and destroy them outside the lock.
 */
#include "live/channel_recorder.h"

#include <vector>

#include "live/live_channel.h"

namespace camvoro::live {

ChannelRecorder::Entry::~Entry() {
    scheduler.reset();
    camera.reset();
}

ChannelRecorder::ChannelRecorder(recording::Recorder &recorder, store::CPData &data,
                                 const recording::Clock &clock)
    : recorder_(recorder), data_(data), clock_(clock) {}

ChannelRecorder::~ChannelRecorder() {
    // Swapped out under the lock; the entries are destroyed when this local map goes, after the
    // lock is released.
    std::map<const LiveChannel *, std::shared_ptr<Entry>> entries;
    {
        std::lock_guard g(lock_);
        entries.swap(entries_);
    }
}

std::shared_ptr<ChannelRecorder::Entry> ChannelRecorder::entry(LiveChannel &channel, bool create) {
    std::lock_guard g(lock_);
    auto it = entries_.find(&channel);
    if (it != entries_.end()) return it->second;
    // A lookup without create returns null for a channel that never recorded.
    if (!create) return nullptr;
    const CameraIdentity &id = channel.identity();
    auto e = std::make_shared<Entry>();
    e->camera = std::make_unique<recording::CameraRecording>(
        recorder_,
        recording::RecordedCamera{id.name, id.host, id.port, id.user, id.password, id.mac},
        channel.recording());
    e->scheduler = std::make_unique<recording::PlanScheduler>(
        data_, clock_, &recording::CameraRecording::plan_callback, e->camera.get());
    entries_.emplace(&channel, e);
    return e;
}

void ChannelRecorder::toggle_manual_recording(LiveChannel &channel) {
    // Recording follows what is shown: only a connected channel whose video plays records.
    if (channel.link_state() != 1 || channel.video_state() != 1) return;
    entry(channel, true)->camera->toggle_manual_recording();
}

void ChannelRecorder::stop_manual_recording(LiveChannel &channel) {
    // The channel's manual state is cleared even when it has no entry.
    channel.recording().manual_state.store(0);
    if (auto e = entry(channel, false)) e->camera->stop_manual_recording();
}

void ChannelRecorder::start_alarm_recording(LiveChannel &channel, int kind) {
    entry(channel, true)->camera->start_alarm_recording(kind);
}

void ChannelRecorder::stop_alarm_recording(LiveChannel &channel) {
    if (auto e = entry(channel, false)) e->camera->stop_alarm_recording();
}

void ChannelRecorder::plan_recording(LiveChannel &channel, int start_or_stop) {
    // Only code 0 may create the entry; any other value reaches an existing one or nothing.
    if (start_or_stop == 0)
        entry(channel, true)->camera->plan_recording(0);
    else if (auto e = entry(channel, false))
        e->camera->plan_recording(1);
}

void ChannelRecorder::channel_closed(LiveChannel &channel) {
    std::shared_ptr<Entry> e;
    {
        std::lock_guard g(lock_);
        auto it = entries_.find(&channel);
        if (it == entries_.end()) return;
        // A call still holding this entry's shared_ptr keeps it alive until that call returns, so
        // the reset below may not be the last reference.
        e = std::move(it->second);
        entries_.erase(it);
    }
    e.reset();  // stops the scheduler, then every recording of the camera
}

void ChannelRecorder::start_plan_scheduler(LiveChannel &channel) {
    // A channel without a MAC gets no scheduler and no entry from here.
    if (channel.identity().mac.empty()) return;
    entry(channel, true)->scheduler->start(channel.identity().mac);
}

void ChannelRecorder::reload_plans(const std::string &mac) {
    // Gathered under the lock and reloaded after it, so a reload does not block other lookups.
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard g(lock_);
        for (auto &[channel, e] : entries_)
            if (e->camera->camera().mac == mac) matching.push_back(e);
    }
    for (auto &e : matching) e->scheduler->reload();
}

}  // namespace camvoro::live
