/*
 * Builds the Settings management window from the DeviceManage.xml skin. For each skin element the
 * base window calls create_control, which tries a page factory registered under that class name
 * first, then the built-in pages, then placeholder pages, and last the base window's own controls.
 * Built-in skin windows are created inside a plain host widget by embed_window and kept alive by
 * the dialog's unique_ptr members. notify turns option selections into page switches, either on
 * the DeviceSwitch stack or on a page's inner stack.
 */
#include "shell/config_dlg.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <map>

#include "shell/group_manager.h"
#include "shell/other_settings.h"
#include "shell/record_page.h"
#include "shell/users_page.h"
#include "ui/controls.h"

namespace camvoro::shell {

namespace {

// Built on first use, so factories registered from static initialisers in other files find the map
// ready; one map serves every CConfigDlg.
std::map<QString, PageFactory> &page_factories() {
    static std::map<QString, PageFactory> factories;
    return factories;
}

}  // namespace

// A later call with the same name replaces the earlier factory. The change affects only controls
// created afterwards, and it overrides a built-in page of that name.
void CConfigDlg::set_page_factory(const QString &class_name, PageFactory factory) {
    page_factories()[class_name] = std::move(factory);
}

// Resetting the flags to Qt::Widget turns the dialog into a child widget, and Qt hides a widget
// whose flags change, hence the show(). An existing box layout of the host is reused; otherwise a
// margin-free vertical layout is made.
bool embed_window(ui::Window &window, QWidget *host) {
    if (!host || !window.create()) return false;
    QDialog *root = window.widget();
    root->setWindowFlags(Qt::Widget);
    auto *layout = qobject_cast<QBoxLayout *>(host->layout());
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(root);
    root->show();
    return true;
}

CConfigDlg::CConfigDlg(store::CPData &data, DeviceTree &tree, ui::DialogService &dialogs,
                       StripNotifier &strip,
                       std::function<void(const QString &)> picture_path_changed, QWidget *parent)
    : ui::Window(QStringLiteral("DeviceManage.xml"), parent),
      data_(data),
      tree_(tree),
      dialogs_(dialogs),
      strip_(strip),
      picture_path_changed_(std::move(picture_path_changed)) {}

CConfigDlg::~CConfigDlg() = default;

QWidget *CConfigDlg::named_page(const QString &title, QWidget *parent) {
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(title, page);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

QWidget *CConfigDlg::create_control(const QString &class_name, QWidget *parent) {
    const auto factory = page_factories().find(class_name);
    // An empty factory is skipped. The context carries log_ as it stands at this moment, so
    // set_log_writer must be called before the window is built.
    if (factory != page_factories().end() && factory->second)
        return factory->second(PageContext{data_, tree_, dialogs_, strip_, log_}, parent);
    if (class_name == QLatin1String("GroupManager"))
        return new CGroupManagerUI(data_, tree_, parent);
    if (class_name == QLatin1String("Otherma")) {
        auto *host = new QWidget(parent);
        other_ = std::make_unique<COtherMa>(
            data_, dialogs_, strip_,
            [this](const QString &path) {
                if (picture_path_changed_) picture_path_changed_(path);
            },
            host);
        embed_window(*other_, host);
        return host;
    }
    if (class_name == QLatin1String("UserMa")) {
        auto *host = new QWidget(parent);
        users_ = std::make_unique<CUserma>(data_, strip_, host);
        embed_window(*users_, host);
        return host;
    }
    // Without recording services this check fails and the element falls through to the placeholder
    // page below.
    if (class_name == QLatin1String("RecordManager") && recording_) {
        auto *host = new QWidget(parent);
        records_ = std::make_unique<CRecordMaUI>(data_, tree_, *recording_, host);
        embed_window(*records_, host);
        return host;
    }
    // Pages that come with later work carry their names only.
    if (class_name == QLatin1String("DevicesManager")) return named_page(tr("Devices"), parent);
    if (class_name == QLatin1String("ParamterManager")) return named_page(tr("Parameters"), parent);
    if (class_name == QLatin1String("RecordManager")) return named_page(tr("Records"), parent);
    return ui::Window::create_control(class_name, parent);
}

void CConfigDlg::archive_log() {
    if (other_) other_->archive_once();
}

int CConfigDlg::page() const {
    auto *pages = find<QStackedWidget>(QStringLiteral("DeviceSwitch"));
    return pages ? pages->currentIndex() : -1;
}

void CConfigDlg::choose_page(int index) {
    auto *pages = find<QStackedWidget>(QStringLiteral("DeviceSwitch"));
    if (pages && index >= 0 && index < pages->count()) pages->setCurrentIndex(index);
}

void CConfigDlg::notify(const ui::Notification &n) {
    // Only selection changes with index 1 are handled, and the option's user data must read as an
    // int. A name containing Dev always switches the outer stack, even if it also contains one of
    // the inner parts, such as Rec.
    if (n.type != QLatin1String("selectchanged") || n.index != 1) return;
    bool ok = false;
    const int index = ui::user_data(n.sender).toInt(&ok);
    if (!ok) return;
    if (n.name.contains(QLatin1String("Dev"))) {
        choose_page(index);
        return;
    }
    // Options inside the pages choose pages of their own tab layouts.
    static const std::pair<const char *, const char *> inner[] = {{"Pam", "ParamtersSwitch"},
                                                                  {"Rec", "Recswitch"},
                                                                  {"msg_", "MsgSwitchLay"},
                                                                  {"Motion", "Motionswitch"}};
    // The first part found in the name decides, and handling stops there even when its stack is
    // missing or the index is out of range.
    for (const auto &[part, layout] : inner) {
        if (!n.name.contains(QLatin1String(part))) continue;
        if (auto *pages = find<QStackedWidget>(QString::fromLatin1(layout))) {
            if (index >= 0 && index < pages->count()) pages->setCurrentIndex(index);
        }
        return;
    }
}

}  // namespace camvoro::shell
