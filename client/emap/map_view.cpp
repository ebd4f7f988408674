/*
 * Implements the map widget. It keeps the loaded map as JPEG bytes in file_, the decoded picture
 * in base_ and the items in list_, plus a pre-rendered composed_ image. paintEvent copies
 * composed_, then draws transient overlays: the shape being dragged, the selected item with its
 * corner handles, and text being typed. Item and alarm changes go through redraw(). Calls such as
 * set_mark_host, undo, redo and finish_selection then run bind_marks(), which opens alarm routes
 * for cameras whose lower-cased host equals some mark's text and closes routes no mark names.
 * Alarm reports are taken on the UI thread by apply_alarms, which starts the blink timer;
 * blink_tick flips which icon half alarmed marks show.
 */
#include "emap/map_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>

#include "emap/alarm_routes.h"
#include "emap/map_render.h"
#include "live/live_channel.h"

namespace camvoro::emap {

namespace {

// Lower-casing goes through QString so non-ASCII letters are lowered the same way as in mark_host;
// both sides of each host comparison pass through one of the two.
std::string lower_text(const std::string &text) {
    return QString::fromStdString(text).toLower().toStdString();
}

// A mark's key in bound_ and alarms_ is its whole text in lower case.
std::string mark_host(const MapItem &item) {
    const std::u16string text = item_text(item);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

bool is_shape(std::int32_t kind) {
    return kind == kLine || kind == kRectangle || kind == kEllipse;
}

}  // namespace

CDDrawMapDlg::CDDrawMapDlg(CameraSource cameras, QWidget *parent)
    : QWidget(parent), cameras_(std::move(cameras)), icon_(mark_icon()) {
    setObjectName(QStringLiteral("CMapUI"));
    // The queued invocation defers apply_alarms to this widget's event loop, whatever thread calls
    // the board's callback.
    board_ = std::make_unique<AlarmBoard>([this] {
        QMetaObject::invokeMethod(this, &CDDrawMapDlg::apply_alarms, Qt::QueuedConnection);
    });
    blink_.setInterval(kBlinkMs);
    connect(&blink_, &QTimer::timeout, this, &CDDrawMapDlg::blink_tick);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    template_.kind = kLine;
    // The widget stays at zero size until replace_map gives it the picture's size.
    setFixedSize(0, 0);
}

CDDrawMapDlg::~CDDrawMapDlg() {
    unbind_all();
}

// ---- maps ------------------------------------------------------------------------------------

bool CDDrawMapDlg::new_map(int width, int height, const QString &background) {
    QImage picture;
    if (!background.isEmpty()) picture.load(background);  // a missing file leaves it white
    QImage base = make_base(width, height, picture);
    if (base.isNull()) return false;
    MapFile file;
    // The base is encoded once into the file's bytes, while the unencoded base stays on screen.
    // The picture shown before saving can therefore differ from the saved one by JPEG loss.
    file.jpeg = encode_picture(base);
    if (file.jpeg.empty()) return false;
    file.width = width;
    file.height = height;
    // The selection is finished only after the new picture is ready, so a failed new_map leaves
    // the selection untouched.
    finish_selection();
    replace_map(std::move(file), std::move(base));
    return true;
}

MapStatus CDDrawMapDlg::open_map_file(const std::string &path) {
    // The selection is put back before reading, so it is committed to the current list even when
    // the file is then refused.
    finish_selection();
    MapFile file;
    const MapStatus status = open_map(path, file);
    if (status != MapStatus::ok) return status;
    QImage base = decode_picture(file);
    // A file that parses but whose JPEG does not decode to its stated size is reported as damaged,
    // and the current map stays.
    if (base.isNull()) return MapStatus::damaged;
    replace_map(std::move(file), std::move(base));
    return MapStatus::ok;
}

MapStatus CDDrawMapDlg::save_map_file(const std::string &path) {
    finish_selection();
    if (!has_map()) return MapStatus::save_failed;
    MapFile out;
    // The stored bytes are reused rather than base_ being re-encoded, so repeated saves do not
    // recompress the picture.
    out.jpeg = file_.jpeg;
    out.width = file_.width;
    out.height = file_.height;
    out.items = list_.items();
    return save_map(path, out);
}

void CDDrawMapDlg::close_map() {
    unbind_all();
    end_text_entry(false);
    selected_ = false;
    file_ = {};
    list_.replace({});
    base_ = {};
    composed_ = {};
    setFixedSize(0, 0);
    emit map_changed();
}

void CDDrawMapDlg::replace_map(MapFile file, QImage base) {
    // The old map's callbacks go first, so that no report of it reaches the new one.
    unbind_all();
    end_text_entry(false);
    selected_ = false;
    pressing_ = false;
    list_.replace(std::move(file.items));
    // A moved-from vector is valid but unspecified; clearing makes file_.items certainly empty,
    // since items live only in list_.
    file.items.clear();
    file_ = std::move(file);
    base_ = std::move(base);
    command_ = Command::none;
    // The widget takes the picture's size, so widget coordinates and picture pixels coincide.
    setFixedSize(base_.size());
    // Binding runs after the new items are in list_, and the redraw runs after binding.
    bind_marks();
    redraw();
    emit map_changed();
}

void CDDrawMapDlg::redraw() {
    if (base_.isNull()) {
        composed_ = {};
    } else {
        composed_ = render_map(base_, list_.items(), icon_, [this](const MapItem &item) {
            // Marks show the alarm half only during the on phase and only for hosts in alarm.
            // During the off phase every mark shows its normal half, which makes the blink.
            return blink_phase_ && alarms_.count(mark_host(item)) > 0;
        });
    }
    update();
}

// ---- cameras ---------------------------------------------------------------------------------

void CDDrawMapDlg::bind_marks() {
    std::set<std::string> wanted;
    for (const MapItem &item : list_.items()) {
        if (item.kind == kCameraMark) wanted.insert(mark_host(item));
    }
    std::vector<std::pair<live::LiveChannel *, std::string>> keep;
    // A route whose host no mark names any more is closed and its alarm state dropped; the other
    // routes are kept as they are.
    for (auto &[channel, host] : bound_) {
        if (wanted.count(host)) {
            keep.emplace_back(channel, host);
        } else {
            close_route(*channel);
            alarms_.erase(host);
        }
    }
    bound_ = std::move(keep);
    // Without a camera source only the closing above happens.
    if (!cameras_) return;
    for (const MapCamera &camera : cameras_()) {
        if (!camera.channel) continue;
        const std::string host = lower_text(camera.host);
        if (!wanted.count(host)) continue;
        // A channel is bound only once, so several marks naming the same host share one route.
        const bool already = std::any_of(bound_.begin(), bound_.end(),
                                         [&](const auto &b) { return b.first == camera.channel; });
        if (already) continue;
        open_route(*camera.channel, *board_);
        bound_.emplace_back(camera.channel, host);
    }
    // Pruning may have removed the last alarm; the timer then stops and marks return to the normal
    // half.
    if (alarms_.empty()) {
        blink_.stop();
        blink_phase_ = false;
    }
}

void CDDrawMapDlg::unbind_all() {
    for (auto &[channel, host] : bound_) close_route(*channel);
    bound_.clear();
    alarms_.clear();
    board_->take();  // reports of the old map still waiting
    blink_.stop();
    blink_phase_ = false;
}

void CDDrawMapDlg::forget_channel(live::LiveChannel *channel) {
    auto it = std::find_if(bound_.begin(), bound_.end(),
                           [&](const auto &b) { return b.first == channel; });
    if (it == bound_.end()) return;
    close_route(*channel);
    const std::string host = it->second;
    bound_.erase(it);
    // An alarm stays while another channel with the same host is still bound; only removing the
    // last such channel clears it.
    const bool host_still_bound =
        std::any_of(bound_.begin(), bound_.end(), [&](const auto &b) { return b.second == host; });
    // erase returns the number removed, so a redraw happens only when the alarm set actually
    // changed.
    if (!host_still_bound && alarms_.erase(host)) {
        if (alarms_.empty()) {
            blink_.stop();
            blink_phase_ = false;
        }
        redraw();
    }
}

void CDDrawMapDlg::cameras_changed() {
    // A bound channel is stale when no listed camera has both the same channel pointer and the
    // same lower-cased host. A channel whose host text changed is therefore unbound, and
    // bind_marks binds it again under the new host if a mark names it.
    const std::vector<MapCamera> now = cameras_ ? cameras_() : std::vector<MapCamera>{};
    std::vector<live::LiveChannel *> stale;
    for (const auto &bound : bound_) {
        const bool same = std::any_of(now.begin(), now.end(), [&](const MapCamera &c) {
            return c.channel == bound.first && lower_text(c.host) == bound.second;
        });
        if (!same) stale.push_back(bound.first);
    }
    // Stale channels are collected first because forget_channel erases from bound_, which would
    // invalidate the loop above.
    for (live::LiveChannel *channel : stale) forget_channel(channel);
    bind_marks();
    redraw();
}

std::set<std::string> CDDrawMapDlg::bound_hosts() const {
    std::set<std::string> hosts;
    for (const auto &b : bound_) hosts.insert(b.second);
    return hosts;
}

void CDDrawMapDlg::apply_alarms() {
    const std::set<std::string> bound = bound_hosts();
    bool changed = false;
    for (const auto &[host, on] : board_->take()) {
        const std::string key = lower_text(host);
        if (!bound.count(key)) continue;  // a report that crossed an unbinding
        // Reports are applied in the order take() returns them, so a later report for a host
        // overrides an earlier one. changed is set only when the set really changes;
        // insert().second is false for a host already present.
        changed |= on ? alarms_.insert(key).second : alarms_.erase(key) > 0;
    }
    if (!changed) return;
    if (alarms_.empty()) {
        blink_.stop();
        blink_phase_ = false;
    } else if (!blink_.isActive()) {
        blink_phase_ = true;  // the alarm half at once, then every 500 ms the other
        blink_.start();
    }
    redraw();
}

void CDDrawMapDlg::blink_tick() {
    // The last alarm may have cleared between ticks; the timer then stops and marks are left on
    // their normal half.
    if (alarms_.empty()) {
        blink_.stop();
        blink_phase_ = false;
    } else {
        blink_phase_ = !blink_phase_;
    }
    redraw();
}

// ---- editor ----------------------------------------------------------------------------------

void CDDrawMapDlg::set_edit_mode(bool on) {
    // Leaving edit mode commits both the selection and any typed text.
    if (!on) {
        finish_selection();
        end_text_entry(true);
        pressing_ = false;
        unsetCursor();
    }
    edit_mode_ = on;
    update();
}

void CDDrawMapDlg::set_command(Command command) {
    end_text_entry(true);
    // Only switching to the pen puts the selection back; select and rotate keep the item in
    // template_.
    if (command == Command::pen) finish_selection();
    command_ = command;
    pressing_ = false;
    update();
}

void CDDrawMapDlg::set_kind(int kind) {
    // set_command runs first so that pending text is committed before the template's kind changes.
    set_command(Command::pen);
    template_.kind = kind;
}

void CDDrawMapDlg::set_pen_width(int width) {
    template_.width = width;
    update();
}

void CDDrawMapDlg::set_line_style(int style) {
    template_.style = style;
    update();
}

void CDDrawMapDlg::set_colour(std::uint32_t argb) {
    template_.colour = argb;
    update();
}

void CDDrawMapDlg::finish_selection() {
    if (!selected_) return;
    // The edited item is appended, and drawing follows list order, so it ends up drawn above the
    // others.
    normalise(template_);
    list_.put_back(template_);
    selected_ = false;
    drag_handle_ = Handle::none;
    pressing_ = false;
    bind_marks();
    redraw();
}

bool CDDrawMapDlg::set_mark_host(QPoint point, const std::string &host) {
    finish_selection();
    const auto &items = list_.items();
    int index = -1;
    // The first mark in list order that contains the point wins. Failing that, the loop below
    // takes the last mark in the list.
    for (std::size_t i = 0; i < items.size() && index < 0; ++i) {
        if (items[i].kind == kCameraMark && item_contains(items[i], point.x(), point.y())) {
            index = static_cast<int>(i);
        }
    }
    for (std::size_t i = items.size(); i-- > 0 && index < 0;) {
        if (items[i].kind == kCameraMark) index = static_cast<int>(i);
    }
    if (index < 0) return false;
    MapItem mark = items[static_cast<std::size_t>(index)];
    const QString text = QString::fromStdString(host);
    // The text is copied as UTF-16 code units, and text.size() counts units, not characters.
    set_item_text(mark, std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                                       static_cast<std::size_t>(text.size())));
    list_.change(static_cast<std::size_t>(index), mark);
    bind_marks();
    redraw();
    return true;
}

void CDDrawMapDlg::undo() {
    finish_selection();
    if (!list_.undo()) return;
    bind_marks();
    redraw();
}

void CDDrawMapDlg::redo() {
    finish_selection();
    if (!list_.redo()) return;
    bind_marks();
    redraw();
}

void CDDrawMapDlg::end_text_entry(bool commit) {
    if (!text_entry_) return;
    // An entry with nothing typed is dropped without adding an item.
    if (commit && typed_ > 0) {
        MapItem item = template_;
        item.kind = kText;
        item.x1 = text_start_.x();
        item.y1 = text_start_.y();
        // The box grows by kCharWidth per character, so 5 characters give x2 = x1 + 40 and y2 = y1
        // + 16. style carries the character count, as in paintEvent's preview.
        item.x2 = item.x1 + kCharWidth * typed_;
        item.y2 = item.y1 + kCharHeight;
        item.style = typed_;
        list_.add(item);
        redraw();
    }
    text_entry_ = false;
    typed_ = 0;
    // The template's text is cleared whether or not it was committed, so the next entry starts
    // empty.
    set_item_text(template_, u"");
    update();
}

MapItem CDDrawMapDlg::preview_item() const {
    MapItem item = template_;
    // The preview drops the template's text, so a shape drawn after typing carries none.
    set_item_text(item, u"");
    item.x1 = press_point_.x();
    item.y1 = press_point_.y();
    item.x2 = last_point_.x();
    item.y2 = last_point_.y();
    normalise(item);
    return item;
}

void CDDrawMapDlg::commit_shape(QPoint end) {
    last_point_ = end;
    const MapItem item = preview_item();
    // Lines are exempt from the size test. With kMinBox at 4, a 3 x 50 rectangle is dropped, and
    // update() still erases its rubber band.
    if (item.kind != kLine && (item.x2 - item.x1 < kMinBox || item.y2 - item.y1 < kMinBox)) {
        update();
        return;  // too small to be meant
    }
    list_.add(item);
    redraw();
}

void CDDrawMapDlg::update_cursor(QPoint at) {
    // Resize and move cursors appear only over a selection in edit mode with the select command.
    if (!edit_mode_ || !selected_ || command_ != Command::select) {
        unsetCursor();
        return;
    }
    switch (handle_at(template_, at.x(), at.y())) {
        case Handle::top_left:
        case Handle::bottom_right:
            setCursor(Qt::SizeFDiagCursor);
            break;
        case Handle::top_right:
        case Handle::bottom_left:
            setCursor(Qt::SizeBDiagCursor);
            break;
        case Handle::body:
            setCursor(Qt::SizeAllCursor);
            break;
        case Handle::none:
            unsetCursor();
            break;
    }
}

// ---- events ----------------------------------------------------------------------------------

void CDDrawMapDlg::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The black fill is all that shows while no map is loaded.
    p.fillRect(rect(), Qt::black);
    if (composed_.isNull()) return;
    p.drawImage(0, 0, composed_);
    if (pressing_ && command_ == Command::pen && is_shape(template_.kind)) {
        draw_item(p, preview_item(), icon_);
    }
    if (selected_) {
        // While rotating, only the bounding box is drawn turned, because the item format stores no
        // angle.
        if (command_ == Command::rotate && pressing_) {
            const QPointF centre((template_.x1 + template_.x2) / 2.0,
                                 (template_.y1 + template_.y2) / 2.0);
            p.save();
            p.setPen(QPen(QColor::fromRgba(template_.colour), drawn_pen_width(template_)));
            p.translate(centre);
            p.rotate(rotation_);
            p.drawRect(QRectF(template_.x1 - centre.x(), template_.y1 - centre.y(),
                              template_.x2 - template_.x1, template_.y2 - template_.y1));
            p.restore();
        } else {
            draw_item(p, template_, icon_);
        }
        // The handles: the four corners.
        p.setPen(QPen(QColor(0x3d, 0x8f, 0xd1), 1));
        p.setBrush(Qt::NoBrush);
        for (const QPoint c :
             {QPoint(template_.x1, template_.y1), QPoint(template_.x2, template_.y1),
              QPoint(template_.x1, template_.y2), QPoint(template_.x2, template_.y2)}) {
            // Each handle is a 6 x 6 square centred on a corner.
            p.drawRect(c.x() - 3, c.y() - 3, 6, 6);
        }
    }
    if (text_entry_) {
        MapItem typed = template_;
        typed.kind = kText;
        typed.x1 = text_start_.x();
        typed.y1 = text_start_.y();
        typed.style = typed_;
        draw_item(p, typed, icon_);
        p.setPen(QColor::fromRgba(template_.colour));
        // The caret box sits one kCharWidth step after the last typed character.
        p.drawRect(text_start_.x() + kCharWidth * typed_, text_start_.y(), kCharWidth - 1,
                   kCharHeight - 1);
    }
}

void CDDrawMapDlg::mousePressEvent(QMouseEvent *event) {
    if (!edit_mode_ || !has_map()) return;
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (command_ == Command::pen && template_.kind == kCameraMark) {
            // The global position places the menu, and the map point is what set_mark_host later
            // searches from.
            emit mark_menu_requested(event->globalPosition().toPoint(), at);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    setFocus();
    pressing_ = true;
    press_point_ = last_point_ = at;
    drag_handle_ = Handle::none;
    rotation_ = 0.0;
    if (selected_ && command_ == Command::select) {
        // The handle is chosen once at press and kept for the whole drag, even if the pointer
        // leaves it.
        drag_handle_ = handle_at(template_, at.x(), at.y());
    }
}

void CDDrawMapDlg::mouseMoveEvent(QMouseEvent *event) {
    const QPoint at = event->position().toPoint();
    if (!pressing_) {
        update_cursor(at);
        return;
    }
    if (command_ == Command::pen && is_shape(template_.kind)) {
        last_point_ = at;
        update();
    } else if (command_ == Command::select && selected_ && drag_handle_ != Handle::none) {
        // Offsets are measured from the previous move, not from the press, so drag_item receives
        // incremental steps and last_point_ must follow each one.
        drag_item(template_, drag_handle_, at.x() - last_point_.x(), at.y() - last_point_.y());
        last_point_ = at;
        update();
    } else if (command_ == Command::rotate && selected_) {
        const double cx = (template_.x1 + template_.x2) / 2.0;
        const double cy = (template_.y1 + template_.y2) / 2.0;
        // The angle is absolute, from the box centre to the pointer, not relative to where the
        // press began.
        rotation_ = qRadiansToDegrees(std::atan2(at.y() - cy, at.x() - cx));
        update();
    }
}

void CDDrawMapDlg::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !pressing_) return;
    pressing_ = false;
    const QPoint at = event->position().toPoint();
    switch (command_) {
        case Command::pen:
            if (is_shape(template_.kind)) {
                commit_shape(at);
            } else if (template_.kind == kCameraMark) {
                MapItem mark = template_;
                mark.kind = kCameraMark;
                set_item_text(mark, u"");
                mark.x1 = at.x();
                mark.y1 = at.y();
                // The mark's box is one icon half wide and one icon high, matching the half that
                // draw_mark shows.
                mark.x2 = mark.x1 + icon_.width() / 2;
                mark.y2 = mark.y1 + icon_.height();
                list_.add(mark);
                redraw();
            } else if (template_.kind == kText) {
                // A click with the text pen commits the previous entry before starting a new one
                // at the click.
                end_text_entry(true);  // a new entry starts empty
                text_entry_ = true;
                text_start_ = at;
                typed_ = 0;
                set_item_text(template_, u"");
                update();
            }
            break;
        case Command::select:
            if (!selected_) {
                const int index = pick_item(list_.items(), at.x(), at.y());
                if (index >= 0) {
                    // The picked item leaves list_ for template_, so composed_ stops showing it
                    // and paintEvent draws it from template_ instead.
                    template_ = list_.take(static_cast<std::size_t>(index));
                    selected_ = true;
                    redraw();
                }
            } else {
                drag_handle_ = Handle::none;
                update();
            }
            break;
        case Command::rotate:
            rotation_ = 0.0;  // the item format keeps no angle
            update();
            break;
        case Command::none:
            break;
    }
}

void CDDrawMapDlg::keyPressEvent(QKeyEvent *event) {
    if (!edit_mode_) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Z) undo();
        if (event->key() == Qt::Key_Y) redo();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (text_entry_) {
            end_text_entry(true);
        } else {
            finish_selection();
        }
        return;
    }
    if (event->key() == Qt::Key_Delete && selected_ && !text_entry_) {
        // template_ is not put back, and bind_marks then releases its camera if no other mark
        // names it.
        selected_ = false;  // the selected item is dropped
        drag_handle_ = Handle::none;
        bind_marks();
        redraw();
        return;
    }
    if (text_entry_) {
        for (const QChar c : event->text()) {
            // Only printable ASCII from 32 to 127 is accepted; other characters, and any beyond
            // kMaxTextLength, are ignored.
            if (c.unicode() < 32 || c.unicode() >= 128 || typed_ >= kMaxTextLength) continue;
            std::u16string text = item_text(template_);
            text.push_back(static_cast<char16_t>(c.unicode()));
            set_item_text(template_, text);
            ++typed_;
        }
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace camvoro::emap
