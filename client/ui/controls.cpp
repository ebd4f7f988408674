/*
 * These helpers give any widget one interface for its text, user data, tag, selection and picture.
 * Each one tries qobject_cast against a fixed list of widget classes and falls back to the window
 * title. User data and tag are kept as dynamic properties on the widget. markup_to_html turns a
 * small brace markup into HTML, which set_markup puts on a label as rich text.
 */
#include "ui/controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTextEdit>

#include "ui/skin.h"

namespace camvoro::ui {

namespace {
constexpr char kUserData[] = "userdata";
constexpr char kTag[] = "tag";
}  // namespace

QString text(const QWidget *c) {
    if (!c) return {};
    if (auto *w = qobject_cast<const QLabel *>(c)) return w->text();
    if (auto *w = qobject_cast<const QAbstractButton *>(c)) return w->text();
    if (auto *w = qobject_cast<const QLineEdit *>(c)) return w->text();
    if (auto *w = qobject_cast<const QPlainTextEdit *>(c)) return w->toPlainText();
    if (auto *w = qobject_cast<const QTextEdit *>(c)) return w->toPlainText();
    if (auto *w = qobject_cast<const QComboBox *>(c)) return w->currentText();
    if (auto *w = qobject_cast<const QGroupBox *>(c)) return w->title();
    // Any other widget, or a widget none of these casts match, uses its window title.
    return c->windowTitle();
}

void set_text(QWidget *c, const QString &t) {
    if (!c) return;
    if (auto *w = qobject_cast<QLabel *>(c)) {
        w->setText(t);
    } else if (auto *b = qobject_cast<QAbstractButton *>(c)) {
        b->setText(t);
    } else if (auto *e = qobject_cast<QLineEdit *>(c)) {
        e->setText(t);
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(c)) {
        p->setPlainText(t);
    } else if (auto *x = qobject_cast<QTextEdit *>(c)) {
        x->setPlainText(t);
    } else if (auto *combo = qobject_cast<QComboBox *>(c)) {
        if (combo->isEditable()) {
            combo->setEditText(t);
        } else {
            // findText returns -1 when no item has this text, and index -1 clears the selection.
            combo->setCurrentIndex(combo->findText(t));
        }
    } else if (auto *g = qobject_cast<QGroupBox *>(c)) {
        g->setTitle(t);
    } else {
        c->setWindowTitle(t);
    }
}

QString user_data(const QWidget *c) {
    // A widget that never got user data reads as empty text; tag likewise reads 0 when unset.
    return c ? c->property(kUserData).toString() : QString();
}

void set_user_data(QWidget *c, const QString &data) {
    if (c) c->setProperty(kUserData, data);
}

std::int64_t tag(const QWidget *c) {
    return c ? c->property(kTag).toLongLong() : 0;
}

void set_tag(QWidget *c, std::int64_t t) {
    if (c) c->setProperty(kTag, static_cast<qlonglong>(t));
}

bool is_selected(const QAbstractButton *option) {
    return option && option->isChecked();
}

void set_selected(QAbstractButton *option, bool selected, bool notify) {
    if (!option) return;
    // A blocker on nullptr blocks nothing, so with notify the toggled signals go through.
    // Otherwise they stay blocked until the function returns.
    const QSignalBlocker blocker(notify ? nullptr : option);
    // Making the button checkable lets setChecked take effect even on a plain push button.
    option->setCheckable(true);
    // An exclusive option refuses to be cleared by hand; clearing it by code must work.
    const bool exclusive = option->autoExclusive();
    if (!selected) option->setAutoExclusive(false);
    option->setChecked(selected);
    option->setAutoExclusive(exclusive);
}

void select_item(QComboBox *combo, int index, bool notify) {
    if (!combo) return;
    const QSignalBlocker blocker(notify ? nullptr : combo);
    combo->setCurrentIndex(index);
}

bool set_image(QWidget *c, const QString &attribute) {
    const QImage image = load_image_attribute(attribute);
    // The result is false for an image that fails to load, a null widget, or a widget that is
    // neither a label nor a button.
    if (image.isNull() || !c) return false;
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (auto *label = qobject_cast<QLabel *>(c)) {
        label->setPixmap(pixmap);
    } else if (auto *button = qobject_cast<QAbstractButton *>(c)) {
        button->setIcon(pixmap);
        // Setting the icon size to the pixmap's size shows the picture at its own size.
        button->setIconSize(pixmap.size());
    } else {
        return false;
    }
    return true;
}

QString markup_to_html(const QString &markup) {
    // Recognised tags are {b}, {/b}, {i}, {/i}, {u}, {/u}, {n}, {/c} and {c #RRGGBB}; any other
    // brace text stays as text and is escaped.
    static const QRegularExpression tag(
        QStringLiteral(R"(\{(b|/b|i|/i|u|/u|n|/c|c\s+#([0-9A-Fa-f]{6}))\})"));
    QString html;
    qsizetype at = 0;
    for (auto it = tag.globalMatch(markup); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The text between tags is escaped, so a '<' in it shows as a '<' character and never
        // becomes a tag.
        html += markup.mid(at, m.capturedStart() - at).toHtmlEscaped();
        const QString t = m.captured(1);
        if (t == QLatin1String("n")) {
            html += QStringLiteral("<br/>");
        } else if (t == QLatin1String("/c")) {
            html += QStringLiteral("</span>");
        } else if (t.startsWith(QLatin1Char('c'))) {
            html += QStringLiteral("<span style=\"color:#%1\">").arg(m.captured(2));
        } else {
            // b, i, u and their closing forms map straight to tags: "{b}A&B{/b}{n}" becomes
            // "<b>A&amp;B</b><br/>".
            html += QLatin1Char('<') + t + QLatin1Char('>');
        }
        at = m.capturedEnd();
    }
    html += markup.mid(at).toHtmlEscaped();
    return html;
}

void set_markup(QLabel *label, const QString &markup) {
    if (!label) return;
    // Setting rich text explicitly makes the label render the HTML instead of guessing the format
    // from the text.
    label->setTextFormat(Qt::RichText);
    label->setText(markup_to_html(markup));
}

}  // namespace camvoro::ui
