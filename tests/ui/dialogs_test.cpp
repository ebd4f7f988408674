/*
 * Tests the two dialog services: the scripted one that tests use in place of real dialogs, and the
 * Qt one when it is called from a thread other than the UI thread. The scripted test checks what
 * each kind of call returns once its queue is empty. The Qt test lets a worker wait on a real
 * message box while the UI event loop polls for the box and presses OK.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <thread>

#include "ui_app.h"

namespace camvoro::ui {
namespace {

using Kind = ScriptedDialogService::Kind;

TEST(ScriptedDialogs, RecordsWhatWouldBeShownAndGivesQueuedAnswers) {
    ScriptedDialogService d;
    // Each queued value answers one call. Later calls get No for a YesNo box, Ok for an Ok box,
    // and an empty string from the file and folder dialogs.
    d.queue_answer(DialogAnswer::Yes);
    d.queue_path("/tmp/a.map");
    EXPECT_EQ(d.message_box(nullptr, "t", "delete?", MessageButtons::YesNo), DialogAnswer::Yes);
    EXPECT_EQ(d.message_box(nullptr, "t", "again?", MessageButtons::YesNo), DialogAnswer::No);
    EXPECT_EQ(d.message_box(nullptr, "", "Select err!", MessageButtons::Ok), DialogAnswer::Ok);
    EXPECT_EQ(d.open_file(nullptr, "open file (.map)", "file map(*.map)"), "/tmp/a.map");
    EXPECT_EQ(d.save_file(nullptr, "open file (.txt)", "open file (.txt)"), "");
    EXPECT_EQ(d.browse_folder(nullptr, "Please choose the path"), "");
    // Every call is recorded, including those answered without a queued value, so there are six
    // entries; for file dialogs the text field holds the filter.
    const auto shown = d.shown();
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].kind, Kind::MessageBox);
    EXPECT_EQ(shown[0].text, "delete?");
    EXPECT_EQ(shown[3].kind, Kind::OpenFile);
    EXPECT_EQ(shown[3].text, "file map(*.map)");
    EXPECT_EQ(shown[4].kind, Kind::SaveFile);
    EXPECT_EQ(shown[5].kind, Kind::BrowseFolder);
    EXPECT_EQ(shown[5].title, "Please choose the path");
}

TEST(QtDialogs, MessageBoxFromAWorkerThreadIsShownOnTheUiThread) {
    testing::ensure_app();
    QtDialogService dialogs;
    DialogAnswer answer = DialogAnswer::Cancel;
    QThread *shown_on = nullptr;
    std::atomic<bool> done{false};
    // The worker blocks inside message_box until the box is answered, so the main thread has to
    // keep running the event loop.
    std::thread worker([&] {
        answer = dialogs.message_box(nullptr, "Camvoro", "Execute err!", MessageButtons::Ok);
        done = true;
    });
    // Press OK on the box once it is up.
    QEventLoop loop;
    QTimer poll;
    // Every 5 ms on the UI thread, look for the box among the modal widgets and note the thread it
    // belongs to, which shows where it was created.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown_on = box->thread();
            EXPECT_EQ(box->text(), "Execute err!");
            box->button(QMessageBox::Ok)->click();
        }
        // Quit only after the worker's call has returned, not merely after clicking.
        if (done) loop.quit();
    });
    poll.start(5);
    // The 10 s limit stops the test from hanging when no box ever appears.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(answer, DialogAnswer::Ok);
    EXPECT_EQ(shown_on, QApplication::instance()->thread());
}

}  // namespace
}  // namespace camvoro::ui
