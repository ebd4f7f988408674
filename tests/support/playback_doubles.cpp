/*
 * Provides a player output that logs every callback as a short text line and keeps the pictures,
 * sound samples, states and capture paths it receives. It also provides a player clock that logs
 * its waits instead of sleeping. FakePlayerClock writes into the same sink log, so one log shows
 * the order of pictures, sounds, positions, state changes and waits. Tests can block on wait_for
 * until a given state has been reported.
 */
#include "support/playback_doubles.h"

#include <cstdio>

namespace camvoro::playback::testing {

namespace {
std::string clock_text(const recording::FrameTime &t) {
    char text[32];
    // %.2d pads each field to two digits: hour 7, minute 5, second 3 give "07:05:03".
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", t.hour, t.minute, t.second);
    return text;
}
}  // namespace

bool CollectingSink::show_picture(const ShownPicture &picture) {
    // A picture counts as decodable only when it starts with the JPEG start-of-image bytes FF D8.
    // Anything shorter or different is logged as "bad" and returns false.
    const bool decodes =
        picture.jpeg.size() >= 2 && picture.jpeg[0] == 0xff && picture.jpeg[1] == 0xd8;
    if (decodes) {
        add("pic " + clock_text(picture.time) + " " + std::to_string(picture.time.tick));
        std::lock_guard g(lock_);
        ShownPicture kept = picture;
        // The stored copy drops the JPEG bytes, so only the picture's other fields are kept.
        kept.jpeg = {};
        pictures_.push_back(kept);
    } else {
        add("bad " + clock_text(picture.time));
    }
    // on_picture gets the zero-based index of this picture, counting bad ones too, before the
    // counter moves on.
    if (on_picture) on_picture(picture_count_);
    ++picture_count_;
    return decodes;
}

void CollectingSink::play_sound(std::span<const std::int16_t> samples) {
    add("snd " + std::to_string(samples.size()));
    std::lock_guard g(lock_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

void CollectingSink::position(double hours) {
    char text[32];
    // Four decimals: 1.5 hours logs "pos 1.5000".
    std::snprintf(text, sizeof text, "pos %.4f", hours);
    add(text);
}

void CollectingSink::state_changed(PlayerState state) {
    add(state == PlayerState::Playing  ? "state playing"
        : state == PlayerState::Paused ? "state paused"
                                       : "state ended");
    {
        std::lock_guard g(lock_);
        states_.push_back(state);
    }
    // Notified after the lock is released; this wakes wait_for callers so they recheck the state
    // list.
    changed_.notify_all();
}

void CollectingSink::captured(const std::string &path, bool ok) {
    add(ok ? "capture OK" : "capture FAIL");
    std::lock_guard g(lock_);
    captures_.push_back(path);
}

void CollectingSink::add(std::string line) {
    std::lock_guard g(lock_);
    log_.push_back(std::move(line));
}

std::vector<std::string> CollectingSink::log() const {
    std::lock_guard g(lock_);
    return log_;
}

std::vector<std::string> CollectingSink::lines_starting(const std::string &prefix) const {
    std::vector<std::string> out;
    for (const std::string &line : log())
        if (line.starts_with(prefix)) out.push_back(line);
    return out;
}

std::vector<ShownPicture> CollectingSink::pictures() const {
    std::lock_guard g(lock_);
    return pictures_;
}

std::vector<std::int16_t> CollectingSink::samples() const {
    std::lock_guard g(lock_);
    return samples_;
}

std::vector<std::string> CollectingSink::captures() const {
    std::lock_guard g(lock_);
    return captures_;
}

bool CollectingSink::wait_for(PlayerState state) {
    std::unique_lock g(lock_);
    // Any state recorded so far satisfies the wait, even one reported before the call. Returns
    // false if none matches within 10 seconds.
    return changed_.wait_for(g, std::chrono::seconds(10), [&] {
        for (PlayerState s : states_)
            if (s == state) return true;
        return false;
    });
}

void FakePlayerClock::wait(PlayerQueue &, std::int64_t ms) {
    sink_.add("wait " + std::to_string(ms));
    // Advances the fake time by ms at once instead of sleeping.
    now_ += ms;
}

}  // namespace camvoro::playback::testing
