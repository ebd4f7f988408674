/*
 * Implements the dialog service twice: QtDialogService shows real Qt dialogs and blocks the caller
 * until they close, and ScriptedDialogService replays answers and paths queued by a test while
 * logging every dialog that would have appeared. Real dialogs go through on_ui_thread, which runs
 * them on the application's thread wherever the call came from. Both map their results onto
 * DialogAnswer. The scripted service guards its two queues and its log with one mutex, so a test
 * may queue and inspect from any thread.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

namespace camvoro::ui {

namespace {

// Runs `show` on the UI thread and returns its result.
template <class R, class F>
R on_ui_thread(F show) {
    // With no application object, or when already on its thread, the dialog runs directly;
    // otherwise a blocking queued call runs it in the application's event loop and the caller
    // waits there.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return show();
    // Captured by reference below; this is sound because BlockingQueuedConnection returns only
    // after the lambda has written it.
    R result{};
    QMetaObject::invokeMethod(
        app, [&] { result = show(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace

DialogAnswer QtDialogService::message_box(QWidget *owner, const QString &title, const QString &text,
                                          MessageButtons buttons) {
    // QPointer becomes null if the owner is destroyed before the queued lambda runs, so the box
    // then opens without a parent instead of with a dangling one.
    QPointer<QWidget> parent(owner);
    return on_ui_thread<DialogAnswer>([&] {
        // Ok is the starting set, so MessageButtons::Ok maps to a single OK button.
        QMessageBox::StandardButtons set = QMessageBox::Ok;
        if (buttons == MessageButtons::OkCancel) set = QMessageBox::Ok | QMessageBox::Cancel;
        if (buttons == MessageButtons::YesNo) set = QMessageBox::Yes | QMessageBox::No;
        QMessageBox box(QMessageBox::NoIcon, title, text, set, parent.data());
        switch (box.exec()) {
            case QMessageBox::Ok:
                return DialogAnswer::Ok;
            case QMessageBox::Yes:
                return DialogAnswer::Yes;
            case QMessageBox::No:
                return DialogAnswer::No;
            // Escape, closing the box or any unmapped button lands here: Yes/No boxes read it as
            // No, all others as Cancel.
            default:
                return buttons == MessageButtons::YesNo ? DialogAnswer::No : DialogAnswer::Cancel;
        }
    });
}

QString QtDialogService::open_file(QWidget *owner, const QString &title, const QString &filter) {
    QPointer<QWidget> parent(owner);
    // Qt returns an empty string when the user cancels, which is the service's cancel value.
    return on_ui_thread<QString>(
        [&] { return QFileDialog::getOpenFileName(parent.data(), title, QString(), filter); });
}

QString QtDialogService::save_file(QWidget *owner, const QString &title, const QString &filter) {
    QPointer<QWidget> parent(owner);
    return on_ui_thread<QString>(
        [&] { return QFileDialog::getSaveFileName(parent.data(), title, QString(), filter); });
}

QString QtDialogService::browse_folder(QWidget *owner, const QString &title) {
    QPointer<QWidget> parent(owner);
    return on_ui_thread<QString>(
        [&] { return QFileDialog::getExistingDirectory(parent.data(), title); });
}

// Answers are consumed first in, first out by message_box.
void ScriptedDialogService::queue_answer(DialogAnswer answer) {
    std::lock_guard lock(lock_);
    answers_.push_back(answer);
}

void ScriptedDialogService::queue_path(const QString &path) {
    std::lock_guard lock(lock_);
    paths_.push_back(path);
}

std::vector<ScriptedDialogService::Shown> ScriptedDialogService::shown() const {
    std::lock_guard lock(lock_);
    return shown_;
}

DialogAnswer ScriptedDialogService::message_box(QWidget *, const QString &title,
                                                const QString &text, MessageButtons buttons) {
    std::lock_guard lock(lock_);
    // The call is logged under the same lock that takes the answer, so shown() and the consumed
    // answers stay in step.
    shown_.push_back({Kind::MessageBox, title, text});
    if (answers_.empty()) {
        return buttons == MessageButtons::Ok      ? DialogAnswer::Ok
               : buttons == MessageButtons::YesNo ? DialogAnswer::No
                                                  : DialogAnswer::Cancel;
    }
    const DialogAnswer a = answers_.front();
    answers_.pop_front();
    return a;
}

// One queue of paths serves all three file and folder dialogs, so a test queues paths in the order
// the code opens the dialogs, whatever their kind.
QString ScriptedDialogService::next_path(Kind kind, const QString &title, const QString &text) {
    std::lock_guard lock(lock_);
    shown_.push_back({kind, title, text});
    if (paths_.empty()) return {};
    QString p = paths_.front();
    paths_.pop_front();
    return p;
}

QString ScriptedDialogService::open_file(QWidget *, const QString &title, const QString &filter) {
    return next_path(Kind::OpenFile, title, filter);
}

QString ScriptedDialogService::save_file(QWidget *, const QString &title, const QString &filter) {
    return next_path(Kind::SaveFile, title, filter);
}

QString ScriptedDialogService::browse_folder(QWidget *, const QString &title) {
    // Folder browsing has no filter, so its log entry has empty text.
    return next_path(Kind::BrowseFolder, title, {});
}

}  // namespace camvoro::ui
