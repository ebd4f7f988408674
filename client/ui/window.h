#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace camvoro::ui {

// One notification from a control of a window: "windowinit", "click", "selectchanged",
// "itemselect", "itemclick", "itemactivate", "valuechanged", "setfocus", "killfocus", "return".
struct Notification {
    QString type;
    QWidget *sender = nullptr;
    QString name;    // the sender's name in the skin file
    int index = -1;  // row or item for "itemselect", "itemclick", "itemactivate"; value for
                     // "valuechanged"; 1/0 for "selectchanged"
};

// Close codes of modal windows.
inline constexpr int kCloseOk = 1;
inline constexpr int kCloseCancel = 2;

// A window built from a skin file (a layout in the skin resource, under its own name such as
// "login.xml"). Subclasses create their own control classes in create_control(), find controls
// by name and react to notify(). Everything here runs on the UI thread; post() reaches it from
// other threads.
class Window : public QObject {
    Q_OBJECT
  public:
    explicit Window(QString skin_file, QWidget *parent = nullptr);
    ~Window() override;
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Builds the control tree from the skin file. False when the file is missing or broken.
    bool create();

    // The window on screen (valid after create()).
    QDialog *widget() const { return root_; }
    const QString &skin_file() const { return skin_file_; }

    // The control of that name, or nothing when there is none of that type.
    template <class T = QWidget>
    T *find(const QString &name) const {
        return root_ ? root_->findChild<T *>(name) : nullptr;
    }

    void show(bool visible = true);
    void centre();
    // Runs the window modally until close(); returns the close code (kCloseCancel when the user
    // closes it from the title bar or with Escape).
    int show_modal();
    void close(int code = kCloseOk);

    // The window deletes itself once its screen window is closed (for windows made with new).
    void delete_on_close();

    // Per-control timers: on_timer(control, id) every `ms`; setting an id again restarts it.
    void set_timer(QWidget *control, int id, int ms);
    void kill_timer(QWidget *control, int id);

    // Runs `call` later on the UI thread; safe from any thread. Dropped if the window is gone.
    void post(std::function<void()> call);

  protected:
    // Creates a control for a class name of the skin file that the toolkit does not know
    // ("DAZovList", "CamScreen", ...); nothing to let the toolkit try.
    virtual QWidget *create_control(const QString &class_name, QWidget *parent);
    virtual void notify(const Notification &n);
    virtual void on_timer(QWidget *control, int id);
    // Subclasses that filter events of their own call this for everything they do not take.
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    friend class SkinLoader;
    class Root;

    void wire(QWidget *control);
    void send(const QString &type, QWidget *sender, int index = -1);

    QString skin_file_;
    QPointer<QWidget> parent_;
    QDialog *root_ = nullptr;  // owned: deleted with the window unless it deletes itself first
    bool init_sent_ = false;
};

}  // namespace camvoro::ui
