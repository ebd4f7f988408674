// The map view (`CDDrawMapDlg`): shows the map picture with its items, edits them in edit mode,
// and blinks the marks of cameras in alarm. Everything here runs on the UI thread; alarm reports
// arrive through an AlarmBoard and are taken by apply_alarms().
#pragma once

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "emap/map_file.h"
#include "emap/map_items.h"

namespace camvoro::live {
class LiveChannel;
}

namespace camvoro::emap {

class AlarmBoard;

// A camera of the device list as a map binds it: its host text and its (first) channel.
struct MapCamera {
    std::string host;
    live::LiveChannel *channel = nullptr;
};
using CameraSource = std::function<std::vector<MapCamera>()>;

class CDDrawMapDlg final : public QWidget {
    Q_OBJECT
  public:
    enum class Command { none = 0, select = 1, pen = 2, rotate = 3 };
    static constexpr int kBlinkMs = 500;
    static constexpr int kCharWidth = 8;  // the caret's step per typed character
    static constexpr int kCharHeight = 16;
    static constexpr int kMinBox = 4;  // smaller rectangles and ellipses are dropped

    explicit CDDrawMapDlg(CameraSource cameras, QWidget *parent = nullptr);
    ~CDDrawMapDlg() override;

    // ---- maps -----------------------------------------------------------------------------
    // A white map of w x h with the picture file (if given and readable) centred on it. False,
    // with the current map kept, when a side is outside 1 ... kMaxMapSide.
    bool new_map(int width, int height, const QString &background);
    // Reads the whole file first; the current map and its blinking stay when it is refused.
    MapStatus open_map_file(const std::string &path);
    MapStatus save_map_file(const std::string &path);
    bool has_map() const { return !base_.isNull(); }
    void close_map();

    // ---- cameras --------------------------------------------------------------------------
    // A camera is leaving the device list: its marks are no longer bound.
    void forget_channel(live::LiveChannel *channel);
    // The device list changed: a channel no longer listed under its address lets go of its marks,
    // and cameras new to the list are bound to theirs.
    void cameras_changed();
    // Hosts bound now (lower case) and those in alarm.
    std::set<std::string> bound_hosts() const;
    std::set<std::string> alarm_hosts() const { return alarms_; }
    // Takes the posted alarm states (the board's wake calls this on the UI thread).
    void apply_alarms();
    // One blink step (the 500 ms timer calls this).
    void blink_tick();
    bool blinking() const { return blink_.isActive(); }
    bool blink_phase() const { return blink_phase_; }

    // ---- editor ---------------------------------------------------------------------------
    void set_edit_mode(bool on);
    bool edit_mode() const { return edit_mode_; }
    void set_command(Command command);
    Command command() const { return command_; }
    void set_kind(int kind);
    void set_pen_width(int width);
    void set_line_style(int style);
    void set_colour(std::uint32_t argb);
    const MapItem &template_item() const { return template_; }
    bool has_selection() const { return selected_; }
    bool text_entry() const { return text_entry_; }
    // Puts a selected item back at the end of the list, as Enter does.
    void finish_selection();
    // Names the camera of the mark at `point` (or of the newest mark when none is there) and binds
    // the marks again. False when the map has no mark.
    bool set_mark_host(QPoint point, const std::string &host);
    void undo();
    void redo();

    const std::vector<MapItem> &items() const { return list_.items(); }
    const std::vector<MapItem> &redo_items() const { return list_.redo_items(); }
    const MapFile &file() const { return file_; }
    // The composed map as shown (items drawn, marks in their current half).
    const QImage &composed() const { return composed_; }

  signals:
    // A right click with the camera-mark pen: the page offers to name the mark's camera.
    void mark_menu_requested(QPoint global, QPoint map_point);
    void map_changed();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void replace_map(MapFile file, QImage base);
    void redraw();
    void bind_marks();
    void unbind_all();
    void end_text_entry(bool commit);
    void commit_shape(QPoint end);
    void update_cursor(QPoint at);
    MapItem preview_item() const;

    const CameraSource cameras_;
    std::unique_ptr<AlarmBoard> board_;
    QImage icon_;

    MapFile file_;     // the picture's JPEG bytes and size; items live in list_
    QImage base_;      // the decoded picture
    QImage composed_;  // base plus items
    ItemList list_;

    // Bound channels with their host in lower case.
    std::vector<std::pair<live::LiveChannel *, std::string>> bound_;
    std::set<std::string> alarms_;  // hosts (lower case) in alarm
    QTimer blink_;
    bool blink_phase_ = false;  // true: marks in alarm show the alarm half

    bool edit_mode_ = false;
    Command command_ = Command::none;
    MapItem template_;
    bool selected_ = false;
    bool text_entry_ = false;
    QPoint text_start_;
    int typed_ = 0;
    bool pressing_ = false;
    QPoint press_point_;
    QPoint last_point_;
    Handle drag_handle_ = Handle::none;
    double rotation_ = 0.0;  // degrees, while the rotate command drags
};

}  // namespace camvoro::emap
