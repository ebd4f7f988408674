#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <chrono>

namespace camvoro::live {

class ChannelDirectory;
class LiveChannel;
class LiveRenderer;

// Told whenever the channel under the selected window changes: the newly selected channel, the
// one selected before (either may be null: an empty window), and the registered user data.
using SelectionCallback = void (*)(LiveChannel *selected, LiveChannel *previous, void *user);

// The cell a point of the live-view area (W x H, N windows per side) falls in. Cell i of a row
// covers i*w - 1 ... i*w + w - 2 with w = W / N; a point outside every cell keeps the column or
// row of `previous`.
QPoint hit_test(QPoint point, int width, int height, int per_side, QPoint previous);

// The layout of the live grid: N x N windows, the selected window, one window enlarged, which
// channel shows in which window in the area view and in the group view, dragging a channel to
// another window, and paging through the groups by hand or by timer. The state the drawing needs
// lives in the renderer; this class changes it and keeps the rest. It needs no screen: the video
// window hands it mouse points in live-view area coordinates.
//
// Everything here runs on the UI thread. A channel's window index is changed only through
// LiveChannel::move_to_window, which takes the channel's drawing lock.
class ScreenLayout : public QObject {
    Q_OBJECT
  public:
    enum View { kAreaView = 0, kGroupView = 1 };

    // Automatic switching waits (entry of "switch_times" + 1) steps between groups.
    static constexpr std::chrono::milliseconds kSwitchStep{3000};
    static constexpr int kSwitchEntries = 5;  // "3s" ... "15s"

    ScreenLayout(LiveRenderer &renderer, ChannelDirectory &directory,
                 std::chrono::milliseconds switch_step = kSwitchStep, QObject *parent = nullptr);
    ~ScreenLayout() override;
    ScreenLayout(const ScreenLayout &) = delete;
    ScreenLayout &operator=(const ScreenLayout &) = delete;

    void set_selection_callback(SelectionCallback callback, void *user);

    // ---- the video window's mouse, in live-view area coordinates -------------------------
    // Selects the window under the point and starts dragging its channel (not while enlarged).
    void press(QPoint point);
    // Ends a drag: the dragged channel and the one in the window under the point swap places.
    // Released outside the area, the drag is dropped.
    void release(QPoint point);
    // Enlarged: back to the grid. Otherwise: selects the window under the point and enlarges it.
    void double_click(QPoint point);
    bool dragging() const { return drag_start_ >= 0; }

    // ---- the main window and the tree window ---------------------------------------------
    // A tree line was clicked: select window `index` (not while enlarged).
    void select_window(int index);
    // "fp1" ... "fp8": N windows per side.
    void split(int per_side);
    // 0 the area view, 1 the group view; places every channel at its position for the view.
    // From the view buttons, the first window is selected afterwards.
    void switch_view(int view, bool from_button);
    // "prescreen" / "nextscreen": the previous or next group, wrapping; group view only.
    void prev_group();
    void next_group();
    // "autoscreen" with the entry chosen in "switch_times" (0 = 3 s ... 4 = 15 s).
    void set_auto_switch(bool on, int switch_entry);
    // Blackens the area, draws the grid, and shows the newest frame each window now in view
    // kept while it was not shown.
    void redraw();

    // ---- state ---------------------------------------------------------------------------
    int grid() const;
    int area_grid() const { return area_grid_; }
    View view() const { return view_; }
    int current_group() const { return group_index_; }
    void set_current_group(int index) { group_index_ = index; }
    bool enlarged() const;
    // The channel in the selected window now (for "main_voice"), or null.
    LiveChannel *selected_channel() const { return channel_at(selected_index()); }
    // The channel of the active view shown in window `index`, or null.
    LiveChannel *channel_at(int index) const;
    bool auto_switch_on() const { return auto_on_; }
    // The period of the running switching timer; zero when it does not run.
    std::chrono::milliseconds auto_switch_period() const;

  private:
    // Column and row of the selected cell, and its window index.
    QPoint selected_cell() const;
    int selected_index() const;
    QPoint hit(QPoint point) const;
    bool inside(QPoint point) const;
    void select_cell(QPoint cell);
    // Tells the selection callback when the channel under the selected window changed.
    void update_selected_channel();
    // Each channel now in view draws the frame it kept while it was not shown.
    void show_waiting_frames();
    // The new index becomes the channel's position in the active view.
    void place(LiveChannel &channel, int index);

    LiveRenderer &renderer_;
    ChannelDirectory &directory_;
    const std::chrono::milliseconds switch_step_;

    View view_ = kAreaView;
    int area_grid_ = 4;  // N of the area view
    int group_index_ = 0;
    int drag_start_ = -1;                      // window index where the drag began; -1 no drag
    LiveChannel *selected_channel_ = nullptr;  // last told to the selection callback
    SelectionCallback selection_callback_ = nullptr;
    void *selection_user_ = nullptr;
    bool auto_on_ = false;
    QTimer switch_timer_;
};

}  // namespace camvoro::live
