/*
 * Drives the main frame through a fixed list of views and saves a screenshot after each one. A
 * shared Tour holds the frame, the steps, the next index and the count of files written. run_step
 * shows a step, and a single-shot timer then grabs, saves and calls run_step again. Each step
 * therefore waits for the previous picture, and the event loop keeps running in between.
 */
#include "shell/screenshot_tour.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <memory>
#include <vector>

#include "shell/main_frame.h"

namespace camvoro::shell {

namespace {

constexpr int kStepMs = 800;  // a view gets this long to lay itself out and paint
constexpr int kSearchMs = 1500;

struct Step {
    const char *name;
    std::function<void(MainFrame &)> show;
    int wait_ms = kStepMs;
};

// A missing button is skipped, and its step still saves a picture of whatever is on screen.
void click(MainFrame &frame, const char *name) {
    if (auto *b = frame.find<QAbstractButton>(QString::fromLatin1(name))) b->click();
}

// The whole screen where the display allows it (the strip and dialogs are windows of their
// own), else the main window alone.
QPixmap grab(MainFrame &frame) {
    QDialog *w = frame.widget();
    // grabWindow(0) asks for the whole screen. A null result falls back to the dialog's own grab,
    // and with no widget the result is an empty pixmap whose save fails.
    if (QScreen *screen = w ? w->screen() : QGuiApplication::primaryScreen()) {
        QPixmap all = screen->grabWindow(0);
        if (!all.isNull()) return all;
    }
    return w ? w->grab() : QPixmap();
}

struct Tour {
    MainFrame &frame;
    QString folder;
    std::vector<Step> steps;
    std::size_t next = 0;
    int written = 0;
    std::function<void(int)> done;
};

void run_step(std::shared_ptr<Tour> tour) {
    if (tour->next >= tour->steps.size()) {
        tour->done(tour->written);
        return;
    }
    const Step &step = tour->steps[tour->next];
    step.show(tour->frame);
    // The timer is parented to the frame, so it is dropped if the frame is destroyed; the lambda
    // holds the shared_ptr, which keeps the tour alive between steps.
    QTimer::singleShot(step.wait_ms, &tour->frame, [tour] {
        const Step &shown = tour->steps[tour->next];
        // Names count from 1 with two digits; for example, step index 9 ("log") writes
        // "10-log.png".
        const QString file = QDir(tour->folder)
                                 .filePath(QStringLiteral("%1-%2.png")
                                               .arg(tour->next + 1, 2, 10, QLatin1Char('0'))
                                               .arg(QString::fromLatin1(shown.name)));
        // A failed save is not counted but does not stop the tour.
        if (grab(tour->frame).save(file)) ++tour->written;
        ++tour->next;
        run_step(tour);
    });
}

}  // namespace

void start_screenshot_tour(MainFrame &frame, const QString &folder, int settle_ms,
                           std::function<void(int written)> done) {
    QDir().mkpath(folder);
    auto tour = std::make_shared<Tour>(Tour{frame, folder, {}, 0, 0, std::move(done)});
    tour->steps = {
        {"live", [](MainFrame &f) { f.choose_tab(0); }},
        {"live-ptz-image",
         [](MainFrame &f) {
             click(f, "ytCtrlBtn");
             click(f, "syCtrlBtn");
         }},
        {"live-presets", [](MainFrame &f) { click(f, "yzdCtrlBtn"); }},
        {"playback", [](MainFrame &f) { f.choose_tab(1); }},
        {"map", [](MainFrame &f) { f.choose_tab(2); }},
        {"settings", [](MainFrame &f) { f.choose_tab(3); }},
        {"settings-records", [](MainFrame &f) { click(f, "DevRecordManage"); }},
        {"settings-users", [](MainFrame &f) { click(f, "DevUserManage"); }},
        {"settings-other", [](MainFrame &f) { click(f, "DevOtherManage"); }},
        {"log",
         [](MainFrame &f) {
             f.choose_tab(4);
             click(f, "log_seach");
         },
         kSearchMs},
        {"live-again", [](MainFrame &f) { f.choose_tab(0); }},
    };
    QTimer::singleShot(settle_ms, &frame, [tour] { run_step(tour); });
}

}  // namespace camvoro::shell
