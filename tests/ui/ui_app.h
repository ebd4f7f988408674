#pragma once

#include <QApplication>
#include <cstdlib>

namespace camvoro::ui::testing {

// One QApplication on the offscreen platform for the whole test program.
inline void ensure_app() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    }
}

}  // namespace camvoro::ui::testing
