/*
 * Connects the map page's skin controls to a CDDrawMapDlg view. The view is built lazily, inside a
 * black scroll area over "mapPaiter": on the first notification after the window exists, or by
 * make_map or open_file. Handlers do nothing until the view exists. Notifications are routed by
 * type and sender name: toolbar clicks run the file or new-map dialogs and then make_map,
 * open_file or save_file, while option groups and sliders set the view's drawing template. A
 * camera mark's menu opens CMapAdddevice and writes the chosen host to that mark.
 */
#include "emap/map_page.h"

#include <QAbstractButton>
#include <QMenu>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "emap/map_dialogs.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace camvoro::emap {

namespace {

const char kMapFilter[] = "file map(*.map)";
const char kMapTitle[] = "open file (.map)";
const char *const kSliders[] = {"h_controlor", "s_controlor", "l_controlor"};

}  // namespace

CMyMapVerticalLayoutUI::CMyMapVerticalLayoutUI(ui::DialogService &dialogs,
                                               std::function<void(const QString &)> message,
                                               CameraSource cameras, QWidget *parent)
    : ui::Window(QStringLiteral("map.xml"), parent),
      dialogs_(dialogs),
      message_(std::move(message)),
      cameras_(std::move(cameras)) {}

CMyMapVerticalLayoutUI::~CMyMapVerticalLayoutUI() {
    // The view unbinds its marks before anything else goes.
    delete view_.data();
}

void CMyMapVerticalLayoutUI::build_view() {
    QWidget *host = find(QStringLiteral("mapPaiter"));
    // Without the container nothing is built; once the view exists, later calls do nothing.
    if (!host || view_) return;
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(3, 3, 3, 3);
    auto *scroll = new QScrollArea(host);
    scroll->setObjectName(QStringLiteral("mapScroll"));
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: #000000; border: none; }"));
    view_ = new CDDrawMapDlg(cameras_, scroll);
    scroll->setWidget(view_);
    layout->addWidget(scroll);
    connect(view_, &CDDrawMapDlg::mark_menu_requested, this, &CMyMapVerticalLayoutUI::mark_menu);
    // The preview starts at the view's template colour, so it matches what will be drawn.
    show_colour(view_->template_item().colour);
}

void CMyMapVerticalLayoutUI::notify(const ui::Notification &n) {
    // Skin widgets exist only after create(), so the first notification that finds a widget builds
    // the view.
    if (!view_ && widget()) build_view();
    if (!view_) return;
    if (n.type == QLatin1String("click")) {
        if (n.name == QLatin1String("newfile")) choose_new();
        if (n.name == QLatin1String("openfile")) choose_open();
        if (n.name == QLatin1String("savefile")) choose_save();
        if (n.name == QLatin1String("edit")) toggle_edit();
    } else if (n.type == QLatin1String("selectchanged") && n.index == 1) {
        option_chosen(n.sender);
    } else if (n.type == QLatin1String("valuechanged")) {
        // Only the three R/G/B sliders change the colour; other valuechanged senders are ignored.
        if (std::any_of(std::begin(kSliders), std::end(kSliders),
                        [&](const char *s) { return n.name == QLatin1String(s); })) {
            sliders_changed();
        }
    }
}

bool CMyMapVerticalLayoutUI::make_map(int width, int height, const QString &background) {
    if (!view_) build_view();
    return view_ && view_->new_map(width, height, background);
}

bool CMyMapVerticalLayoutUI::open_file(const QString &path) {
    if (!view_) build_view();
    if (!view_) return false;
    const MapStatus status = view_->open_map_file(path.toStdString());
    if (status != MapStatus::ok) {
        // A failure reaches the user only when a message callback was given; the result is false
        // either way.
        if (message_) message_(QString::fromLatin1(map_message(status)));
        return false;
    }
    return true;
}

bool CMyMapVerticalLayoutUI::save_file(QString path) {
    if (!view_ || !view_->has_map()) return false;
    // Example: "plan" is saved as "plan.map", while "Plan.MAP" is kept as typed.
    if (!path.endsWith(QLatin1String(".map"), Qt::CaseInsensitive)) path += QLatin1String(".map");
    const MapStatus status = view_->save_map_file(path.toStdString());
    if (status != MapStatus::ok) {
        if (message_) message_(QString::fromLatin1(map_message(status)));
        return false;
    }
    return true;
}

void CMyMapVerticalLayoutUI::toggle_edit() {
    if (!view_) return;
    view_->set_edit_mode(!view_->edit_mode());
    // The button's caption tells what the next click will do.
    ui::set_text(find(QStringLiteral("edit")),
                 view_->edit_mode() ? QStringLiteral("Stopedit") : QStringLiteral("Edit"));
}

void CMyMapVerticalLayoutUI::forget_channel(live::LiveChannel *channel) {
    if (view_) view_->forget_channel(channel);
}

void CMyMapVerticalLayoutUI::cameras_changed() {
    if (view_) view_->cameras_changed();
}

void CMyMapVerticalLayoutUI::choose_new() {
    COpenpicdlg dialog(dialogs_, widget());
    if (!dialog.create()) return;
    dialog.centre();
    // Only OK makes a map, so the size has already passed the dialog's range check.
    if (dialog.show_modal() != ui::kCloseOk) return;
    make_map(dialog.map_width(), dialog.map_height(), dialog.background());
}

void CMyMapVerticalLayoutUI::choose_open() {
    const QString path = dialogs_.open_file(widget(), QString::fromLatin1(kMapTitle),
                                            QString::fromLatin1(kMapFilter));
    if (!path.isEmpty()) open_file(path);
}

void CMyMapVerticalLayoutUI::choose_save() {
    // There is nothing to save without a map, so no file dialog opens.
    if (!view_ || !view_->has_map()) return;
    const QString path = dialogs_.save_file(widget(), QString::fromLatin1(kMapTitle),
                                            QString::fromLatin1(kMapFilter));
    if (!path.isEmpty()) save_file(path);
}

void CMyMapVerticalLayoutUI::option_chosen(QWidget *option) {
    if (!option || !option->parentWidget()) return;
    // An option's group is its parent's object name, and its value is its user data.
    const QString group = option->parentWidget()->objectName();
    const QString value = ui::user_data(option);
    if (group == QLatin1String("graphics")) {
        view_->set_kind(value.toInt());  // also the pen command
        if (auto *pen = find<QAbstractButton>(QStringLiteral("pen"))) {
            // Choosing a shape also marks the "pen" button selected.
            ui::set_selected(pen, true, false);
        }
    } else if (group == QLatin1String("size")) {
        view_->set_pen_width(value.toInt());
    } else if (group == QLatin1String("graphicstype")) {
        view_->set_line_style(value.toInt());
    } else if (group == QLatin1String("color")) {
        // Swatches are opaque.
        const std::uint32_t argb = 0xFF000000u | (value.toUInt(nullptr, 16) & 0xFFFFFFu);
        view_->set_colour(argb);
        show_colour(argb);
    } else if (group == QLatin1String("commend")) {
        // Clamped to 0-3 before the cast, so a value out of range becomes the nearer end of that
        // range.
        view_->set_command(static_cast<CDDrawMapDlg::Command>(std::clamp(value.toInt(), 0, 3)));
    }
}

std::uint32_t CMyMapVerticalLayoutUI::slider_colour() const {
    std::uint32_t rgb[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (auto *slider = find<QSlider>(QString::fromLatin1(kSliders[i]))) {
            // A missing slider leaves its channel at 0.
            rgb[i] = static_cast<std::uint32_t>(std::clamp(slider->value(), 0, 255));
        }
    }
    // Example: sliders at 255, 128 and 0 give 0xFF000000 + 255 * 65536 + 128 * 256 = 0xFFFF8000.
    return 0xFF000000u + rgb[0] * 65536u + rgb[1] * 256u + rgb[2];
}

void CMyMapVerticalLayoutUI::sliders_changed() {
    const std::uint32_t argb = slider_colour();
    view_->set_colour(argb);
    show_colour(argb);
}

void CMyMapVerticalLayoutUI::show_colour(std::uint32_t argb) {
    if (QWidget *preview = find(QStringLiteral("frontColor"))) {
        preview->setStyleSheet(QStringLiteral("background: #%1; border: 1px solid #3a4049;")
                                   .arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')));
    }
}

void CMyMapVerticalLayoutUI::mark_menu(QPoint global, QPoint map_point) {
    QMenu menu(widget());
    menu.setFixedSize(120, 132);
    QAction *set_ip = menu.addAction(QStringLiteral("Camera…"));
    set_ip->setObjectName(QStringLiteral("set_ip"));
    if (menu.exec(global) != set_ip) return;
    std::vector<std::string> hosts;
    if (cameras_) {
        // Without a camera source the list is empty, and the dialog's OK then reports that there
        // is no camera.
        for (const MapCamera &camera : cameras_()) hosts.push_back(camera.host);
    }
    CMapAdddevice dialog(std::move(hosts), widget());
    if (!dialog.build()) return;
    dialog.centre();
    if (dialog.show_modal() != ui::kCloseOk) return;
    // The host is set at the map point that came with the menu request, not at the menu's screen
    // position.
    view_->set_mark_host(map_point, dialog.chosen());
}

}  // namespace camvoro::emap
