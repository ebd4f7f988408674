/*
 * Maps skin file names to resource paths and turns image attribute texts into pictures:
 * parse_image_attribute reads quoted key='value' pairs, and load_image_attribute loads the named
 * file and crops it to the parsed source rectangle.
 */
#include "ui/skin.h"

#include <QRegularExpression>

namespace camvoro::ui {

QString skin_path(const QString &name) {
    return QLatin1String(kSkinPrefix) + name;
}

QImage skin_image(const QString &name) {
    return QImage(skin_path(name));
}

ImageAttribute parse_image_attribute(const QString &text) {
    ImageAttribute out;
    // Matches key='value' pairs anywhere in the text; keys other than file and source are ignored,
    // and a later file or valid source overrides an earlier one.
    static const QRegularExpression pair(QStringLiteral(R"((\w+)\s*=\s*'([^']*)')"));
    bool any = false;
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        any = true;
        if (m.captured(1) == QLatin1String("file")) {
            out.file = m.captured(2);
        } else if (m.captured(1) == QLatin1String("source")) {
            const QStringList v = m.captured(2).split(QLatin1Char(','));
            // The four numbers are left, top, right, bottom edges turned into width and height:
            // '86,0,129,41' becomes QRect(86, 0, 43, 41). A wrong count, a non-number or an empty
            // extent leaves source null, meaning the whole image.
            if (v.size() == 4) {
                bool ok[4] = {};
                const int l = v[0].trimmed().toInt(&ok[0]);
                const int t = v[1].trimmed().toInt(&ok[1]);
                const int r = v[2].trimmed().toInt(&ok[2]);
                const int b = v[3].trimmed().toInt(&ok[3]);
                if (ok[0] && ok[1] && ok[2] && ok[3] && r > l && b > t) {
                    out.source = QRect(l, t, r - l, b - t);
                }
            }
        }
    }
    // A bare file name is an attribute too.
    if (!any) out.file = text.trimmed();
    return out;
}

QImage load_image_attribute(const QString &text) {
    const ImageAttribute a = parse_image_attribute(text);
    if (a.file.isEmpty()) return {};
    const QImage image = skin_image(a.file);
    if (image.isNull() || a.source.isNull()) return image;
    // Intersecting with the image bounds keeps a source that overruns the picture from copying
    // beyond its edges.
    return image.copy(a.source.intersected(image.rect()));
}

}  // namespace camvoro::ui
