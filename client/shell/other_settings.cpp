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
        Init();
    } else if (n.type == QLatin1String("click")) {
        if (n.name == QLatin1String("other_path")) ChooseLogFolder();
        if (n.name == QLatin1String("pic_path")) ChoosePictureFolder();
    }
}

void COtherMa::Init() {
    if (initialised_) return;
    initialised_ = true;
    for (QPushButton *b : widget()->findChildren<QPushButton *>()) b->setAutoDefault(false);
    ReadPaths();
    ArchiveOnce();
}

void COtherMa::ReadPaths() {
    store::CRowSet rows;
    if (!data_.Select(rows, store::sql::kPathSelectAll) || rows.IsEOF()) return;
    ui::set_text(find("log_savepath"), QString::fromStdString(rows.GetText("autologpath")));
    ui::set_text(find("pic_savepath"), QString::fromStdString(rows.GetText("picturepath")));
}

std::time_t COtherMa::HistorySeconds() const {
    const auto *combo = find<QComboBox>("log_savetime");
    const int entry = combo ? combo->currentIndex() : 0;
    return kHistorySeconds[entry >= 0 && entry < 3 ? entry : 0];
}

bool COtherMa::ArchiveOnce() {
    if (g_archived.exchange(true)) return false;
    std::string folder;
    {
        store::CRowSet rows;
        if (data_.Select(rows, store::sql::kPathSelectAll) && !rows.IsEOF()) {
            folder = rows.GetText("autologpath");
        }
    }
    const ArchiveResult result = ArchiveOldLog(data_, folder, HistorySeconds(), std::time(nullptr));
    if (result.file != FileResult::Ok) strip_.notify_strip(QLatin1String(kArchiveOpenFailed));
    return true;
}

void COtherMa::ChooseLogFolder() {
    const QString folder = dialogs_.browse_folder(widget(), QLatin1String(kChoosePathTitle));
    if (folder.isEmpty()) return;
    if (!data_.Execute(store::SqlFormat(store::sql::kPathSetAutoLogPath,
                                        store::SqlQuote(folder.toStdString()).c_str()))) {
        return;
    }
    ui::set_text(find("log_savepath"), folder);
}

void COtherMa::ChoosePictureFolder() {
    const QString folder = dialogs_.browse_folder(widget(), QLatin1String(kChoosePathTitle));
    if (folder.isEmpty()) return;
    if (picture_path_changed_) picture_path_changed_(folder);
    if (!data_.Execute(store::SqlFormat(store::sql::kPathSetPicturePath,
                                        store::SqlQuote(folder.toStdString()).c_str()))) {
        return;
    }
    ui::set_text(find("pic_savepath"), folder);
}

}  // namespace camvoro::shell
