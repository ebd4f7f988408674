// The tree list control ("DAZovList"): one line per area, group, camera and channel, each built
// from the skin file "ipcamlist_item.xml". Lines with children open and close on a click;
// channel lines carry the state picture "logo" and the buttons "live", "record", "capture" and
// "talk". The control only shows lines; the tree window acts on the signals.
#pragma once

#include <QScrollArea>
#include <QString>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "shell/device_tree.h"

class QVBoxLayout;

namespace camvoro::live {
class LiveChannel;
}

namespace camvoro::shell {

class CIPCamListUI : public QScrollArea {
    Q_OBJECT
  public:
    explicit CIPCamListUI(QWidget *parent = nullptr);

    // Shows these lines; lines closed before stay closed.
    void set_lines(std::vector<TreeLine> lines);
    const std::vector<TreeLine> &lines() const { return lines_; }
    // The line's widget (built from the item skin), or nothing.
    QWidget *item(int line) const;
    // False while an enclosing line is closed.
    bool is_shown(int line) const;
    bool is_open(int line) const;
    // Opens or closes a line with children.
    void toggle(int line);

    int current() const { return current_; }
    void select(int line);

    // The pictures of every line of that channel for a state code: -1 not connected, 0 idle,
    // 1 logged in, 2/3/4 video, 5/6 recording, 7 no recording mark.
    void set_channel_state(std::uint32_t id, int state);
    // The pictures from what the channel says now.
    void show_channel(std::uint32_t id, live::LiveChannel &channel);
    // The state code last shown for the channel's lines (-1 when none).
    int shown_state(std::uint32_t id) const;
    // Whether a line button ("live", "record", "capture", "talk") of the channel's first line
    // shows its second ("on") picture.
    bool button_shows_on(std::uint32_t id, const QString &button) const;

  signals:
    void line_clicked(int line);
    void button_clicked(int line, const QString &button);
    // The context menu is asked for over line `line` (-1: below the lines), at `global`.
    void context_requested(int line, const QPoint &global);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    static std::string key(const TreeLine &line);
    QWidget *make_item(const TreeLine &line, int index);
    void show_open_state(int line);
    void apply_visibility();
    void set_buttons(int line, bool logged_in, bool video, bool recording, bool talking);

    QWidget *body_;
    QVBoxLayout *column_;
    std::vector<TreeLine> lines_;
    std::vector<QWidget *> items_;
    std::set<std::string> closed_;
    int current_ = -1;
};

}  // namespace camvoro::shell
