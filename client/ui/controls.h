#pragma once

// What windows do with their controls beyond plain Qt calls (show, enable, progress values and
// tab selection are QWidget, QProgressBar and QStackedWidget calls as they are).

#include <QString>
#include <cstdint>

class QAbstractButton;
class QComboBox;
class QLabel;
class QWidget;

namespace camvoro::ui {

// The text a control shows: label, button, edit, combo, group box, or window title.
QString text(const QWidget *control);
void set_text(QWidget *control, const QString &text);

// Per-control user data text and numeric tag (empty and 0 until set; a skin file may set them
// as the dynamic properties "userdata" and "tag").
QString user_data(const QWidget *control);
void set_user_data(QWidget *control, const QString &data);
std::int64_t tag(const QWidget *control);
void set_tag(QWidget *control, std::int64_t tag);

// Options: the selected state, with or without the "selectchanged" notification.
bool is_selected(const QAbstractButton *option);
void set_selected(QAbstractButton *option, bool selected, bool notify = true);

// Combos: select an entry, with or without the "itemselect" notification.
void select_item(QComboBox *combo, int index, bool notify = true);

// Sets the picture of a label or button from an image attribute text
// ("file='x.png' source='0,0,40,20'"). False when the image is missing.
bool set_image(QWidget *control, const QString &attribute);

// Labels with simple mark-up: {b}..{/b}, {i}..{/i}, {u}..{/u}, {c #RRGGBB}..{/c} and {n} for a
// line break; all other text is shown as it stands.
QString markup_to_html(const QString &markup);
void set_markup(QLabel *label, const QString &markup);

}  // namespace camvoro::ui
