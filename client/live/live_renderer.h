#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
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
// into the surface. Layout changes and draw_grid run on the UI thread; present on the shell's
// clock. Lock order: surface_lock_ before present_lock_; caption_font_lock_ is taken alone.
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
    // it. Called every 200 ms; frames in between only update the composition surface.
    void present();

    // A copy of the composition surface.
    QImage composition() const;

  private:
    friend class VideoWidget;

    void attach(VideoWidget *widget);
    void detach(VideoWidget *widget);
    // Paints the present surface into `target` of the painter's device.
    void paint_present(class QPainter &painter, const QRect &target) const;

    QRect cell_rect_locked(int window_index) const;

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
    int selected_column_ = 0;  // guarded by surface_lock_
    int selected_row_ = 0;     // guarded by surface_lock_
    bool one_window_ = false;  // guarded by surface_lock_

    mutable std::mutex present_lock_;
    QImage present_;                 // guarded by present_lock_
    VideoWidget *widget_ = nullptr;  // guarded by present_lock_
};

}  // namespace camvoro::live
