/*
 * Settings page for the log and picture folders. On its first "windowinit" it fills the two path
 * fields from the path table and runs the old-log archive, which happens only once per process
 * across all pages. The folder buttons open a folder browser, write the choice through an SQL
 * update and then show it. A picture-folder choice is also passed to the picture_path_changed
 * callback.
 */
#include "shell/other_settings.h"

#include <QComboBox>
#include <QPushButton>
#include <atomic>
#include <ctime>

#include "shell/event_log_files.h"
#include "shell/strip_notifier.h"
#include "store/cpdata.h"
#include "store/sql_text.h"
#include "store/statements.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace camvoro::shell {
namespace {
// The archive runs once per run of the program, whichever page starts first.
std::atomic<bool> g_archived{false};
}  // namespace

COtherMa::COtherMa(store::CPData &data, ui::DialogService &dialogs, StripNotifier &strip,
                   PicturePathChanged picture_path_changed, QWidget *parent)
    : ui::Window(QStringLiteral("OtherMa.xml"), parent),
      data_(data),
      dialogs_(dialogs),
      strip_(strip),
      picture_path_changed_(std::move(picture_path_changed)) {}

void COtherMa::notify(const ui::Notification &n) {
    if (n.type == QLatin1String("windowinit")) {
        init();
    } else if (n.type == QLatin1String("click")) {
        if (n.name == QLatin1String("other_path")) choose_log_folder();
        if (n.name == QLatin1String("pic_path")) choose_picture_folder();
    }
}

void COtherMa::init() {
    // Repeated "windowinit" notifications do nothing after the first.
    if (initialised_) return;
    initialised_ = true;
    // Turning autoDefault off keeps Enter in a dialog from pressing one of these buttons.
    for (QPushButton *b : widget()->findChildren<QPushButton *>()) b->setAutoDefault(false);
    read_paths();
    archive_once();
}

void COtherMa::read_paths() {
    store::CRowSet rows;
    // With a failed select or no row, the fields keep their layout text.
    if (!data_.Select(rows, store::sql::kPathSelectAll) || rows.is_eof()) return;
    ui::set_text(find("log_savepath"), QString::fromStdString(rows.get_text("autologpath")));
    ui::set_text(find("pic_savepath"), QString::fromStdString(rows.get_text("picturepath")));
}

std::time_t COtherMa::history_seconds() const {
    const auto *combo = find<QComboBox>("log_savetime");
    const int entry = combo ? combo->currentIndex() : 0;
    // Indexes outside 0 to 2, such as the -1 of a combo with no current entry, fall back to entry
    // 0.
    return kHistorySeconds[entry >= 0 && entry < 3 ? entry : 0];
}

bool COtherMa::archive_once() {
    // exchange returns the old flag, so only the first caller in the process goes on; every later
    // call returns false.
    if (g_archived.exchange(true)) return false;
    std::string folder;
    {
        store::CRowSet rows;
        if (data_.Select(rows, store::sql::kPathSelectAll) && !rows.is_eof()) {
            folder = rows.get_text("autologpath");
        }
    }
    // With no path row the folder stays empty and is still passed on; the age limit comes from
    // "log_savetime".
    const ArchiveResult result = archive_old_log(data_, folder, history_seconds(), std::time(nullptr));
    // A file failure is only reported on the strip; the method still returns true.
    if (result.file != FileResult::Ok) strip_.notify_strip(QLatin1String(kArchiveOpenFailed));
    return true;
}

void COtherMa::choose_log_folder() {
    const QString folder = dialogs_.browse_folder(widget(), QLatin1String(kChoosePathTitle));
    if (folder.isEmpty()) return;
    // The folder text is quoted before being formatted into the statement; on a failed write the
    // field keeps its old text.
    if (!data_.Execute(store::sql_format(store::sql::kPathSetAutoLogPath,
                                        store::sql_quote(folder.toStdString()).c_str()))) {
        return;
    }
    ui::set_text(find("log_savepath"), folder);
}

void COtherMa::choose_picture_folder() {
    const QString folder = dialogs_.browse_folder(widget(), QLatin1String(kChoosePathTitle));
    if (folder.isEmpty()) return;
    // The callback runs before the database write and still runs when that write fails.
    if (picture_path_changed_) picture_path_changed_(folder);
    if (!data_.Execute(store::sql_format(store::sql::kPathSetPicturePath,
                                        store::sql_quote(folder.toStdString()).c_str()))) {
        return;
    }
    ui::set_text(find("pic_savepath"), folder);
}

}  // namespace camvoro::shell
