/*
 * Turns mouse points and button commands into changes of the renderer's grid, selection and
 * one-window state, and into window placements of LiveChannels from the ChannelDirectory. The
 * channel a window shows is not stored here: each call finds it from window_index() in the active
 * view's list, either the area channels or the current group's channels. Each layout change
 * redraws through the renderer and then calls update_selected_channel(), which tells the selection
 * callback only when the channel under the selected cell differs from the one last reported. The
 * switch timer drives next_group().
 */
#include "live/screen_layout.h"

#include <algorithm>
#include <vector>

#include "live/channel_directory.h"
#include "live/live_channel.h"
#include "live/live_renderer.h"

namespace camvoro::live {

namespace {

constexpr int kMinGrid = 1;
constexpr int kMaxGrid = 8;

// The first i with i*size - 1 <= v <= i*size + size - 2, or `previous` when there is none.
int hit_axis(int v, int extent, int per_side, int previous) {
    // Example: extent 100 with 3 per side gives size 33 and cells -1..31, 32..64 and 65..97; 98
    // and 99 fall in none and keep previous.
    const int size = extent / per_side;
    for (int i = 0; i < per_side; ++i) {
        if (i * size - 1 <= v && v <= i * size + size - 2) return i;
    }
    return previous;
}

// Windows per side for a group of `num` windows: the integer square root, kept within the
// sizes the grid has, so that a group row with a bad count still gives a usable grid.
int group_grid(int num) {
    // Example: num 10 gives 3, since 16 > 10. Num 0 gives 0, clamped to 1. Num 100 stops at 8.
    int n = 0;
    while ((n + 1) * (n + 1) <= num && n < kMaxGrid) ++n;
    return std::clamp(n, kMinGrid, kMaxGrid);
}

}  // namespace

QPoint hit_test(QPoint point, int width, int height, int per_side, QPoint previous) {
    // This also keeps hit_axis from dividing by zero.
    if (per_side < kMinGrid) return previous;
    return {hit_axis(point.x(), width, per_side, previous.x()),
            hit_axis(point.y(), height, per_side, previous.y())};
}

ScreenLayout::ScreenLayout(LiveRenderer &renderer, ChannelDirectory &directory,
                           std::chrono::milliseconds switch_step, QObject *parent)
    : QObject(parent),
      renderer_(renderer),
      directory_(directory),
      switch_step_(switch_step),
      area_grid_(renderer.grid()) {
    // Timeouts page to the next group; next_group() does nothing outside the group view.
    connect(&switch_timer_, &QTimer::timeout, this, &ScreenLayout::next_group);
}

ScreenLayout::~ScreenLayout() = default;

void ScreenLayout::set_selection_callback(SelectionCallback callback, void *user) {
    selection_callback_ = callback;
    selection_user_ = user;
}

// ---- state ---------------------------------------------------------------------------------

int ScreenLayout::grid() const {
    return renderer_.grid();
}

bool ScreenLayout::enlarged() const {
    return renderer_.one_window();
}

QPoint ScreenLayout::selected_cell() const {
    return renderer_.selected();
}

int ScreenLayout::selected_index() const {
    const QPoint cell = selected_cell();
    // Row-major: with grid 4, cell (1,2) is window 4*2+1 = 9.
    return renderer_.grid() * cell.y() + cell.x();
}

LiveChannel *ScreenLayout::channel_at(int index) const {
    if (index < 0) return nullptr;
    if (view_ == kAreaView) {
        // If two channels claim the same window, the first in the list wins.
        for (LiveChannel *channel : directory_.area_channels()) {
            if (channel && channel->window_index() == index) return channel;
        }
        return nullptr;
    }
    const std::vector<ChannelGroup> groups = directory_.groups();
    // With an out-of-range group index, every window reads as empty.
    if (group_index_ < 0 || group_index_ >= static_cast<int>(groups.size())) return nullptr;
    for (LiveChannel *channel : groups[static_cast<std::size_t>(group_index_)].channels) {
        if (channel && channel->window_index() == index) return channel;
    }
    return nullptr;
}

std::chrono::milliseconds ScreenLayout::auto_switch_period() const {
    // While stopped, the period is zero even when auto_on_ is set, as it stays after being
    // switched on in the area view.
    if (!switch_timer_.isActive()) return std::chrono::milliseconds::zero();
    return std::chrono::milliseconds(switch_timer_.interval());
}

// ---- selection -----------------------------------------------------------------------------

QPoint ScreenLayout::hit(QPoint point) const {
    return hit_test(point, renderer_.width(), renderer_.height(), renderer_.grid(),
                    selected_cell());
}

bool ScreenLayout::inside(QPoint point) const {
    return point.x() >= 0 && point.y() >= 0 && point.x() < renderer_.width() &&
           point.y() < renderer_.height();
}

void ScreenLayout::select_cell(QPoint cell) {
    renderer_.set_selected(cell.x(), cell.y());
}

void ScreenLayout::update_selected_channel() {
    LiveChannel *now = channel_at(selected_index());
    // The callback fires only on a change of channel, not on every click.
    if (now == selected_channel_) return;
    // The tree may have deleted the channel selected before; a gone channel is reported as
    // none rather than handed on as a dangling pointer.
    LiveChannel *before = selected_channel_;
    if (before) {
        // The earlier channel is checked only against the area list.
        const std::vector<LiveChannel *> all = directory_.area_channels();
        if (std::find(all.begin(), all.end(), before) == all.end()) before = nullptr;
    }
    selected_channel_ = now;
    if (selection_callback_) selection_callback_(now, before, selection_user_);
}

void ScreenLayout::press(QPoint point) {
    // While enlarged, the press is ignored and starts no drag.
    if (enlarged()) return;
    select_cell(hit(point));
    // release() compares the drop window against this index.
    drag_start_ = selected_index();
    renderer_.draw_grid();
    update_selected_channel();
}

void ScreenLayout::select_window(int index) {
    if (enlarged() || index < 0) return;
    const int n = renderer_.grid();
    // Example: index 9 with n 4 selects column 1, row 2.
    select_cell({index % n, index / n});
    renderer_.draw_grid();
    update_selected_channel();
}

// ---- drag ----------------------------------------------------------------------------------

void ScreenLayout::place(LiveChannel &channel, int index) {
    channel.move_to_window(index);
    if (view_ == kGroupView) {
        // Only the active view's position changes, so switch_view() can put the channel back
        // later; the other view's position is kept.
        channel.set_positions(channel.area_position(), index);
    } else {
        channel.set_positions(index, channel.group_position());
    }
}

void ScreenLayout::release(QPoint point) {
    const int start = drag_start_;
    // Cleared first, so every return below also ends the drag.
    drag_start_ = -1;
    if (start < 0 || !inside(point)) return;
    const QPoint target_cell = hit(point);
    const int target = renderer_.grid() * target_cell.y() + target_cell.x();
    if (target == start) return;
    LiveChannel *dragged = channel_at(start);
    LiveChannel *displaced = channel_at(target);
    // The displaced channel moves first. Either channel may be null for an empty window; the other
    // then simply moves.
    if (displaced) place(*displaced, start);
    if (dragged) place(*dragged, target);
    // The selection goes with the dragged channel.
    select_cell(target_cell);
    renderer_.draw_grid();
    // Moved channels draw their kept frame in their new window right away.
    show_waiting_frames();
    update_selected_channel();
}

// ---- enlarging, splitting ------------------------------------------------------------------

void ScreenLayout::double_click(QPoint point) {
    // A double click comes after a press, so the drag that press began is dropped.
    drag_start_ = -1;
    if (enlarged()) {
        renderer_.set_one_window(false);
    } else {
        select_cell(hit(point));
        // The callback is told before enlarging, so it sees the channel about to fill the area.
        update_selected_channel();
        renderer_.set_one_window(true);
    }
    // Frames are drawn under the renderer's lock with the layout read under that lock, so no
    // frame can land in the old geometry after this point: the redraw needs no delay.
    redraw();
}

void ScreenLayout::split(int per_side) {
    // An out-of-range or unchanged grid does nothing.
    if (per_side < kMinGrid || per_side > kMaxGrid || per_side == renderer_.grid()) return;
    renderer_.set_page(0);
    renderer_.set_grid(per_side);
    // Only the area view remembers its N; the group view takes N from the group's size on each
    // switch.
    if (view_ == kAreaView) area_grid_ = per_side;
    redraw();
    update_selected_channel();
}

void ScreenLayout::redraw() {
    renderer_.clear_area();
    renderer_.draw_grid();
    show_waiting_frames();
}

void ScreenLayout::show_waiting_frames() {
    // Windows that were not shown kept their newest frame; those shown now draw it at once.
    for (LiveChannel *channel : directory_.area_channels()) {
        // Every area channel is asked in either view; in the group view the current group's
        // channels are asked too.
        if (channel) channel->show_waiting_frame();
    }
    if (view_ != kGroupView) return;
    const std::vector<ChannelGroup> groups = directory_.groups();
    if (group_index_ < 0 || group_index_ >= static_cast<int>(groups.size())) return;
    for (LiveChannel *channel : groups[static_cast<std::size_t>(group_index_)].channels) {
        if (channel) channel->show_waiting_frame();
    }
}

// ---- views and groups ----------------------------------------------------------------------

void ScreenLayout::switch_view(int view, bool from_button) {
    // Any value other than 1 means the area view.
    view_ = view == kGroupView ? kGroupView : kAreaView;
    drag_start_ = -1;
    const std::vector<LiveChannel *> area = directory_.area_channels();
    for (LiveChannel *channel : area) {
        // All area channels leave their windows first, so nothing from the previous view stays on
        // screen.
        if (channel) channel->move_to_window(-1);
    }
    if (view_ == kGroupView) {
        const std::vector<ChannelGroup> groups = directory_.groups();
        // With an out-of-range group, the grid is unchanged and every window is left empty.
        if (group_index_ >= 0 && group_index_ < static_cast<int>(groups.size())) {
            const ChannelGroup &group = groups[static_cast<std::size_t>(group_index_)];
            // Example: a group of 10 gets a 3x3 grid.
            renderer_.set_grid(group_grid(group.num));
            for (LiveChannel *channel : group.channels) {
                if (!channel) continue;
                channel->move_to_window(channel->group_position());
                channel->set_group_view(true);
            }
        }
    } else {
        renderer_.set_grid(area_grid_);
        for (LiveChannel *channel : area) {
            if (!channel) continue;
            channel->move_to_window(channel->area_position());
            channel->set_group_view(false);
        }
    }
    redraw();
    update_selected_channel();
    // Runs after the placement; select_window() does nothing while a window is enlarged.
    if (from_button) select_window(0);
}

void ScreenLayout::prev_group() {
    if (view_ != kGroupView) return;
    const int count = static_cast<int>(directory_.groups().size());
    if (count == 0) return;
    // Example: from group 0, or an index past the end, this wraps to the last group, count - 1.
    group_index_ = group_index_ - 1 < 0 || group_index_ - 1 >= count ? count - 1 : group_index_ - 1;
    switch_view(kGroupView, false);
}

void ScreenLayout::next_group() {
    if (view_ != kGroupView) return;
    const int count = static_cast<int>(directory_.groups().size());
    if (count == 0) return;
    // Example: from the last group, or a negative index, this wraps to group 0.
    group_index_ = group_index_ + 1 >= count || group_index_ + 1 < 0 ? 0 : group_index_ + 1;
    switch_view(kGroupView, false);
}

void ScreenLayout::set_auto_switch(bool on, int switch_entry) {
    // Recorded even in the area view, where no timer starts; switch_view() never starts the timer,
    // so a later set_auto_switch() in the group view is needed.
    auto_on_ = on;
    if (!on) {
        switch_timer_.stop();
        return;
    }
    if (view_ != kGroupView) return;
    // No entry chosen (-1) would make a timer that fires without pause.
    const int entry = std::clamp(switch_entry, 0, kSwitchEntries - 1);
    // Example: entry 2 waits 3000 ms * 3 = 9000 ms; start() restarts a timer that is already
    // running.
    switch_timer_.start(switch_step_ * (entry + 1));
}

}  // namespace camvoro::live
