/*
 * Turns a map's JPEG bytes into a premultiplied 32-bit image, builds white base pictures for new
 * maps and encodes them back to JPEG, and paints map items with a QPainter. render_map copies the
 * base and hands each item to draw_item. draw_item sets a pen from the item's colour, width and
 * style, clamps the corner coordinates, and branches on the item kind. Camera marks go through
 * draw_mark, which copies the left or right half of the icon. The icon comes from the skin
 * resource, or from drawn_icon's two painted halves when that resource is missing or narrower than
 * 2 pixels.
 */
#include "emap/map_render.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "emap/map_items.h"

namespace camvoro::emap {

namespace {

// Style numbers 1 to 5 pick the dashed variants; every other value, negatives included, falls back
// to a solid line.
Qt::PenStyle pen_style(int style) {
    switch (style) {
        case 1:
            return Qt::DashLine;
        case 2:
            return Qt::DotLine;
        case 3:
            return Qt::DashDotLine;
        case 4:
            return Qt::DashDotDotLine;
        case 5:
            return Qt::CustomDashLine;
        default:
            return Qt::SolidLine;
    }
}

QPen item_pen(const MapItem &item) {
    QPen pen(QColor::fromRgba(item.colour));
    pen.setWidth(drawn_pen_width(item));
    const int style = drawn_line_style(item);
    pen.setStyle(pen_style(style));
    // CustomDashLine has no pattern of its own, so style 5 needs one here. Qt reads the entries as
    // alternating dash and gap lengths in pen widths: one long dash followed by two dots.
    if (style == 5) pen.setDashPattern({6.0, 2.0, 1.0, 2.0, 1.0, 2.0});
    return pen;
}

// Each coordinate is held within four map sides either way, so differences such as x2 - x1 taken
// in draw_item stay within 8 * kMaxMapSide.
int drawn_coordinate(std::int32_t v) {
    return std::clamp(v, -4 * kMaxMapSide, 4 * kMaxMapSide);
}

// The icon of our own: a camera body with its lens on a stand, grey-blue when normal and red in
// alarm.
QImage drawn_icon() {
    // Each half is kHalf square, giving a 48 x 24 image: the left half uses the normal body colour
    // and the right half the alarm colour.
    constexpr int kHalf = 24;
    QImage icon(2 * kHalf, kHalf, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor bodies[2] = {QColor(0x3d, 0x6f, 0xa8), QColor(0xe0, 0x20, 0x20)};
    for (int half = 0; half < 2; ++half) {
        p.save();
        // The second pass shifts the origin by kHalf, so the same shapes land in the right half.
        // The .5 offsets put 1-pixel strokes on pixel centres under antialiasing.
        p.translate(half * kHalf, 0);
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        p.setBrush(bodies[half]);
        p.drawRoundedRect(QRectF(2.5, 5.5, 15, 10), 2, 2);
        p.drawPolygon(QPolygonF(
            {QPointF(17.5, 8.5), QPointF(22.5, 6.5), QPointF(22.5, 14.5), QPointF(17.5, 12.5)}));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8.5, 10.5), 3, 3);
        p.setBrush(QColor(0x50, 0x50, 0x50));
        p.drawRect(QRectF(8.5, 15.5, 3, 5));
        p.drawRect(QRectF(4.5, 20.5, 11, 2));
        p.restore();
    }
    return icon;
}

}  // namespace

QImage mark_icon() {
    QImage icon(QStringLiteral(":/skin/map_dazov.png"));
    // An image narrower than 2 pixels cannot be split into two halves of at least one pixel each.
    if (icon.isNull() || icon.width() < 2) icon = drawn_icon();
    return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage decode_picture(const MapFile &map) {
    QByteArray bytes(reinterpret_cast<const char *>(map.jpeg.data()),
                     static_cast<qsizetype>(map.jpeg.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "jpeg");
    QImage image;
    // The decoder is forced to JPEG. A picture whose decoded size differs from the stored width
    // and height is refused, so a returned image always matches the header.
    if (!reader.read(&image) || image.width() != map.width || image.height() != map.height) {
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage make_base(int width, int height, const QImage &background) {
    if (width < 1 || height < 1 || width > kMaxMapSide || height > kMaxMapSide) return {};
    QImage base(width, height, QImage::Format_ARGB32_Premultiplied);
    if (base.isNull()) return {};
    base.fill(Qt::white);
    if (!background.isNull()) {
        QPainter p(&base);
        // Integer division centres the background, and the offsets go negative when it is larger.
        // For example, 800 x 600 on a 640 x 480 base is drawn at (-80, -60) and cropped evenly on
        // all sides.
        p.drawImage((width - background.width()) / 2, (height - background.height()) / 2,
                    background);
    }
    return base;
}

std::vector<std::uint8_t> encode_picture(const QImage &picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The picture is converted to RGB32 because JPEG carries no alpha. An empty vector means the
    // write failed.
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32))) return {};
    return {bytes.begin(), bytes.end()};
}

bool mark_names(const MapItem &item, const std::string &host) {
    if (item.kind != kCameraMark) return false;
    const std::u16string text = item_text(item);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))
               .compare(QString::fromStdString(host), Qt::CaseInsensitive) == 0;
}

void draw_mark(QPainter &painter, const MapItem &item, const QImage &icon, bool alarm) {
    // For an odd width the alarm half is taken from the right edge. For example, a width of 49
    // gives half 24 and an alarm source starting at x 25, so column 24 is never shown.
    const int half = icon.width() / 2;
    painter.drawImage(QPoint(drawn_coordinate(item.x1), drawn_coordinate(item.y1)), icon,
                      QRect(alarm ? icon.width() - half : 0, 0, half, icon.height()));
}

void draw_item(QPainter &painter, const MapItem &item, const QImage &icon, bool alarm) {
    // save and restore keep this item's pen, brush and font from leaking into the next item or
    // into paintEvent's overlays.
    painter.save();
    painter.setPen(item_pen(item));
    painter.setBrush(Qt::NoBrush);
    // Coordinates from a file may be anything: they are limited to a range around the largest
    // map before any arithmetic, and what lies outside the picture is clipped.
    const int x1 = drawn_coordinate(item.x1), y1 = drawn_coordinate(item.y1);
    const int x2 = drawn_coordinate(item.x2), y2 = drawn_coordinate(item.y2);
    switch (item.kind) {
        case kLine:
            painter.drawLine(x1, y1, x2, y2);
            break;
        case kRectangle:
            // Width and height come from the clamped corners, so reversed corners give negative
            // sizes, which are passed on unchanged.
            painter.drawRect(x1, y1, x2 - x1, y2 - y1);
            break;
        case kEllipse:
            painter.drawEllipse(x1, y1, x2 - x1, y2 - y1);
            break;
        case kCameraMark:
            draw_mark(painter, item, icon, alarm);
            break;
        case kText: {
            const std::u16string text = item_text(item);
            QFont font(QStringLiteral("Arial"));
            font.setPointSize(8);
            painter.setFont(font);
            // Text takes only the colour from the item, not its width or style. The clip box is 8
            // pixels per allowed character wide and 32 high, and only drawn_text_length(item) code
            // units are drawn.
            painter.setPen(QColor::fromRgba(item.colour));
            painter.drawText(QRect(x1, y1, 8 * kMaxTextLength, 32),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QString::fromUtf16(text.data(), drawn_text_length(item)));
            break;
        }
        default:
            break;  // kept in the file, not drawn
    }
    painter.restore();
}

QImage render_map(const QImage &base, const std::vector<MapItem> &items, const QImage &icon,
                  const std::function<bool(const MapItem &)> &in_alarm) {
    // Work starts from a fresh copy each call, so base is never drawn on and items never
    // accumulate across redraws.
    QImage out = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    for (const MapItem &item : items) {
        // in_alarm is called only when it is set and only for camera marks; every other item is
        // drawn with alarm false.
        draw_item(painter, item, icon, in_alarm && item.kind == kCameraMark && in_alarm(item));
    }
    return out;
}

}  // namespace camvoro::emap
