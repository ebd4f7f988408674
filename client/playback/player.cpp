/*
 * Plays one window's list on a reader thread. start spawns run, which opens the first readable
 * item and then loops: it takes at most one queued command per frame, reads the next frame, hands
 * a picture or decoded sound to the sink and paces by the recorded ticks. handle carries out
 * commands; a pause blocks inside handle on the queue until a resume or a quit, and seek_to
 * reopens the list at the item that covers the requested time. Only the atomics are shared with
 * the window's thread. stop asks the queue to quit and joins, and finish reports the end to the
 * sink.
 */
#include "playback/player.h"

#include <cstdio>

#include "playback/pacing.h"
#include "recording/record_index.h"
#include "recording/record_names.h"

namespace camvoro::playback {

namespace {
constexpr std::uint32_t kSoundBytes = 160;  // 320 samples of ADPCM
constexpr std::int64_t kFirstFrameMs = 40;
}  // namespace

Player::Player(std::vector<PlaybackItem> list, PlaybackSink &sink, PlayerClock &clock,
               PlayerOptions options)
    : list_(std::move(list)), sink_(sink), clock_(clock), options_(std::move(options)) {
    // 2 × 160 = 320 slots, the sample count one 160-byte sound frame decodes to.
    samples_.resize(2 * kSoundBytes);
}

Player::~Player() {
    // Joins the reader thread before the members it uses go away, so destroying a playing player
    // waits for the thread to take the quit.
    stop();
}

void Player::start() {
    if (playing_.load()) return;
    if (thread_.joinable()) thread_.join();  // a reader that ended by itself
    // Drops messages left from an earlier run and resets the quit flag a previous stop set;
    // without this the new thread would exit at once.
    queue_.clear();
    paused_.store(false);
    // The flags are set before the thread exists, so the window's post and seek succeed at once
    // and a reader that ends immediately (empty list) can still clear playing_ in finish.
    playing_.store(true);
    has_reader_.store(true);
    thread_ = std::thread([this] { run(); });
}

int Player::toggle_pause() {
    // A reader that ended by itself has cleared playing_, so the button restarts it rather than
    // pausing it.
    if (!playing_.load()) {
        start();
        return 0;
    }
    // A full queue leaves the button as it was.
    if (!paused_.load()) {
        if (!post(PlayerMessage::Pause)) return 0;
        paused_.store(true);
        return 1;
    }
    if (!post(PlayerMessage::Resume)) return 1;
    paused_.store(false);
    return 0;
}

bool Player::post(PlayerMessage message) {
    // has_reader_ stays true after the reader ended by itself; messages posted then wait in the
    // queue until the next start clears them.
    if (!has_reader_.load()) return false;
    return queue_.post({message, 0, 0});
}

bool Player::seek(int hour, int minute, int second) {
    if (!has_reader_.load()) return false;
    // The time is split across the two command fields; handle rebuilds it, e.g. 13:05:30 gives
    // hour 13, minute_second 330, and then 13 × 3600 + 330 = 47130 s.
    return queue_.post({PlayerMessage::Seek, hour, minute * 60 + second});
}

// Does nothing when no thread was started or it was already joined; the flags are cleared only
// after the join, so the window never sees a stopped player whose reader still runs.
void Player::stop() {
    if (!thread_.joinable()) return;
    queue_.request_quit();
    thread_.join();
    has_reader_.store(false);
    playing_.store(false);
    paused_.store(false);
}

void Player::reset_pacing() {
    // Without a previous tick, pace uses its first-frame rule for the next frame; the ADPCM state
    // restarts because the next sound frame need not follow the last one.
    previous_tick_.reset();
    adpcm_ = {};
}

// Leaves reader_ on the first item at or after index whose file opens, with index_ on that item
// and end_limit_ set to its end; when none opens, index_ ends at list_.size().
bool Player::open_from(std::size_t index) {
    reader_.close();
    // No capture is possible until a picture from the newly opened file has been shown.
    last_picture_ = -1;
    reset_pacing();
    for (index_ = index; index_ < list_.size(); ++index_) {
        // A file deleted since the search ends its item at once.
        if (reader_.open(list_[index_].path())) {
            end_limit_ = list_[index_].end_of_day();
            return true;
        }
    }
    return false;
}

bool Player::next_item() {
    return open_from(index_ + 1);
}

// t is seconds of the day; the first item in list order whose end is at or after t is chosen, e.g.
// with items 08:00–09:00 and 10:00–11:00, a seek to 09:30 (34200) skips the first (ends 32400) and
// starts the second from its beginning (starts 36000).
Player::Step Player::seek_to(int t) {
    reader_.close();
    last_picture_ = -1;
    reset_pacing();
    for (std::size_t i = 0; i < list_.size(); ++i) {
        const PlaybackItem &item = list_[i];
        if (t > item.end_of_day()) continue;
        if (!open_from(i)) return Step::End;                          // later items are all gone
        // index_ differs from i when the item's file was gone and open_from moved on to a later
        // item, which then plays from its start.
        if (index_ != i || t < item.start_of_day()) return Step::Go;  // from its beginning
        // Inside the segment: pass over the frames before the time and the first one at or
        // after it; playback resumes with the frame after that. A file that ends first goes on
        // with the next item.
        recording::RecordFrame frame;
        if (options_.use_index) {
            if (const auto index = recording::load_record_index(item.path())) {
                const std::optional<std::int64_t> at = index->first_at_or_after(t);
                // No frame at or after the time: the reader is put at the end of the file.
                if (reader_.seek(at.value_or(index->covered_bytes))) {
                    // Skipping the frame found keeps this path in step with the header walk below,
                    // which also passes over the first frame at or after t.
                    if (at) reader_.skip_frame(frame);
                    return Step::Go;
                }
                // When the seek fails, the reader returns to just past the file header and the
                // frame walk below does the work.
                reader_.seek(recording::kRecordHeaderSize);
            }
        }
        // A file that runs out before t leaves the reader at its end, so run's next read fails and
        // next_item follows.
        while (reader_.skip_frame(frame)) {
            if (frame.time.seconds_of_day() >= t) break;
        }
        return Step::Go;
    }
    return Step::End;  // after the last recording
}

Player::Step Player::handle(const PlayerCommand &c) {
    switch (c.message) {
        case PlayerMessage::Quit:
            return Step::End;
        case PlayerMessage::Seek:
            return seek_to(c.hour * 3600 + c.minute_second);
        case PlayerMessage::Slower:
            // speed_ is an exponent of two, so each step halves or doubles the rate within the
            // bounds.
            if (speed_ > kSlowestSpeed) --speed_;
            return Step::Go;
        case PlayerMessage::Faster:
            if (speed_ < kFastestSpeed) ++speed_;
            return Step::Go;
        case PlayerMessage::Capture:
            capture();
            return Step::Go;
        case PlayerMessage::Resume:
            // Pacing starts afresh after a pause: the next frame is timed by the first-frame rule.
            reset_pacing();
            return Step::Go;
        case PlayerMessage::Pause: {
            sink_.state_changed(PlayerState::Paused);
            // Paused: the thread waits on its queue. Speed, seek and capture are carried out at
            // once; a resume or a quit ends the pause.
            for (;;) {
                // Further Pause messages are dropped; other messages go through handle
                // recursively, so a seek or capture while paused takes effect before the resume.
                const std::optional<PlayerCommand> next = queue_.wait_take();
                if (!next || next->message == PlayerMessage::Quit) return Step::End;
                if (next->message == PlayerMessage::Pause) continue;
                if (handle(*next) == Step::End) return Step::End;
                if (next->message == PlayerMessage::Resume) break;
            }
            sink_.state_changed(PlayerState::Playing);
            return Step::Go;
        }
        case PlayerMessage::Reverse:
        case PlayerMessage::ReverseHeld:
            return Step::Go;
    }
    return Step::Go;
}

void Player::pace(std::uint32_t tick, std::int64_t loop_start) {
    // The delay is the recorded tick gap scaled by speed_; time already spent since loop_start
    // counts against it, and a negative elapsed time causes no wait.
    const std::optional<std::int64_t> delay = recorded_delay_ms(previous_tick_, tick, speed_);
    const std::int64_t elapsed = clock_.now_ms() - loop_start;
    if (delay) {
        // The wait goes through the queue, so a new message or a quit cuts it short.
        if (elapsed >= 0 && elapsed < *delay) clock_.wait(queue_, *delay - elapsed);
    } else if (elapsed < static_cast<std::int64_t>(kFirstFrameMs / speed_factor(speed_))) {
        clock_.wait(queue_, 1);
    }
}

void Player::capture() {
    // Nothing is written before any picture was shown or after the list ran out.
    if (last_picture_ < 0 || index_ >= list_.size()) return;
    // The last picture is read again from its file: the data buffer may hold sound by now.
    recording::RecordFileReader again;
    recording::RecordFrame frame;
    if (!again.open(list_[index_].path()) || !again.seek(last_picture_) ||
        !again.read_frame(frame) || frame.kind != recording::kKindVideo)
        return;
    const recording::SystemClock system;
    // The configured clock, when given, names the file; otherwise the system clock does.
    const recording::LocalTime now = (options_.wall_clock ? *options_.wall_clock : system).now();
    char name[512];
    std::snprintf(name, sizeof name, "%s//%s-%d%d%d%d%d%d%d.jpg", options_.snapshot_folder.c_str(),
                  reader_.device_name().c_str(), now.year, now.month, now.day, now.hour, now.minute,
                  now.second, now.millisecond);
    const auto jpeg = frame.record.subspan(recording::kVideoHeaderSize);
    std::FILE *f = std::fopen(name, "wbe");
    bool ok = false;
    if (f) {
        ok = std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
        // fclose's result is checked as well, since buffered data may fail to be written only at
        // close.
        ok = std::fclose(f) == 0 && ok;
    }
    sink_.captured(name, ok);
}

void Player::finish() {
    reader_.close();
    // -1 hides the timeline marker; playing_ is cleared before Ended is reported, so the sink sees
    // a stopped player.
    sink_.position(-1);
    playing_.store(false);
    sink_.state_changed(PlayerState::Ended);
}

void Player::run() {
    // Each start plays at the normal speed again.
    speed_ = 0;
    if (!open_from(0)) {
        finish();
        return;
    }
    sink_.state_changed(PlayerState::Playing);
    recording::RecordFrame frame;
    while (!queue_.quit_requested()) {
        // Taken before the command and the read, so their time counts against the pacing delay.
        const std::int64_t loop_start = clock_.now_ms();
        if (const std::optional<PlayerCommand> c = queue_.take()) {
            // A quit that arrived while handle waited also ends the loop here.
            if (handle(*c) == Step::End || queue_.quit_requested()) break;
        }
        if (!reader_.read_frame(frame)) {
            // The loop continues without reading so that a command is taken before the next file's
            // first frame.
            if (!next_item()) break;
            continue;
        }
        if (frame.kind == recording::kKindVideo) {
            if (frame.time.seconds_of_day() > end_limit_) {
                // Frames past the row's end belong to no row's time: the next file follows.
                if (!next_item()) break;
                continue;
            }
            ShownPicture picture;
            picture.jpeg = frame.record.subspan(recording::kVideoHeaderSize);
            picture.time = frame.time;
            picture.speed_line = speed_caption(reader_.device_name(), speed_);
            picture.time_line = time_caption(frame.time);
            last_picture_ = frame.offset;
            // The timeline moves only for pictures that decoded.
            if (sink_.show_picture(picture)) sink_.position(hours_of(frame.time));
            pace(frame.time.tick, loop_start);
        } else if (frame.data_length == kSoundBytes) {
            const std::size_t n = live::decode_adpcm(
                adpcm_, frame.record.subspan(recording::kAudioHeaderSize), samples_);
            sink_.play_sound(std::span<const std::int16_t>(samples_.data(), n));
            pace(frame.time.tick, loop_start);
        }
        // Updated for every frame read, including passed-over ones, so each delay measures the gap
        // from the frame just before.
        previous_tick_ = frame.time.tick;
    }
    finish();
}

}  // namespace camvoro::playback
