#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace camvoro::ui {

// Where layouts and images of the skin live in the resource.
inline constexpr char kSkinPrefix[] = ":/skin/";

// Resource path of a skin file by its name ("UIMain.xml", "332.bmp").
QString skin_path(const QString &name);

// An image of the skin by name; a null image when there is none.
QImage skin_image(const QString &name);

// An image attribute text such as "file='default.png' source='86,0,129,41'": the file and the
// part of it to show (null rectangle: the whole image).
struct ImageAttribute {
    QString file;
    QRect source;
};
ImageAttribute parse_image_attribute(const QString &text);

// The picture an image attribute names; null when the file is missing.
QImage load_image_attribute(const QString &text);

}  // namespace camvoro::ui
