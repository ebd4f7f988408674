/*
 * Builds and drives the lines of the device tree list. set_lines() loads one widget per TreeLine
 * from the cached item skin, stacks it in a vertical column inside the scroll area and stores the
 * line's index in the widget's "line" property. Open and closed state lives in closed_, keyed by
 * kind, parent and name rather than by index, so it survives a rebuild; visibility is worked out
 * again from it after every rebuild and toggle. Clicks on a line, its buttons or the empty area
 * are only turned into signals that carry the line index. Channel pictures are set either from a
 * state code or from a LiveChannel, and the last code shown is kept in the item's "state"
 * property.
 */
#include "shell/ipcam_list.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QUiLoader>
#include <QVBoxLayout>

#include "live/live_channel.h"
#include "ui/controls.h"
#include "ui/skin.h"

namespace camvoro::shell {

namespace {

// Pixels of indent per depth level: a line of depth 3 gets a 30-pixel indent.
constexpr int kIndentStep = 10;
// Object names of a channel line's buttons; the array index is also the column of the button's
// picture in linebtns.png and the slot in set_buttons' on array.
const char *const kButtons[] = {"live", "record", "capture", "talk"};
// Each button picture is an 18 by 18 square of the strip.
constexpr int kButtonSize = 18;
// The name label may shrink to this width and no further, since its size policy ignores the width
// of its text.
constexpr int kNameMinimum = 40;

// The state picture for a link state: grey, amber while connecting, green when logged in.
QString logo_attribute(int link_state) {
    switch (link_state) {
        case 1:
            return QStringLiteral("file='default.png' source='129,0,172,41'");
        case 2:
            return QStringLiteral("file='default.png' source='86,0,129,41'");
        default:
            return QStringLiteral("file='default.png' dest='0,0,43,41' source='0,0,43,41'");
    }
}

// Button `column` of the line buttons strip, first (0) or second (1) state.
QIcon button_icon(int column, int state) {
    // Columns run along x and states along y: column 2, state 1 is the square at (36, 18).
    const QImage strip = ui::skin_image(QStringLiteral("linebtns.png"));
    return QIcon(QPixmap::fromImage(
        strip.copy(column * kButtonSize, state * kButtonSize, kButtonSize, kButtonSize)));
}

QIcon picture(const QString &attribute) {
    return QIcon(QPixmap::fromImage(ui::load_image_attribute(attribute)));
}

// Frame `frame` of `frames` equal frames side by side.
QPixmap frame_of(const QString &file, int frames, int frame) {
    const QImage strip = ui::skin_image(file);
    // A missing image gives an empty pixmap instead of slicing a null image.
    if (strip.isNull()) return {};
    // Integer division: a 60-pixel strip of 3 frames gives 20-pixel frames, and frame 1 starts at
    // x = 20.
    const int w = strip.width() / frames;
    return QPixmap::fromImage(strip.copy(w * frame, 0, w, strip.height()));
}

const QByteArray &item_skin() {
    // Read once on first use and kept for the program's life; an unreadable file yields an empty
    // array, and every later item sees that same array.
    static const QByteArray bytes = [] {
        QFile file(ui::skin_path(QStringLiteral("ipcamlist_item.xml")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

}  // namespace

CIPCamListUI::CIPCamListUI(QWidget *parent) : QScrollArea(parent) {
    body_ = new QWidget(this);
    column_ = new QVBoxLayout(body_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The stretch stays last: set_lines inserts items at indexes before it, so lines pack at the
    // top and the spare room falls below them.
    column_->addStretch(1);
    setWidget(body_);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A line never scrolls sideways: its name gives way, its buttons and markers stay in view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

std::string CIPCamListUI::key(const TreeLine &line) {
    // Gives "<kind>\n<parent>\n<name>", so a line is found again after a rebuild even when its
    // position in the list has changed.
    return std::to_string(static_cast<int>(line.kind)) + '\n' + line.parent + '\n' + line.name;
}

void CIPCamListUI::set_lines(std::vector<TreeLine> lines) {
    // Old items are deleted outright; a pointer to a line widget taken before this call no longer
    // points to a live widget afterwards.
    for (QWidget *w : items_) delete w;
    items_.clear();
    lines_ = std::move(lines);
    // The selection is dropped because an index may now name another line; closed_ is left alone
    // so closed lines stay closed.
    current_ = -1;
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        QWidget *w = make_item(lines_[static_cast<std::size_t>(i)], i);
        column_->insertWidget(i, w);
        items_.push_back(w);
        // The expander and folder pictures depend on closed_, so each line is painted open or
        // closed as soon as it is built.
        show_open_state(i);
    }
    // Runs after all items exist, since is_shown looks at the earlier lines.
    apply_visibility();
}

QWidget *CIPCamListUI::make_item(const TreeLine &line, int index) {
    QBuffer buffer;
    // A fresh buffer over the shared bytes for each item; when loading fails an empty widget still
    // takes the line's place, and every findChild below then finds nothing and is skipped.
    buffer.setData(item_skin());
    buffer.open(QIODevice::ReadOnly);
    QUiLoader loader;
    QWidget *w = loader.load(&buffer, body_);
    if (!w) w = new QWidget(body_);
    // The handlers read this property when they fire instead of capturing the index, and
    // eventFilter uses its presence to tell item widgets from other widgets.
    w->setProperty("line", index);
    w->setAutoFillBackground(true);
    w->installEventFilter(this);

    if (auto *indent = w->findChild<QWidget *>("indent")) {
        indent->setFixedWidth(line.depth * kIndentStep);
    }
    if (auto *name = w->findChild<QLabel *>("nickname")) {
        name->setText(QString::fromStdString(line.text));
        name->setToolTip(name->text());
        name->setMinimumWidth(kNameMinimum);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The name takes the room the line has left.
        if (auto *row = qobject_cast<QBoxLayout *>(w->layout())) row->setStretchFactor(name, 1);
    }
    auto *description = w->findChild<QLabel *>("description");
    auto *logo = w->findChild<QToolButton *>("logo");
    auto *pic = w->findChild<QLabel *>("picture");
    const bool channel = line.kind == LineKind::Channel;
    if (description) {
        // The channel index is zero-based in the line and shown one-based: index 0 reads CH1.
        description->setText(channel ? QStringLiteral("CH%1").arg(line.index + 1) : QString());
    }
    if (logo) {
        logo->setVisible(channel);
        if (channel) {
            // Starts with the picture for link state 0 until show_channel or set_channel_state
            // paints it.
            logo->setIcon(picture(logo_attribute(0)));
            connect(logo, &QToolButton::clicked, this, [this, w] {
                emit button_clicked(w->property("line").toInt(), QStringLiteral("logo"));
            });
        }
    }
    if (pic) {
        if (line.kind == LineKind::Camera) {
            pic->setPixmap(QPixmap::fromImage(ui::skin_image(QStringLiteral("camera.bmp"))));
        }
        pic->setVisible(!channel);
    }
    // Buttons start disabled with their first picture; set_buttons enables them once the channel
    // is logged in.
    for (int b = 0; b < 4; ++b) {
        auto *button = w->findChild<QToolButton *>(kButtons[b]);
        if (!button) continue;
        button->setVisible(channel);
        button->setIcon(button_icon(b, 0));
        button->setEnabled(false);
        const QString name = QString::fromLatin1(kButtons[b]);
        connect(button, &QToolButton::clicked, this,
                [this, w, name] { emit button_clicked(w->property("line").toInt(), name); });
    }
    return w;
}

QWidget *CIPCamListUI::item(int line) const {
    // Out-of-range lines, including current_ at -1, give null.
    if (line < 0 || line >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<std::size_t>(line)];
}

bool CIPCamListUI::is_open(int line) const {
    if (line < 0 || line >= static_cast<int>(lines_.size())) return false;
    // A line is open unless its key is in closed_, so every line starts open.
    return !closed_.contains(key(lines_[static_cast<std::size_t>(line)]));
}

bool CIPCamListUI::is_shown(int line) const {
    if (line < 0 || line >= static_cast<int>(lines_.size())) return false;
    // Walk up: every earlier line of a smaller depth that encloses this one must be open.
    int depth = lines_[static_cast<std::size_t>(line)].depth;
    for (int i = line - 1; i >= 0 && depth > 0; --i) {
        const TreeLine &l = lines_[static_cast<std::size_t>(i)];
        if (l.depth < depth) {
            if (!is_open(i)) return false;
            depth = l.depth;
        }
    }
    return true;
}

void CIPCamListUI::toggle(int line) {
    if (line < 0 || line >= static_cast<int>(lines_.size())) return;
    const std::string k = key(lines_[static_cast<std::size_t>(line)]);
    // erase returns 0 when the key was absent, meaning the line was open, so the key is inserted
    // to close it; otherwise the erase itself opened the line.
    if (!closed_.erase(k)) closed_.insert(k);
    show_open_state(line);
    apply_visibility();
}

void CIPCamListUI::show_open_state(int line) {
    const TreeLine &l = lines_[static_cast<std::size_t>(line)];
    QWidget *w = item(line);
    if (!w) return;
    const bool open = is_open(line);
    if (auto *expander = w->findChild<QLabel *>("expander")) {
        // Frame 1 of the two-frame strip when open, frame 0 when closed, and no picture for a line
        // without children.
        expander->setPixmap(l.has_children
                                ? frame_of(QStringLiteral("tree_expand.png"), 2, open ? 1 : 0)
                                : QPixmap());
    }
    if (l.kind == LineKind::Area || l.kind == LineKind::Group) {
        if (auto *pic = w->findChild<QLabel *>("picture"))
            pic->setPixmap(frame_of(QStringLiteral("30996.bmp"), 3, open ? 1 : 0));
    }
}

void CIPCamListUI::apply_visibility() {
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        items_[static_cast<std::size_t>(i)]->setVisible(is_shown(i));
}

void CIPCamListUI::select(int line) {
    // The old highlight is cleared before current_ changes, while it still names the old line.
    if (QWidget *old = item(current_)) old->setStyleSheet(QString());
    // An out-of-range line clears the selection, so nothing is highlighted.
    current_ = line >= 0 && line < static_cast<int>(lines_.size()) ? line : -1;
    if (QWidget *now = item(current_)) now->setStyleSheet(QStringLiteral("background: #3d8fd1;"));
}

bool CIPCamListUI::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *w = qobject_cast<QWidget *>(watched);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Only widgets carrying "line", which are the items, are handled; the release is consumed
        // and goes no further.
        if (w && mouse->button() == Qt::LeftButton && w->property("line").isValid()) {
            emit line_clicked(w->property("line").toInt());
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void CIPCamListUI::contextMenuEvent(QContextMenuEvent *event) {
    int line = -1;
    QWidget *under = body_->childAt(body_->mapFromGlobal(event->globalPos()));
    // Walks up from the widget under the cursor to the item that holds it; empty room below the
    // lines finds no item and leaves line at -1.
    for (QWidget *w = under; w && w != body_; w = w->parentWidget()) {
        if (w->property("line").isValid()) {
            line = w->property("line").toInt();
            break;
        }
    }
    // Sent even with -1, so the receiver decides what to offer below the lines.
    emit context_requested(line, event->globalPos());
    event->accept();
}

void CIPCamListUI::set_buttons(int line, bool logged_in, bool video, bool recording, bool talking) {
    QWidget *w = item(line);
    if (!w) return;
    // Capture has no on state; its slot is always false.
    const bool on[] = {video, recording, false, talking};
    for (int b = 0; b < 4; ++b) {
        auto *button = w->findChild<QToolButton *>(kButtons[b]);
        if (!button) continue;
        // Every button is enabled only while the channel is logged in, whatever its picture.
        button->setEnabled(logged_in);
        button->setIcon(button_icon(b, on[b] ? 1 : 0));
        button->setProperty("on", on[b]);
    }
}

void CIPCamListUI::set_channel_state(std::uint32_t id, int state) {
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const TreeLine &l = lines_[static_cast<std::size_t>(i)];
        // Every line of the channel is updated, not only the first one.
        if (l.kind != LineKind::Channel || l.id != id) continue;
        QWidget *w = item(i);
        auto *logo = w->findChild<QToolButton *>("logo");
        auto *live = w->findChild<QToolButton *>("live");
        auto *record = w->findChild<QToolButton *>("record");
        switch (state) {
            case -1:
            case 0:
            case 1:
                if (logo)
                    logo->setIcon(picture(logo_attribute(state == -1 ? 0 : state == 0 ? 2 : 1)));
                // Only state 1 enables the buttons, and all of them go back to their off pictures.
                set_buttons(i, state == 1, false, false, false);
                break;
            case 2:
            case 3:
            case 4:
                if (live) {
                    // State 2 turns the live button on; 3 and 4 turn it off.
                    live->setIcon(button_icon(0, state == 2 ? 1 : 0));
                    live->setProperty("on", state == 2);
                }
                break;
            case 5:
            case 6:
                if (record) {
                    // State 5 turns the record button on; 6 turns it off.
                    record->setIcon(button_icon(1, state == 5 ? 1 : 0));
                    record->setProperty("on", state == 5);
                }
                break;
            case 7:
                if (record) record->setIcon(QIcon());
                break;
            default:
                // continue skips the state property below, so an unknown code leaves the line
                // exactly as it was.
                continue;
        }
        // Kept so that shown_state can report the last code painted.
        w->setProperty("state", state);
    }
}

void CIPCamListUI::show_channel(std::uint32_t id, live::LiveChannel &channel) {
    const int link = channel.link_state();
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const TreeLine &l = lines_[static_cast<std::size_t>(i)];
        if (l.kind != LineKind::Channel || l.id != id) continue;
        QWidget *w = item(i);
        if (auto *logo = w->findChild<QToolButton *>("logo"))
            logo->setIcon(picture(logo_attribute(link)));
        set_buttons(i, link == 1, channel.video_state() != 0,
                    channel.recording().manual_state.load() != 0, channel.talking());
        // The link state is turned back into a state code: link 1 gives 1, link 2 gives 0 and any
        // other gives -1, which is the reverse of the logo mapping in set_channel_state.
        w->setProperty("state", link == 1 ? 1 : link == 2 ? 0 : -1);
    }
}

int CIPCamListUI::shown_state(std::uint32_t id) const {
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const TreeLine &l = lines_[static_cast<std::size_t>(i)];
        if (l.kind == LineKind::Channel && l.id == id) {
            const QVariant v = items_[static_cast<std::size_t>(i)]->property("state");
            // Only the channel's first line is read; a line never painted has no property and
            // reads as -1.
            return v.isValid() ? v.toInt() : -1;
        }
    }
    return -1;
}

bool CIPCamListUI::button_shows_on(std::uint32_t id, const QString &button) const {
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        const TreeLine &l = lines_[static_cast<std::size_t>(i)];
        if (l.kind != LineKind::Channel || l.id != id) continue;
        const auto *b = items_[static_cast<std::size_t>(i)]->findChild<QToolButton *>(button);
        // A missing button, or one whose property was never set, counts as off.
        return b && b->property("on").toBool();
    }
    return false;
}

}  // namespace camvoro::shell
