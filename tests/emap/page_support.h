// Driving the map page under Qt offscreen: mouse and key events sent to the view as a user's
// would arrive, and a page over a white map.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QStringList>
#include <memory>

#include "emap/map_page.h"
#include "emap/map_view.h"
#include "ui/dialogs.h"

namespace camvoro::emap::testing {

// Builds one mouse event at the widget-local point p, with its global position mapped from the
// widget. A release carries no held buttons and a move carries no triggering button, so a press,
// moves and a release read as a real drag with the button held between them.
inline void mouse(QWidget *w, QEvent::Type type, QPoint p,
                  Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void click_at(QWidget *w, QPoint p) {
    mouse(w, QEvent::MouseButtonPress, p);
    mouse(w, QEvent::MouseButtonRelease, p);
}

// Sends one move at the midpoint before the move to the end, so the view sees at least two moves.
// For example, a drag from (0,0) to (10,20) moves through (5,10) and then (10,20).
inline void drag(QWidget *w, QPoint from, QPoint to) {
    mouse(w, QEvent::MouseButtonPress, from);
    mouse(w, QEvent::MouseMove, (from + to) / 2);
    mouse(w, QEvent::MouseMove, to);
    mouse(w, QEvent::MouseButtonRelease, to);
}

inline void key(QWidget *w, int k, Qt::KeyboardModifiers m = Qt::NoModifier,
                const QString &text = {}) {
    QKeyEvent e(QEvent::KeyPress, k, m, text);
    QApplication::sendEvent(w, &e);
}

inline void type_text(QWidget *w, const QString &text) {
    for (const QChar c : text)
        key(w, c.unicode() < 128 ? c.toUpper().unicode() : 0, {}, QString(c));
}

// A page with its messages kept.
struct PageUnderTest {
    // page is declared after dialogs and messages, so both are constructed before the page's
    // constructor receives them. Reordering the fields would hand the page a dialog service and a
    // message list that do not exist yet.
    explicit PageUnderTest(CameraSource cameras = {})
        : page(
              dialogs, [this](const QString &t) { messages << t; }, std::move(cameras)) {}
    // Fails either when create() fails or when make_map leaves no view.
    bool build() {
        if (!page.create()) return false;
        page.make_map(1, 1, {});  // builds the view before the first notification
        return page.view() != nullptr;
    }
    CDDrawMapDlg *view() { return page.view(); }
    void press(const char *button) {
        auto *b = page.find<QAbstractButton>(QString::fromLatin1(button));
        // A missing button fails the test and returns from press without clicking anything.
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }

    ui::ScriptedDialogService dialogs;
    QStringList messages;
    CMyMapVerticalLayoutUI page;
};

}  // namespace camvoro::emap::testing
