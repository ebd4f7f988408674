// One playback window's player: a reader thread that walks the window's list file after file,
// hands the pictures and the decoded sound to a sink, paces the frames by their stored ticks and
// reports its position. The window talks to it only through messages; the list is fixed for the
// player's life.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "live/adpcm.h"
#include "playback/playback_list.h"
#include "playback/player_queue.h"
#include "recording/local_time.h"
#include "recording/record_file.h"

namespace camvoro::playback {

// A picture to show: the JPEG exactly as recorded and the two caption lines to draw over it.
struct ShownPicture {
    std::span<const std::uint8_t> jpeg;
    recording::FrameTime time;
    std::string speed_line;
    std::string time_line;
};

enum class PlayerState { Playing, Paused, Ended };

// Called on the reader thread, one call at a time per player. A sink may post messages to its
// player but never stop or destroy it (that waits for the reader thread itself).
class PlaybackSink {
  public:
    virtual ~PlaybackSink() = default;
    // Decodes and draws the picture; false when it does not decode (the frame is then paced but
    // the caption and the timeline stay as they were).
    virtual bool show_picture(const ShownPicture &picture) = 0;
    // 320 samples of 16-bit sound at 8 kHz.
    virtual void play_sound(std::span<const std::int16_t> samples) = 0;
    // The timeline marker in hours of the day; -1 hides it.
    virtual void position(double hours) = 0;
    virtual void state_changed(PlayerState) {}
    // A capture was written (or could not be: `ok` false).
    virtual void captured(const std::string & /*path*/, bool /*ok*/) {}
};

struct PlayerOptions {
    std::string snapshot_folder;                   // where captures go
    const recording::Clock *wall_clock = nullptr;  // names the captures; the system's when null
    // Seek through the time index beside each file (rebuilt when missing) instead of walking
    // every frame header; both land on the same frame.
    bool use_index = true;
};

class Player {
  public:
    Player(std::vector<PlaybackItem> list, PlaybackSink &sink, PlayerClock &clock,
           PlayerOptions options = {});
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Starts the reader thread when it is not running. With an empty list it ends at once.
    void start();
    // The play button: starts a stopped player (0), pauses a playing one (1), resumes a paused
    // one (0). The result is what the button then shows: 1 the play image, 0 the pause image.
    int toggle_pause();
    // Posts a message; false when the queue is full or no reader runs.
    bool post(PlayerMessage message);
    bool seek(int hour, int minute, int second);
    // Ends the reader thread: the thread takes the quit at its next frame or wait, so this
    // returns within the time one frame takes to read and hand on.
    void stop();

    bool playing() const { return playing_.load(); }
    bool paused() const { return paused_.load(); }

  private:
    enum class Step { Go, End };
    void run();
    Step handle(const PlayerCommand &command);
    bool open_from(std::size_t index);  // the first item from index whose file opens
    bool next_item();
    Step seek_to(int time_of_day);
    void reset_pacing();
    void pace(std::uint32_t tick, std::int64_t loop_start);
    void capture();
    void finish();

    const std::vector<PlaybackItem> list_;
    PlaybackSink &sink_;
    PlayerClock &clock_;
    const PlayerOptions options_;
    PlayerQueue queue_;
    std::thread thread_;                   // used by the window's thread only
    std::atomic<bool> has_reader_{false};  // a reader thread was started and not yet stopped
    std::atomic<bool> playing_{false};
    std::atomic<bool> paused_{false};  // as the window last asked

    // Reader thread state, touched only by the reader thread while it runs.
    std::size_t index_ = 0;
    recording::RecordFileReader reader_;
    int end_limit_ = 0;
    int speed_ = 0;  // exponent of two
    std::optional<std::uint32_t> previous_tick_;
    live::AdpcmState adpcm_;
    std::vector<std::int16_t> samples_;
    std::int64_t last_picture_ = -1;  // offset of the last video frame in the open file
};

}  // namespace camvoro::playback
