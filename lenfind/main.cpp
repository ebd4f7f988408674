// Lenfind: finds the cameras on the LAN, changes their network settings, opens their web pages
// and upgrades their firmware.
#include <QApplication>
#include <QLocale>

#include "app_controller.h"
#include "texts.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lenfind"));
    lenfind::install_translation(QLocale::system());
    lenfind::AppController controller;
    controller.mainWindow().show();
    controller.applicationDidFinishLaunching();
    const int code = app.exec();
    controller.applicationWillTerminate();
    return code;
}
