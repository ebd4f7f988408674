/*
 * Builds the upgrade and backup page as a grid of path labels, Browse and action buttons and a
 * hidden busy bar, and sends every button to click by its object name. Browse buttons fill a path
 * through the file chooser; action buttons call start, which keeps one Running slot per operation
 * holding its request and a Context numbered by a page-wide serial. The request's thread calls
 * on_result, which builds the strip message and queues done onto the UI thread. done shows the
 * message only if the slot still holds that serial, so emptying a slot in assign or a restart
 * silences its request.
 */
#include "update_backup_ui.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>

#include "shell/strip_notifier.h"
#include "upgrade_backup.h"

namespace camvoro::config {

FCupdateandbkup::FCupdateandbkup(shell::StripNotifier &strip, QWidget *parent, HttpLimits limits)
    : QWidget(parent), strip_(strip), limits_(limits) {
    setObjectName(QStringLiteral("FCupdateandbkup"));
    // The default chooser opens a modal save or open dialog with the page as parent;
    // set_file_chooser replaces it.
    choose_file_ = [this](const QString &title, bool save) {
        return save ? QFileDialog::getSaveFileName(this, title)
                    : QFileDialog::getOpenFileName(this, title);
    };
    auto *grid = new QGridLayout(this);
    auto label = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setMinimumWidth(260);
        return l;
    };
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        const QString n = QString::fromLatin1(name);
        b->setObjectName(n);
        // Binding clicked to click with the object name makes a real click and a call of click
        // with the same name do the same thing.
        connect(b, &QPushButton::clicked, this, [this, n] { click(n); });
        return b;
    };
    update_dev_ = label("update_dev");
    update_ui_ = label("update_UI");
    restore_dev_ = label("restore_dev");
    backup_label_ = label("backup_path");
    // row advances after the last widget of each line, so the four file lines take rows 0 to 3,
    // the busy bar row 4, and the empty row 5 takes the stretch.
    int row = 0;
    grid->addWidget(new QLabel(tr("System firmware"), this), row, 0);
    grid->addWidget(update_dev_, row, 1);
    grid->addWidget(button("scan_dieve", tr("Browse")), row, 2);
    grid->addWidget(button("submit_device", tr("Upgrade")), row++, 3);
    grid->addWidget(new QLabel(tr("Web UI"), this), row, 0);
    grid->addWidget(update_ui_, row, 1);
    grid->addWidget(button("scan_dieve_ui", tr("Browse")), row, 2);
    grid->addWidget(button("submit_dieve_ui", tr("Upgrade")), row++, 3);
    grid->addWidget(new QLabel(tr("Restore parameters"), this), row, 0);
    grid->addWidget(restore_dev_, row, 1);
    grid->addWidget(button("san_restore", tr("Browse")), row, 2);
    grid->addWidget(button("submit_restore", tr("Restore")), row++, 3);
    grid->addWidget(new QLabel(tr("Back up parameters"), this), row, 0);
    grid->addWidget(backup_label_, row, 1);
    // The backup line has no Browse button: its save path is asked for when Back up is clicked.
    grid->addWidget(button("submit_backup", tr("Back up")), row++, 3);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("update_progress"));
    progress_->setRange(0, 0);  // the camera tells nothing of its progress: a busy bar
    progress_->setVisible(false);
    grid->addWidget(progress_, row++, 0, 1, 4);
    grid->setRowStretch(row, 1);
}

FCupdateandbkup::~FCupdateandbkup() {
    for (Running &r : running_) r = Running();
}

void FCupdateandbkup::assign(const CameraAccount &account, uint64_t camera) {
    for (Running &r : running_) r = Running();  // the previous camera's results are dropped
    account_ = account;
    camera_ = camera;
    // With every slot emptied, this hides the busy bar.
    update_busy();
}

bool FCupdateandbkup::busy() const {
    for (const Running &r : running_)
        if (r.request) return true;
    return false;
}

// Looks the label up by object name (update_dev, update_UI, restore_dev, backup_path); an unknown
// name gives an empty text.
QString FCupdateandbkup::path_label(const QString &name) const {
    auto *l = findChild<QLabel *>(name);
    return l ? l->text() : QString();
}

// With no chooser set the path becomes empty, which counts as cancelled. A chosen save path gets
// ".bin" unless it already ends in it: "cfg" becomes "cfg.bin", "cfg.BIN" stays. The label always
// shows the result, so a cancel clears the earlier choice.
void FCupdateandbkup::choose(QLabel *label, QString *path, bool save) {
    *path = choose_file_ ? choose_file_(QStringLiteral("open file (.bin)"), save) : QString();
    if (save && !path->isEmpty())
        *path = QString::fromStdString(config::backup_path(path->toStdString()));
    label->setText(*path);
}

void FCupdateandbkup::click(const QString &button) {
    if (button == QLatin1String("scan_dieve")) {
        choose(update_dev_, &firmware_path_, false);
    } else if (button == QLatin1String("scan_dieve_ui")) {
        choose(update_ui_, &web_ui_path_, false);
    } else if (button == QLatin1String("san_restore")) {
        choose(restore_dev_, &restore_path_, false);
    } else if (button == QLatin1String("submit_device")) {
        start(firmware);
    } else if (button == QLatin1String("submit_dieve_ui")) {
        start(web_ui);
    } else if (button == QLatin1String("submit_restore")) {
        start(restore);
    } else if (button == QLatin1String("submit_backup")) {
        // Checked before the chooser so no save dialog opens without a camera; start checks again
        // for the other operations.
        if (camera_ == 0) {
            strip_.notify_strip(QStringLiteral("Select device first ! !"));
            return;
        }
        choose(backup_label_, &backup_path_, true);
        // A cancelled save dialog starts nothing.
        if (!backup_path_.isEmpty()) start(backup);
    }
}

void FCupdateandbkup::start(Operation operation) {
    Running &slot = running_[operation];
    if (slot.request) {
        // The previous request of this operation gets a moment to end, then it is abandoned.
        slot.request->wait(std::chrono::milliseconds(500));
        slot = Running();
    }
    // This check comes after the abandon, so starting with no camera still ends the earlier
    // request of this operation; the backup and the uploads use different texts.
    if (camera_ == 0) {
        strip_.notify_strip(operation == backup ? QStringLiteral("Select device first ! !")
                                                : QStringLiteral("Select device first !"));
        return;
    }
    // kinds and paths are indexed by Operation, whose first three values are firmware, web_ui and
    // restore; backup never indexes them.
    static const UploadKind kinds[] = {UploadKind::firmware, UploadKind::web_ui,
                                       UploadKind::parameters};
    const QString paths[] = {firmware_path_, web_ui_path_, restore_path_};
    auto context = std::make_unique<Context>();
    context->self = this;
    context->operation = operation;
    context->camera = camera_;
    // serial_ grows with every start, so a restarted operation's new context never matches the
    // serial of an older result.
    context->serial = ++serial_;
    std::string query = "/backup_params.cgi?";
    const char *method = "GET";
    std::string file;
    if (operation != backup) {
        query = upload_cgi(kinds[operation]);
        method = "POST";
        file = paths[operation].toStdString();
        // Without a file the request fails before anything is sent.
        if (file.empty())
            strip_.notify_strip(QString::fromLatin1(empty_path_message(kinds[operation])));
    } else {
        // The backup's path travels in the context, so on_result never reads backup_path_ from the
        // request's thread and a later choice cannot move this backup.
        context->path = backup_path_.toStdString();
    }
    const std::string credentials = account_.user + ":" + account_.password;
    // raw is taken before the move; the slot owns the context from here while the request keeps
    // its address as user data.
    Context *raw = context.get();
    slot.context = std::move(context);
    // Uploads send the chosen file by POST; the backup is a GET with no file.
    slot.request = http_request(query, credentials.c_str(), account_.host, account_.port, method,
                                operation == backup ? nullptr : file.c_str(),
                                &FCupdateandbkup::on_result, raw, limits_);
    if (!slot.request) slot = Running();  // failed before it started (code 6 or 7): nothing to say
    update_busy();
}

void FCupdateandbkup::on_result(int code, const char *body, size_t length, void *context) {
    auto *ctx = static_cast<Context *>(context);
    // A body is passed on only for codes 1 to 4; for any other code both result functions get null
    // and give a net or command error message, or nothing.
    const char *text = code >= 1 && code <= 4 ? body : nullptr;
    // A backup is written here, on the request's thread, before the page hears of it.
    const StripMessage m = ctx->operation == backup
                               ? backup_result(code, text, text ? length : 0, ctx->path)
                               : upload_result(code, code == HTTP_RES_TEXT ? text : nullptr);
    // Everything done needs is copied out of the context before queuing, so the lambda holds
    // nothing the slot owns.
    FCupdateandbkup *self = ctx->self;
    const Operation operation = ctx->operation;
    const uint64_t serial = ctx->serial;
    const QString first = QString::fromStdString(m.first);
    const QString second = QString::fromStdString(m.second);
    // The page abandons its requests before it goes, so it is alive here; a queued call whose
    // page has gone meanwhile is dropped by Qt.
    QMetaObject::invokeMethod(
        self,
        [self, operation, serial, first, second] { self->done(operation, serial, first, second); },
        Qt::QueuedConnection);
}

void FCupdateandbkup::done(Operation operation, uint64_t serial, const QString &first,
                           const QString &second) {
    // Only the request in the slot may speak: one that was abandoned (started again, or of a
    // camera no longer assigned) says nothing, even when its result was already on its way.
    Running &slot = running_[operation];
    // A missing context means the slot was already emptied by assign, a restart or a failed start.
    if (!slot.context || slot.context->serial != serial) return;
    slot = Running();  // it has ended: this joins its worker
    update_busy();
    // An empty first line means the code had nothing to show; finished is emitted either way.
    if (!first.isEmpty()) strip_.notify_strip(first, second);
    emit finished(operation);
}

void FCupdateandbkup::update_busy() {
    // Hidden once all four slots are empty.
    progress_->setVisible(busy());
}

}  // namespace camvoro::config
