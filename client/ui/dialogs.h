#pragma once

#include <QString>
#include <deque>
#include <mutex>
#include <vector>

class QWidget;

namespace camvoro::ui {

enum class MessageButtons { Ok, OkCancel, YesNo };
enum class DialogAnswer { Ok, Cancel, Yes, No };

// Message boxes, file dialogs and the folder browser. Every call may come from any thread and
// returns when the dialog is dismissed; an empty path means the user cancelled.
class DialogService {
  public:
    virtual ~DialogService() = default;
    virtual DialogAnswer message_box(QWidget *owner, const QString &title, const QString &text,
                                     MessageButtons buttons = MessageButtons::Ok) = 0;
    virtual QString open_file(QWidget *owner, const QString &title, const QString &filter) = 0;
    virtual QString save_file(QWidget *owner, const QString &title, const QString &filter) = 0;
    virtual QString browse_folder(QWidget *owner, const QString &title) = 0;
};

// The real dialogs. Calls from other threads wait while the UI thread shows the dialog, so the
// UI thread must not be waiting for the calling thread meanwhile.
class QtDialogService : public DialogService {
  public:
    DialogAnswer message_box(QWidget *owner, const QString &title, const QString &text,
                             MessageButtons buttons) override;
    QString open_file(QWidget *owner, const QString &title, const QString &filter) override;
    QString save_file(QWidget *owner, const QString &title, const QString &filter) override;
    QString browse_folder(QWidget *owner, const QString &title) override;
};

// For tests: records what would have been shown and gives the queued answers in order; with no
// answer queued a message box is cancelled (or answered Ok when it has only Ok) and a file or
// folder dialog is cancelled.
class ScriptedDialogService : public DialogService {
  public:
    enum class Kind { MessageBox, OpenFile, SaveFile, BrowseFolder };
    struct Shown {
        Kind kind;
        QString title;
        QString text;  // message text or file filter
    };

    void queue_answer(DialogAnswer answer);
    void queue_path(const QString &path);
    std::vector<Shown> shown() const;

    DialogAnswer message_box(QWidget *owner, const QString &title, const QString &text,
                             MessageButtons buttons) override;
    QString open_file(QWidget *owner, const QString &title, const QString &filter) override;
    QString save_file(QWidget *owner, const QString &title, const QString &filter) override;
    QString browse_folder(QWidget *owner, const QString &title) override;

  private:
    QString next_path(Kind kind, const QString &title, const QString &text);

    mutable std::mutex lock_;
    std::deque<DialogAnswer> answers_;  // guarded by lock_
    std::deque<QString> paths_;         // guarded by lock_
    std::vector<Shown> shown_;          // guarded by lock_
};

}  // namespace camvoro::ui
