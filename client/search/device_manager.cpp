/*
 * Builds the device search panel from a skin page, connects its named buttons to click(), and
 * fills two lists: search answers kept in found_, and the area view's areas and cameras kept in
 * tree_lines_. A search runs on SearchRun's thread, and each answer and the end notice are queued
 * to the UI thread with a generation number, so answers from a replaced search are dropped. Camera
 * and area edits go through editor_, and every click ends by reading the tree again.
 */
#include "device_manager.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QUiLoader>
#include <QVBoxLayout>

#include "live/live_channel.h"
#include "search/name_text.h"
#include "shell/add_area.h"
#include "shell/add_device.h"
#include "shell/strip_notifier.h"
#include "ui/dialogs.h"
#include "ui/page_loader.h"
#include "ui/skin.h"
#include "ui/text_list.h"

namespace camvoro::search {

namespace {

// The objectNames looked up on the page. A button missing from the skin is skipped, and each one
// found calls click() with its own name, which click() maps to an action.
const char *const kButtons[] = {"Sea_addarea", "Sea_chaarea", "Sea_delarea", "Sea_adddev",
                                "Sea_chadev",  "Sea_deldev",  "Sea_search"};

}  // namespace

// Fills the record that is listed and used to prefill the camera dialog. The name is decoded and
// becomes "Anonymous" when it decodes to empty, a zero ip becomes "UNKOWN", the ID becomes the
// mac, there are no channels, and both versions become dotted quads.
FoundRecord found_record(const FoundCamera &a) {
    FoundRecord r;
    r.camera.name = decode_name(a.name);
    if (r.camera.name.empty()) r.camera.name = "Anonymous";
    r.camera.address = a.ip ? dotted_address(a.ip) : "UNKOWN";
    r.camera.port = a.port;
    r.camera.mac = a.id;
    r.camera.channels.clear();
    r.sysver = dotted_quad(a.sysver);
    r.appver = dotted_quad(a.appver);
    return r;
}

CDeviceManagerUI::CDeviceManagerUI(store::CPData &database, shell::DeviceTree &tree,
                                   ui::DialogService &dialogs, shell::StripNotifier &strip,
                                   QWidget *parent)
    : QWidget(parent),
      data_(database),
      tree_(tree),
      dialogs_(dialogs),
      strip_(strip),
      editor_(database, tree, dialogs, strip) {
    setObjectName(QStringLiteral("DevicesManager"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QFile file(ui::skin_path(QStringLiteral("Deviceseach.xml")));
    ui::PageLoader loader;
    // When the skin cannot be opened or loaded, the constructor returns with list_ and tree_list_
    // null and no button connected, and later code checks these pointers before using them.
    QWidget *page = file.open(QIODevice::ReadOnly) ? loader.load(&file, this) : nullptr;
    if (!page) return;
    layout->addWidget(page);
    list_ = page->findChild<ui::TextList *>(QStringLiteral("DevSeachlist"));
    for (const char *name : kButtons) {
        if (auto *b = page->findChild<QPushButton *>(QString::fromLatin1(name))) {
            // The name is captured by value, so each lambda keeps its own button's name after the
            // loop moves on.
            const QString n = QString::fromLatin1(name);
            connect(b, &QPushButton::clicked, this, [this, n] { click(n); });
        }
    }
    if (list_) {
        list_->set_columns({QString(), QStringLiteral("NO."), QStringLiteral("Device Name"),
                            QStringLiteral("IP"), QStringLiteral("Port"),
                            QStringLiteral("Firmware Version"), QStringLiteral("Web UI Version"),
                            QStringLiteral("Device ID"), QStringLiteral("Type")});
        // Column 0 stays blank and column 1 shows the row index itself, so numbering starts at 0.
        // A row outside found_ yields an empty text.
        list_->set_text_callback([this](int row, int column) -> QString {
            if (row < 0 || row >= static_cast<int>(found_.size())) return {};
            const FoundRecord &r = found_[static_cast<size_t>(row)];
            switch (column) {
                case 1:
                    return QString::number(row);
                case 2:
                    return QString::fromStdString(r.camera.name);
                case 3:
                    return QString::fromStdString(r.camera.address);
                case 4:
                    return QString::number(r.camera.port);
                case 5:
                    return QString::fromStdString(r.sysver);
                case 6:
                    return QString::fromStdString(r.appver);
                case 7:
                    return QString::fromStdString(r.camera.mac);
                case 8:
                    return QString::fromStdString(r.type);
                default:
                    return {};
            }
        });
    }
    if (auto *host = page->findChild<QWidget *>(QStringLiteral("rightlistcont"))) {
        auto *box = new QVBoxLayout(host);
        box->setContentsMargins(0, 0, 0, 0);
        tree_list_ = new ui::TextList(host);
        tree_list_->setObjectName(QStringLiteral("DevTreelist"));
        tree_list_->set_columns({QStringLiteral("Areas and cameras")});
        // Indents two spaces per depth level, so a line at depth 2 starts with four spaces.
        tree_list_->set_text_callback([this](int row, int) -> QString {
            if (row < 0 || row >= static_cast<int>(tree_lines_.size())) return {};
            const auto &l = tree_lines_[static_cast<size_t>(row)];
            return QString(l.depth * 2, QLatin1Char(' ')) + QString::fromStdString(l.text);
        });
        // Choosing a row here selects the matching line in the shared tree, not only in this list.
        connect(tree_list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &index) { select_tree_line(index.row()); });
        box->addWidget(tree_list_);
    }
    // First fill of the right list. A skin that failed to load never gets here.
    refresh_tree();
}

CDeviceManagerUI::~CDeviceManagerUI() {
    run_.stop();
}

void CDeviceManagerUI::showEvent(QShowEvent *event) {
    // Read again on each show, because the tree may have been edited elsewhere while the panel was
    // hidden.
    refresh_tree();
    QWidget::showEvent(event);
}

void CDeviceManagerUI::refresh_tree() {
    // The area view's areas and cameras, keeping each line's index in the tree's own list.
    tree_lines_.clear();
    // Channel lines are skipped, so a row here is not the same index in tree_.lines().
    // select_tree_line therefore matches lines by kind and name.
    for (const auto &l : tree_.lines(shell::TreeView::Area))
        if (l.kind != shell::LineKind::Channel) tree_lines_.push_back(l);
    if (!tree_list_) return;
    tree_list_->set_row_count(static_cast<int>(tree_lines_.size()));
    tree_list_->refresh();
}

void CDeviceManagerUI::select_tree_line(int row) {
    tree_.set_active_view(shell::TreeView::Area);
    // A row out of range clears the tree's selection, and -1 from a cleared current row is such a
    // row.
    if (row < 0 || row >= static_cast<int>(tree_lines_.size())) {
        tree_.select_line(shell::TreeView::Area, -1);
        return;
    }
    const auto lines = tree_.lines(shell::TreeView::Area);
    const auto &want = tree_lines_[static_cast<size_t>(row)];
    // The first line with the same kind and name wins. If none matches because the tree changed
    // since refresh_tree, the selection is left as it was.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == want.kind && lines[i].name == want.name) {
            tree_.select_line(shell::TreeView::Area, static_cast<int>(i));
            return;
        }
    }
}

std::optional<shell::TreeLine> CDeviceManagerUI::selected() const {
    // Edits act only on a selection made in the area view. A selection in any other view counts as
    // none.
    if (tree_.active_view() != shell::TreeView::Area) return std::nullopt;
    return tree_.selected_line();
}

void CDeviceManagerUI::click(const QString &button) {
    if (button == QLatin1String("Sea_search"))
        search();
    else if (button == QLatin1String("Sea_adddev"))
        add_camera();
    else if (button == QLatin1String("Sea_chadev"))
        change_camera();
    else if (button == QLatin1String("Sea_deldev"))
        delete_camera();
    else if (button == QLatin1String("Sea_addarea"))
        add_area();
    else if (button == QLatin1String("Sea_chaarea"))
        change_area();
    else if (button == QLatin1String("Sea_delarea"))
        delete_area();
    // Runs after every click, whether or not the name is known, so the right list shows whatever
    // the dialog changed.
    refresh_tree();
}

void CDeviceManagerUI::search() {
    // A running search is stopped and joined first; its late answers carry an old generation.
    run_.stop();
    // Incremented after stop() has joined the old thread. Anything that thread had already queued
    // carries the old number, so add_found and search_ended ignore it.
    const unsigned generation = ++generation_;
    found_.clear();
    if (list_) {
        list_->set_row_count(0);
        list_->refresh();
    }
    // The queued lambdas check self before calling, so nothing is delivered to a panel that has
    // been destroyed.
    QPointer<CDeviceManagerUI> self(this);
    run_.start(
        options_,
        [self, generation](const FoundCamera &camera) {
            // On the search thread: hand the answer to the UI thread, touch nothing here.
            QMetaObject::invokeMethod(
                self.data(),
                [self, camera, generation] {
                    // Runs on the UI thread, the only thread that touches found_ and the lists.
                    if (self) self->add_found(camera, generation);
                },
                Qt::QueuedConnection);
        },
        [self, generation](SearchEnd end, int error) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, end, error, generation] {
                    if (self) self->search_ended(end, error, generation);
                },
                Qt::QueuedConnection);
        });
}

void CDeviceManagerUI::add_found(const FoundCamera &answer, unsigned generation) {
    // An answer is dropped when it belongs to an earlier search or when 256 records are already
    // held.
    if (generation != generation_ || found_.size() >= kCapacity) return;
    // Device IDs are compared as strings over at most 20 characters.
    const std::string id = answer.id.substr(0, 20);
    // Only the first answer for an ID is kept. For example, two IDs that share their first 20
    // characters count as one.
    for (const auto &r : found_)
        if (r.camera.mac.substr(0, 20) == id) return;
    found_.push_back(found_record(answer));
    if (list_) {
        list_->set_row_count(static_cast<int>(found_.size()));
        list_->refresh();
    }
}

void CDeviceManagerUI::search_ended(SearchEnd end, int error, unsigned generation) {
    // A stale end notice neither shows a message nor emits searchEnded.
    if (generation != generation_) return;
    // Only bind and send failures are shown on the strip, and EADDRINUSE selects the port-taken
    // text. Finished, stopped and receive_failed end silently but still emit searchEnded.
    if (end == SearchEnd::bind_failed)
        strip_.notify_strip(
            error == EADDRINUSE
                ? QStringLiteral("The search port 10000 is taken by another program !")
                : QStringLiteral("Cannot open the search port !"));
    else if (end == SearchEnd::send_failed)
        strip_.notify_strip(QStringLiteral("Cannot send the search request !"));
    emit searchEnded();
}

void CDeviceManagerUI::add_camera() {
    shell::CameraDescription d = shell::TreeEditor::default_camera();
    // When a found row is current, the dialog is prefilled from it with user "admin" and channels
    // "1". Otherwise, with no list, no row, or a row past found_, the editor's default camera is
    // used.
    const int row = list_ ? list_->current_row() : -1;
    if (row >= 0 && row < static_cast<int>(found_.size())) {
        d = found_[static_cast<size_t>(row)].camera;
        d.user = "admin";
        d.channels = "1";
    }
    // window() makes the panel's top-level window the dialog's parent.
    editor_.add_camera(d, window());
}

void CDeviceManagerUI::change_camera() {
    const auto line = selected();
    if (line) editor_.change_camera(*line, window());
}

void CDeviceManagerUI::delete_camera() {
    const auto line = selected();
    if (line) editor_.delete_camera(*line, window());
}

void CDeviceManagerUI::add_area() {
    editor_.add_area(window());
}

void CDeviceManagerUI::change_area() {
    const auto line = selected();
    // Unlike the camera edits, which do nothing without a selection, change_area is called anyway
    // and receives null.
    editor_.change_area(line ? &*line : nullptr, window());
}

void CDeviceManagerUI::delete_area() {
    const auto line = selected();
    if (line) editor_.delete_area(*line, window());
}

}  // namespace camvoro::search
