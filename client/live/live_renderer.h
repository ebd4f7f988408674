#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <span>

#include "live/window_picture.h"

namespace camvoro::live {

class VideoWidget;

// Which of a window's three recordings run; each shows its mark in the cell.
struct RecordingMarks {
    bool manual = false;
    bool alarm = false;
    bool plan = false;
};

// The caption of a live picture: camera name, "--", and the capture time in ctime form (without
// ctime's line end). Safe on any thread.
QString make_caption(const QString &camera_name, std::time_t capture_time);

// Draws the live grid. The composition surface is a 32-bit image of the live-view area (W x H);
// each window's picture is converted and scaled into the window's own cell buffer, the caption
// and the recording marks are drawn over it, and the cell is copied into the surface;
// present() hands a copy of the surface to the video widget.
//
// Threads: the frame path (decode_frame, draw_frame, clear_cell) runs on the delivery threads of
// many windows at once, each under its own window's drawing lock, which also guards its
// WindowPicture; windows decode and scale in parallel and hold surface_lock_ only while writing
// into the surface. Layout changes and draw_grid run on the UI thread, and so does present.
// Lock order: surface_lock_ before present_lock_; caption_font_lock_ is taken alone.
//
// Smooth presentation (on at start): a drawn frame marks the surface changed, and the surface is
// presented on the thread that made the renderer (the UI thread) as soon as it gets to it, but
// no sooner than kPresentFloor after the previous present. At most one present is waiting at any
// time, so frames drawn meanwhile are shown together by that one present and nothing piles up.
// The widget's own repaint then follows the screen's refresh. With smooth presentation off, the
// surface is shown only when present() is called (the shell's 200 ms clock).
class LiveRenderer {
  public:
    LiveRenderer(int width, int height);
    ~LiveRenderer();
    LiveRenderer(const LiveRenderer &) = delete;
    LiveRenderer &operator=(const LiveRenderer &) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Layout: windows per side (1..8), page, selected cell, one window filling the area.
    void set_grid(int per_side);
    void set_page(int page);
    void set_selected(int column, int row);
    void set_one_window(bool on);
    int grid() const;
    int page() const;
    QPoint selected() const;
    bool one_window() const;

    // Process-wide caption switch, on at start.
    void set_caption_enabled(bool on) { caption_enabled_.store(on); }
    bool caption_enabled() const { return caption_enabled_.load(); }

    // The rectangle a window's picture is drawn into on the current page and layout; empty when
    // the window is not shown (another page, another window enlarged, below the visible rows).
    QRect cell_rect(int window_index) const;

    // Decodes a frame at the size the window's cell needs now.
    bool decode_frame(WindowPicture &picture, std::span<const std::uint8_t> jpeg,
                      int window_index) const;

    // Draws the window's last decoded picture into its cell, then the caption (when switched on)
    // and the recording marks. False when the window is not shown or there is no picture.
    // Either way the picture's working buffers go back to the shared pool: each decoded frame
    // is drawn once.
    bool draw_frame(WindowPicture &picture, int window_index, RecordingMarks marks,
                    const QString &caption);

    // Fills the window's cell with black (video stopped, link lost).
    void clear_cell(int window_index);
    // Fills the area inside the outer 2-pixel border with black.
    void clear_area();
    // Grid lines and the selection frame (or the frame around the area in one-window mode).
    void draw_grid();

    // Copies the composition surface to the present surface and asks the video widget to paint
    // it. Called by smooth presentation, or by the shell's clock when that is off.
    void present();

    // Shortest time between two presents of smooth presentation.
    static constexpr std::chrono::milliseconds kPresentFloor{20};
    // Smooth presentation on or off; takes effect with the next drawn frame.
    void set_smooth(bool on);
    bool smooth() const { return smooth_.load(); }

    // Counters for tests and benchmarks: frames drawn into the surface so far, presents so far,
    // and how many of the drawn frames the last present showed.
    std::uint64_t drawn_sequence() const;
    std::uint64_t presents() const { return presents_.load(); }
    std::uint64_t presented_sequence() const;
    // When the last present copied the surface.
    std::chrono::steady_clock::time_point last_present() const;

    // A copy of the composition surface.
    QImage composition() const;

  private:
    friend class VideoWidget;

    void attach(VideoWidget *widget);
    void detach(VideoWidget *widget);
    // Paints the present surface into `target` of the painter's device.
    void paint_present(class QPainter &painter, const QRect &target) const;

    QRect cell_rect_locked(int window_index) const;
    // The surface changed: with smooth presentation, makes sure a present is coming.
    void mark_changed();
    // Grid lines and selection frame, without marking the surface changed.
    void paint_grid();
    // On the pacer's thread: presents now, or when the floor since the last present has passed.
    void schedule_present();

    const int width_;
    const int height_;
    // A QFont may not be used by two threads at once, even unchanged: it caches font engine
    // data inside. Captions are rendered once a second per window, so one lock is enough.
    std::mutex caption_font_lock_;
    const QFont caption_font_;  // immutable after construction; used under caption_font_lock_
    // Manual, alarm and plan marks: 20 x 20 ellipses on transparent pixels; immutable after
    // construction, read by many threads.
    const std::array<QImage, 3> marks_;
    std::atomic<bool> caption_enabled_{true};

    mutable std::mutex surface_lock_;
    QImage surface_;    // guarded by surface_lock_; pixels of a cell written only for its window
    int per_side_ = 4;  // guarded by surface_lock_
    int page_ = 0;      // guarded by surface_lock_
    int selected_column_ = 0;           // guarded by surface_lock_
    int selected_row_ = 0;              // guarded by surface_lock_
    bool one_window_ = false;           // guarded by surface_lock_
    std::uint64_t drawn_sequence_ = 0;  // guarded by surface_lock_

    std::atomic<bool> smooth_{true};
    // A present is queued or its timer runs; set by whoever queues it, cleared by the pacer
    // just before it copies the surface, so that a frame drawn after the copy queues another.
    std::atomic<bool> present_pending_{false};
    std::atomic<std::uint64_t> presents_{0};

    mutable std::mutex present_lock_;
    QImage present_;                                        // guarded by present_lock_
    VideoWidget *widget_ = nullptr;                         // guarded by present_lock_
    std::uint64_t presented_sequence_ = 0;                  // guarded by present_lock_
    std::chrono::steady_clock::time_point last_present_{};  // guarded by present_lock_

    // Lives on the thread that made the renderer; queued calls to it are dropped with it, so it
    // is the last member (destroyed first).
    struct Pacer;
    std::unique_ptr<Pacer> pacer_;
};

}  // namespace camvoro::live
