/*
 * Keeps the whole look in one Qt style sheet literal and returns it as a QString for the caller to
 * apply. Type selectors reach every widget under the widget the sheet is set on. The #name
 * selectors style only widgets whose objectName matches. The last rule is more specific, so it
 * narrows the padding of buttons inside screen_bar_host and rightPanel.
 */
#include "shell/app_style.h"

namespace camvoro::shell {

namespace {

// One calm look for every window: dark neutral panels, light text, one blue accent.
const char kStyle[] = R"(
QWidget { background: #1e2227; color: #e6e6e6; font-size: 10pt; }
QDialog, QWidget#Dazov { background: #1e2227; }
QWidget#title_host { background: #16191d; border-bottom: 1px solid #2f353d; }
QLabel#app_title { color: #3d8fd1; font-size: 13pt; font-weight: bold; padding: 0 12px; }
QWidget#leftSSSS, QWidget#rightPanel, QWidget#screen_bar_host { background: #2a2f36; }
QPushButton { background: #2a2f36; border: 1px solid #3a4049; border-radius: 4px; padding: 4px 10px; }
QPushButton:hover { border-color: #3d8fd1; }
QPushButton:checked { background: #3d8fd1; border-color: #3d8fd1; color: #ffffff; }
QPushButton:disabled { color: #6b737d; }
QLineEdit, QComboBox, QListWidget, QTreeWidget, QTableView, QTextEdit {
  background: #2a2f36; border: 1px solid #3a4049; border-radius: 3px; padding: 3px; }
QHeaderView::section { background: #2f353d; color: #cfd3d8; border: none; padding: 3px; }
QLabel#status_time { color: #aab1b9; padding: 2px 8px; background: #16191d; }
QSlider::groove:horizontal { height: 4px; background: #3a4049; }
QSlider::handle:horizontal { background: #3d8fd1; width: 12px; margin: -5px 0; border-radius: 6px; }
QCheckBox { spacing: 6px; background: transparent; }
QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #9aa3ad; border-radius: 3px;
  background: #1e2227; }
QCheckBox::indicator:hover { border-color: #3d8fd1; }
QCheckBox::indicator:checked { background: #3d8fd1; border-color: #e6e6e6; }
QCheckBox::indicator:disabled { border-color: #4a515b; }
QWidget#screen_bar_host QPushButton, QWidget#rightPanel QPushButton { padding: 3px 5px; }
)";

}  // namespace

// Builds a new QString from the UTF-8 literal on every call; nothing is cached, so each caller
// gets its own copy.
QString app_style_sheet() {
    return QString::fromUtf8(kStyle);
}

}  // namespace camvoro::shell
