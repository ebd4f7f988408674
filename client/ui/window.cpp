/*
 * Builds a window from a skin layout: create() loads the layout through SkinLoader into a Root
 * dialog, then wires each named control so its Qt signals and focus events become Notification
 * calls to notify(). Subclasses see every class name in the skin before the toolkit does, through
 * create_control. The first Show of the root produces windowinit. Timers are QTimer children of
 * their control, found again by object name so an id can be restarted or killed. Modal runs,
 * closing and self-deletion all go through the Root dialog's done() and finished.
 */
#include "ui/window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QUiLoader>
#include <QVBoxLayout>

#include "ui/skin.h"
#include "ui/text_list.h"

namespace camvoro::ui {

// The screen window: cancel (Escape, title bar) closes with kCloseCancel.
class Window::Root : public QDialog {
  public:
    explicit Root(QWidget *parent) : QDialog(parent) {}
    // Routing reject through done keeps Escape and the title-bar close distinct from kCloseOk and
    // from QDialog's default Rejected value of 0.
    void reject() override { done(kCloseCancel); }
};

// Asks the window for every class name first, then the toolkit.
class SkinLoader : public QUiLoader {
  public:
    explicit SkinLoader(Window &window) : window_(window) {}
    QWidget *createWidget(const QString &class_name, QWidget *parent,
                          const QString &name) override {
        // create_control is protected; the friend declaration lets the loader call it, so a
        // subclass override sees each class name before QUiLoader.
        QWidget *w = window_.create_control(class_name, parent);
        if (!w) w = QUiLoader::createWidget(class_name, parent, name);
        // The layout's object names are what find() and wire() rely on.
        if (w) w->setObjectName(name);
        return w;
    }

  private:
    Window &window_;
};

Window::Window(QString skin_file, QWidget *parent)
    : skin_file_(std::move(skin_file)), parent_(parent) {}

Window::~Window() {
    delete root_;
}

QWidget *Window::create_control(const QString &class_name, QWidget *parent) {
    if (class_name == QLatin1String("TextList")) return new TextList(parent);
    return nullptr;
}

void Window::notify(const Notification &) {}

void Window::on_timer(QWidget *, int) {}

bool Window::create() {
    // A second call returns true without loading the file again.
    if (root_) return true;
    QFile file(skin_path(skin_file_));
    if (!file.open(QIODevice::ReadOnly)) return false;

    // The root exists before loading so the form becomes its child; on a failed load it is deleted
    // here, because root_ is not yet set and the destructor would not reach it.
    auto *root = new Root(parent_);
    SkinLoader loader(*this);
    QWidget *form = loader.load(&file, root);
    if (!form) {
        delete root;
        return false;
    }
    // The loaded top-level form may be a dialog or main window in the layout; making it a plain
    // widget embeds it in the root instead of opening a second window.
    form->setWindowFlags(Qt::Widget);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    // A skin whose layout fixes its size to its contents gives the window that size too.
    if (form->layout() && form->layout()->sizeConstraint() == QLayout::SetFixedSize)
        layout->setSizeConstraint(QLayout::SetFixedSize);
    // The layout's title and size carry over to the outer dialog; a fixed-size layout then
    // replaces that size with its own.
    root->setWindowTitle(form->windowTitle());
    root->resize(form->size());
    if (layout->sizeConstraint() == QLayout::SetFixedSize) root->adjustSize();
    root_ = root;

    // Filtering the root is how windowinit is detected on its first Show.
    root_->installEventFilter(this);
    wire(form);
    // findChildren is recursive, so controls inside nested containers are wired too; wiring runs
    // once here, so controls added later send nothing.
    for (QWidget *control : form->findChildren<QWidget *>()) wire(control);
    return true;
}

void Window::wire(QWidget *control) {
    // Unnamed widgets and Qt's internal qt_-prefixed children, such as scroll-area viewports and
    // spin-box edits, are skipped, so only controls named in the skin notify.
    if (control->objectName().isEmpty() || control->objectName().startsWith(QLatin1String("qt_"))) {
        return;
    }
    control->installEventFilter(this);
    // Only the first matching kind is wired: a checkable button sends both click and
    // selectchanged, and a TextList matches as an item view.
    if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        connect(button, &QAbstractButton::clicked, this, [this, button] { send("click", button); });
        if (button->isCheckable()) {
            connect(button, &QAbstractButton::toggled, this,
                    [this, button](bool on) { send("selectchanged", button, on ? 1 : 0); });
        }
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, combo](int i) { send("itemselect", combo, i); });
    } else if (auto *view = qobject_cast<QAbstractItemView *>(control)) {
        connect(view, &QAbstractItemView::clicked, this,
                [this, view](const QModelIndex &i) { send("itemclick", view, i.row()); });
        connect(view, &QAbstractItemView::activated, this,
                [this, view](const QModelIndex &i) { send("itemactivate", view, i.row()); });
        // A view without a model has no selection model and sends no itemselect; a cleared current
        // index reports row -1.
        if (QItemSelectionModel *selection = view->selectionModel()) {
            connect(selection, &QItemSelectionModel::currentRowChanged, this,
                    [this, view](const QModelIndex &i) { send("itemselect", view, i.row()); });
        }
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(control)) {
        connect(slider, &QAbstractSlider::valueChanged, this,
                [this, slider](int v) { send("valuechanged", slider, v); });
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        connect(spin, &QSpinBox::valueChanged, this,
                [this, spin](int v) { send("valuechanged", spin, v); });
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        connect(edit, &QLineEdit::returnPressed, this, [this, edit] { send("return", edit); });
    }
}

bool Window::eventFilter(QObject *watched, QEvent *event) {
    // init_sent_ makes windowinit fire only on the first show, not when the window is shown again
    // after hiding.
    if (watched == root_ && event->type() == QEvent::Show && !init_sent_) {
        init_sent_ = true;
        send("windowinit", root_);
    } else if (auto *control = qobject_cast<QWidget *>(watched); control && control != root_) {
        if (event->type() == QEvent::FocusIn) send("setfocus", control);
        if (event->type() == QEvent::FocusOut) send("killfocus", control);
    }
    // Nothing is consumed here: the base filter returns false, so controls still handle every
    // event themselves.
    return QObject::eventFilter(watched, event);
}

void Window::send(const QString &type, QWidget *sender, int index) {
    // The sender's current object name is attached so notify can switch on skin names.
    notify(Notification{type, sender, sender ? sender->objectName() : QString(), index});
}

void Window::show(bool visible) {
    if (root_) root_->setVisible(visible);
}

void Window::centre() {
    if (!root_) return;
    const QWidget *over = root_->parentWidget();
    // Centres over the parent's geometry when there is a parent, otherwise in the available area
    // of the root's screen; with neither, the window stays where it is.
    const QRect area = over ? over->geometry()
                            : (root_->screen() ? root_->screen()->availableGeometry() : QRect());
    if (area.isValid()) root_->move(area.center() - root_->rect().center());
}

int Window::show_modal() {
    // Without a created root, a modal run reports cancel at once.
    if (!root_) return kCloseCancel;
    return root_->exec();
}

void Window::close(int code) {
    if (root_) root_->done(code);
}

void Window::delete_on_close() {
    if (!root_) return;
    // deleteLater runs only after finished returns, so other handlers connected to finished still
    // see a live Window.
    connect(root_, &QDialog::finished, this, &QObject::deleteLater);
}

void Window::set_timer(QWidget *control, int id, int ms) {
    if (!control) return;
    // Timers are keyed per control: a direct child QTimer named ui_timer_<id> is the timer, so the
    // same id on two controls means two separate timers.
    const QString name = QStringLiteral("ui_timer_%1").arg(id);
    auto *timer = control->findChild<QTimer *>(name, Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(control);
        timer->setObjectName(name);
        // QPointer guards on_timer against a control that is already gone; the timer, as the
        // control's child, is deleted along with it.
        QPointer<QWidget> target(control);
        connect(timer, &QTimer::timeout, this, [this, target, id] {
            if (target) on_timer(target, id);
        });
    }
    // start on a running timer restarts it with the new interval.
    timer->start(ms);
}

void Window::kill_timer(QWidget *control, int id) {
    if (!control) return;
    // Deleting the timer stops it; an unknown id finds nothing and deletes a null pointer, which
    // does nothing.
    delete control->findChild<QTimer *>(QStringLiteral("ui_timer_%1").arg(id),
                                        Qt::FindDirectChildrenOnly);
}

void Window::post(std::function<void()> call) {
    // The Window is the context object, so the call runs in the event loop of the thread the
    // Window lives in.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

}  // namespace camvoro::ui
