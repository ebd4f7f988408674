/*
 * Composes every camera window into one shared surface laid out as a paged grid of per_side_ by
 * per_side_ cells, or as one enlarged window, and copies that surface at a paced rate into a
 * second buffer that the attached widget paints. surface_lock_ guards the layout, the surface and
 * drawn_sequence_, while present_lock_ guards the present buffer, the widget pointer and the
 * present timing. present takes them in that order. draw_frame scales each frame in the window's
 * own buffer outside the lock, then copies it in only if the cell has not moved. Each change calls
 * mark_changed, which queues at most one paced present, and only while smooth is on.
 */
#include "live/live_renderer.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "live/video_widget.h"

namespace camvoro::live {

namespace {

constexpr int kInset = 2;       // gap between a cell's edge and its picture
constexpr int kLineWidth = 2;   // grid lines
constexpr int kFrameWidth = 2;  // selection frame
// Colours are 0xAARRGGBB with full alpha, written straight into 32-bit scan lines.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;

// Clips the area to the image first, so an empty area or one outside the image fills nothing; rows
// are read as QRgb, so the image must have 32 bits per pixel.
void fill(QImage &image, const QRect &area, QRgb colour) {
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(row + r.left(), row + r.left() + r.width(), colour);
    }
}

// Four bars of `width` just inside `outer`.
void frame(QImage &image, const QRect &outer, int width, QRgb colour) {
    fill(image, QRect(outer.left(), outer.top(), outer.width(), width), colour);
    // QRect::bottom() is the last row itself, hence the +1: for an outer rectangle with top 0 and
    // height 100, a width of 2 fills rows 98 and 99.
    fill(image, QRect(outer.left(), outer.bottom() - width + 1, outer.width(), width), colour);
    fill(image, QRect(outer.left(), outer.top(), width, outer.height()), colour);
    fill(image, QRect(outer.right() - width + 1, outer.top(), width, outer.height()), colour);
}

// Garamond when installed, else a similar serif; 16 pixels high and about 8 wide.
QFont make_caption_font() {
    QFont font;
    font.setFamilies({QStringLiteral("Garamond"), QStringLiteral("EB Garamond"),
                      QStringLiteral("Cormorant Garamond"), QStringLiteral("Liberation Serif"),
                      QStringLiteral("DejaVu Serif")});
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    // Stretch is a percentage, so 800 / average aims the average glyph at 8 pixels: an average of
    // 10 gives 80 percent. The clamp keeps it within 50 to 200.
    const int average = QFontMetrics(font).averageCharWidth();
    if (average > 0) font.setStretch(std::clamp(800 / average, 50, 200));
    return font;
}

// A solid 20 by 20 disc on a transparent background, drawn without antialiasing so that each pixel
// is either fully opaque or fully clear, as keyed put expects.
QImage make_mark(QColor colour) {
    QImage mark(20, 20, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRect(0, 0, 20, 20));
    return mark;
}

// Copies `image` into `canvas` with its top left at `at`, clipped to the canvas; with `keyed`,
// only the image's opaque pixels.
void put(QImage &canvas, const QImage &image, QPoint at, bool keyed) {
    // The source row and column are offset by how far the clip moved the rectangle, so an image
    // partly off the canvas copies only its visible part.
    const QRect r = QRect(at, image.size()).intersected(canvas.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *src =
            reinterpret_cast<const QRgb *>(image.constScanLine(y - at.y())) + (r.left() - at.x());
        auto *dst = reinterpret_cast<QRgb *>(canvas.scanLine(y)) + r.left();
        if (!keyed) {
            std::memcpy(dst, src, static_cast<std::size_t>(r.width()) * sizeof(QRgb));
            continue;
        }
        for (int x = 0; x < r.width(); ++x) {
            // Keyed pixels are forced fully opaque, so a partly transparent source pixel is copied
            // as a solid colour.
            if (qAlpha(src[x]) != 0) dst[x] = src[x] | 0xFF000000u;
        }
    }
}

}  // namespace

// The timer and the queued present calls run on the thread of the context object, the thread that
// built the renderer; the timer is single shot and is armed only by schedule_present.
struct LiveRenderer::Pacer {
    QObject context;
    QTimer timer;
    Pacer() {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
    }
};

// Builds "name--time" from ctime_r text with its trailing newline stripped; if ctime_r fails the
// time part is empty and the caption ends in "--".
QString make_caption(const QString &camera_name, std::time_t capture_time) {
    char text[64] = {};
    if (!ctime_r(&capture_time, text)) text[0] = '\0';
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    return QStringLiteral("%1--%2").arg(camera_name, QString::fromLatin1(text));
}

// Sizes are at least 1. The marks are blue, red and yellow, in the order draw_frame indexes them:
// manual, alarm, plan.
LiveRenderer::LiveRenderer(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      caption_font_(make_caption_font()),
      marks_{make_mark(QColor(0, 0, 255)), make_mark(QColor(255, 0, 0)),
             make_mark(QColor(255, 255, 0))},
      surface_(width_, height_, QImage::Format_RGB32),
      present_(width_, height_, QImage::Format_RGB32),
      pacer_(std::make_unique<Pacer>()) {
    surface_.fill(kBlack);
    present_.fill(kBlack);
    QObject::connect(&pacer_->timer, &QTimer::timeout, &pacer_->context, [this] {
        // Pending is cleared before copying, so a change made during the copy queues a new present
        // and is not lost.
        present_pending_.store(false);
        present();
    });
}

LiveRenderer::~LiveRenderer() = default;

void LiveRenderer::set_grid(int per_side) {
    std::lock_guard lock(surface_lock_);
    // The selection is pulled into the new grid: a selected column 5 becomes 2 when the grid
    // shrinks to 3.
    per_side_ = std::clamp(per_side, 1, 8);
    selected_column_ = std::min(selected_column_, per_side_ - 1);
    selected_row_ = std::min(selected_row_, per_side_ - 1);
}

void LiveRenderer::set_page(int page) {
    std::lock_guard lock(surface_lock_);
    // There is no upper bound; a page past the last window simply gives every window an empty
    // cell.
    page_ = std::max(page, 0);
}

void LiveRenderer::set_selected(int column, int row) {
    std::lock_guard lock(surface_lock_);
    selected_column_ = std::clamp(column, 0, per_side_ - 1);
    selected_row_ = std::clamp(row, 0, per_side_ - 1);
}

void LiveRenderer::set_one_window(bool on) {
    std::lock_guard lock(surface_lock_);
    one_window_ = on;
}

int LiveRenderer::grid() const {
    std::lock_guard lock(surface_lock_);
    return per_side_;
}

int LiveRenderer::page() const {
    std::lock_guard lock(surface_lock_);
    return page_;
}

QPoint LiveRenderer::selected() const {
    std::lock_guard lock(surface_lock_);
    return {selected_column_, selected_row_};
}

bool LiveRenderer::one_window() const {
    std::lock_guard lock(surface_lock_);
    return one_window_;
}

QRect LiveRenderer::cell_rect(int window_index) const {
    std::lock_guard lock(surface_lock_);
    return cell_rect_locked(window_index);
}

// With per_side 3, page 1 and window 11: p = 11 - 9 = 2, so column 2, row 0. At width 640, left =
// 1280/3 + 2 = 428 and right = 426 + 213 - 2 = 637, which leaves a 209 pixel cell inset from the
// grid lines. The long long product keeps large pages from overflowing.
QRect LiveRenderer::cell_rect_locked(int window_index) const {
    const int d = per_side_;
    const long long p =
        static_cast<long long>(window_index) - static_cast<long long>(d) * d * page_;
    // Windows of other pages, and indexes beyond the visible rows, are not drawn.
    if (window_index < 0 || p < 0 || p >= d * d) return {};
    const int column = static_cast<int>(p % d);
    const int row = static_cast<int>(p / d);
    if (one_window_) {
        if (column != selected_column_ || row != selected_row_) return {};
        // In one-window mode only the selected cell's window is drawn, over the whole area less
        // the inset.
        return QRect(QPoint(kInset, kInset), QPoint(width_ - kInset - 1, height_ - kInset - 1));
    }
    const int left = column * width_ / d + kInset;
    const int top = row * height_ / d + kInset;
    const int right = column * width_ / d + width_ / d - kInset;
    const int bottom = row * height_ / d + height_ / d - kInset;
    if (right <= left || bottom <= top) return {};
    return QRect(left, top, right - left, bottom - top);
}

// The cell is read under one lock and the fallback size under another, so the layout may change in
// between; a hidden window at 640 by 480 with grid 2 decodes at 316 by 236.
bool LiveRenderer::decode_frame(WindowPicture &picture, std::span<const std::uint8_t> jpeg,
                                int window_index) const {
    QRect target = cell_rect(window_index);
    if (target.isEmpty()) {
        // Not shown now: keep decoding at the size of a grid cell so that snapshots and the
        // picture state still follow the stream.
        std::lock_guard lock(surface_lock_);
        target = QRect(0, 0, width_ / per_side_ - 2 * kInset, height_ / per_side_ - 2 * kInset);
    }
    return picture.decode(jpeg, target.size());
}

// Returns false when there is no picture, the window is hidden, scaling fails or the layout moved
// during composition; only a true return advances drawn_sequence_.
bool LiveRenderer::draw_frame(WindowPicture &picture, int window_index, RecordingMarks marks,
                              const QString &caption) {
    // The frame's working buffers go back to the pool however drawing ends.
    struct Release {
        WindowPicture &p;
        ~Release() { p.release_scratch(); }
    } release{picture};
    if (!picture.has_picture()) return false;
    const QRect cell = cell_rect(window_index);
    if (cell.isEmpty()) return false;

    // The picture, caption and marks are put together in the window's own cell buffer, outside
    // the surface lock, so that windows scale in parallel.
    QImage *canvas = picture.scale_into_cell(cell.size());
    if (!canvas) return false;
    if (caption_enabled_.load() && !caption.isEmpty()) {
        put(*canvas, picture.caption_image(caption, caption_font_, caption_font_lock_),
            QPoint(10, 10), false);
    }
    const int right = cell.width();
    const int bottom = cell.height();
    const bool shown[3] = {marks.manual, marks.alarm, marks.plan};
    // Marks are 20 wide and placed 80, 55 and 30 pixels left of the right edge, 40 above the
    // bottom, so adjacent marks are 5 pixels apart.
    const int offsets[3] = {80, 55, 30};
    for (int i = 0; i < 3; ++i) {
        if (shown[i]) put(*canvas, marks_[i], QPoint(right - offsets[i], bottom - 40), true);
    }

    {
        std::lock_guard lock(surface_lock_);
        // The layout changed while the cell was made: the next frame draws at the new place.
        if (cell_rect_locked(window_index) != cell) return false;
        // The row copy assumes the canvas is exactly the cell's size with 4 bytes per pixel, as
        // the RGB32 surface is.
        const qsizetype pitch = surface_.bytesPerLine();
        std::uint8_t *dst = surface_.bits() + cell.top() * pitch + cell.left() * 4;
        const auto row_bytes = static_cast<std::size_t>(cell.width()) * 4;
        for (int y = 0; y < cell.height(); ++y, dst += pitch) {
            std::memcpy(dst, canvas->constScanLine(y), row_bytes);
        }
        ++drawn_sequence_;
    }
    mark_changed();
    return true;
}

// A hidden window's empty cell fills nothing, though a present is still requested.
void LiveRenderer::clear_cell(int window_index) {
    {
        std::lock_guard lock(surface_lock_);
        fill(surface_, cell_rect_locked(window_index), kBlack);
    }
    mark_changed();
}

void LiveRenderer::clear_area() {
    {
        std::lock_guard lock(surface_lock_);
        fill(surface_,
             QRect(QPoint(kInset, kInset), QPoint(width_ - kInset - 1, height_ - kInset - 1)),
             kBlack);
    }
    mark_changed();
}

void LiveRenderer::draw_grid() {
    paint_grid();
    mark_changed();
}

// The surface lock is held while drawing; draw_grid then requests a present.
void LiveRenderer::paint_grid() {
    std::lock_guard lock(surface_lock_);
    if (one_window_) {
        frame(surface_, surface_.rect(), kFrameWidth, kRed);
        return;
    }
    const int d = per_side_;
    // The gap around every picture is blackened first, so that the frame of a previously
    // selected cell does not stay behind.
    for (int row = 0; row < d; ++row) {
        for (int column = 0; column < d; ++column) {
            const QRect span(QPoint(column * width_ / d, row * height_ / d),
                             QPoint((column + 1) * width_ / d - 1, (row + 1) * height_ / d - 1));
            frame(surface_, span, kInset, kBlack);
        }
    }
    fill(surface_, QRect(0, 0, width_, kLineWidth), kWhite);
    fill(surface_, QRect(0, 0, kLineWidth, height_), kWhite);
    // Each line ends at a cell boundary: at width 640 and grid 2, vertical lines cover columns
    // 0-1, 318-319 and 638-639.
    for (int i = 1; i <= d; ++i) {
        fill(surface_, QRect(0, i * height_ / d - kLineWidth, width_, kLineWidth), kWhite);
        fill(surface_, QRect(i * width_ / d - kLineWidth, 0, kLineWidth, height_), kWhite);
    }
    const QRect selected(
        QPoint(selected_column_ * width_ / d, selected_row_ * height_ / d),
        QPoint((selected_column_ + 1) * width_ / d - 1, (selected_row_ + 1) * height_ / d - 1));
    frame(surface_, selected, kFrameWidth, kRed);
}

// Switching off stops new presents from being queued, but one already pending still fires.
void LiveRenderer::set_smooth(bool on) {
    smooth_.store(on);
    if (on) mark_changed();
}

std::uint64_t LiveRenderer::drawn_sequence() const {
    std::lock_guard lock(surface_lock_);
    return drawn_sequence_;
}

std::uint64_t LiveRenderer::presented_sequence() const {
    std::lock_guard lock(present_lock_);
    return presented_sequence_;
}

std::chrono::steady_clock::time_point LiveRenderer::last_present() const {
    std::lock_guard lock(present_lock_);
    return last_present_;
}

void LiveRenderer::mark_changed() {
    // exchange lets only the first change since the last present queue the scheduling call; the
    // rest rely on that pending present.
    if (!smooth_.load() || present_pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &pacer_->context, [this] { schedule_present(); }, Qt::QueuedConnection);
}

// The wait is whatever remains of kPresentFloor since the last present, rounded up so a present
// never comes early. With a floor of 40 ms and the last present 15 ms ago, it waits 25 ms.
void LiveRenderer::schedule_present() {
    std::chrono::steady_clock::time_point last;
    {
        std::lock_guard lock(present_lock_);
        last = last_present_;
    }
    const auto since = std::chrono::steady_clock::now() - last;
    const auto wait = since >= kPresentFloor
                          ? std::chrono::milliseconds::zero()
                          : std::chrono::ceil<std::chrono::milliseconds>(kPresentFloor - since);
    pacer_->timer.start(wait);
}

// The whole surface is copied in one memcpy; both buffers were built width_ by height_ in RGB32,
// so their sizes match.
void LiveRenderer::present() {
    std::lock_guard surface(surface_lock_);
    std::lock_guard lock(present_lock_);
    std::memcpy(present_.bits(), surface_.constBits(),
                static_cast<std::size_t>(surface_.sizeInBytes()));
    presented_sequence_ = drawn_sequence_;
    last_present_ = std::chrono::steady_clock::now();
    presents_.fetch_add(1);
    if (widget_) {
        // The widget cannot go away meanwhile: its destructor waits for present_lock_ in
        // detach(); a queued call is dropped with the widget.
        VideoWidget *widget = widget_;
        QMetaObject::invokeMethod(
            widget, [widget] { widget->update(); }, Qt::AutoConnection);
    }
}

// A deep copy, so the caller's image does not change with later drawing.
QImage LiveRenderer::composition() const {
    std::lock_guard lock(surface_lock_);
    return surface_.copy();
}

void LiveRenderer::attach(VideoWidget *widget) {
    std::lock_guard lock(present_lock_);
    widget_ = widget;
}

// Clears only when the same widget is passed, so a detach does not undo a newer attach.
void LiveRenderer::detach(VideoWidget *widget) {
    std::lock_guard lock(present_lock_);
    if (widget_ == widget) widget_ = nullptr;
}

// Holding present_lock_ keeps a present from overwriting the buffer while it is scaled into the
// target.
void LiveRenderer::paint_present(QPainter &painter, const QRect &target) const {
    std::lock_guard lock(present_lock_);
    painter.drawImage(target, present_);
}

}  // namespace camvoro::live
