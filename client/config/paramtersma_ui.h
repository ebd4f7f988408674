// The parameter manager window ("ParamtersMa.xml", the management window's "ParamterManager"
// element): the cameras of the device tree on the left, and the camera's settings pages on a tab
// strip. Double-clicking a camera gives it to every page; each page shows its values, and its
// buttons start the page's refresh or set in the core, whose answers come back to the page on
// the UI thread.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "parameter_manager.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QCheckBox;
class QPlainTextEdit;
class QComboBox;
class QFormLayout;

namespace camvoro::live {
class LogWriter;
}
namespace camvoro::shell {
class DeviceTree;
class StripNotifier;
}  // namespace camvoro::shell
namespace camvoro::ui {
class TextList;
}

namespace camvoro::config {

class FCupdateandbkup;

class CParamtersmaUI : public QWidget {
    Q_OBJECT
  public:
    // log may be null (nothing is written to the event log then).
    CParamtersmaUI(shell::DeviceTree &tree, live::LogWriter *log, shell::StripNotifier &strip,
                   QWidget *parent = nullptr, HttpLimits limits = {});
    // Abandons every running request: no answer reaches a page afterwards.
    ~CParamtersmaUI() override;

    // Gives this camera to every page (what double-clicking a camera does).
    void assign_camera(const std::string &user, const std::string &password,
                       const std::string &host, uint16_t port);
    // Assigns the camera of line `row` of the camera list; false when the row has no camera.
    bool choose_camera(int row);
    // The assignment the pages show now (0 before the first).
    uint64_t camera() const { return manager_->camera(); }

    // What a button does, by its name ("net_set", "user_ref", "Pamsys", ...).
    void click(const QString &button);
    // The tab shown now.
    int current_tab() const;

    // Asks for a file to write (the title); empty when cancelled.
    using FileChooser = std::function<QString(const QString &title)>;
    void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }

    // The editor of a page's value (a QLineEdit, a QCheckBox or a QComboBox), found by
    // "page.name".
    QWidget *editor(const std::string &page, const std::string &name) const;
    // The text an editor shows ("1"/"0" for an option box).
    QString shown(const std::string &page, const std::string &name) const;
    ui::TextList *camera_list() const { return cameras_; }
    QPlainTextEdit *log_view() const { return log_view_; }
    ui::TextList *access_point_list() const { return ap_list_; }
    ui::TextList *user_list() const { return user_list_; }
    FCupdateandbkup *update_page() const { return update_; }

  signals:
    // A page received a result of the current camera (after its controls were updated).
    void pageUpdated(const QString &page, bool refresh, bool ok);

  private:
    enum class Action { refresh, set, reboot, factory_reset, export_log, test, scan, change_user };
    struct Section {
        std::string page;
        QString refresh_button;
        QString set_button;
        // Further buttons of the section: name, text, what it does.
        std::vector<std::tuple<QString, QString, Action>> more = {};
    };
    struct Editor {
        QLineEdit *line = nullptr;
        QCheckBox *box = nullptr;
        QComboBox *combo = nullptr;  // a number chosen from a list (item data: the value)
        bool read_only = false;
    };

    void build_tab(QWidget *host, const std::vector<Section> &sections, bool with_log);
    void refresh_cameras();
    void on_event(const PageEvent &event);  // UI thread
    void show_values(const std::string &page);
    void start_refresh(const std::string &page);
    void start_set(const std::string &page);
    void start_command(PageOperation operation, const std::string &log_text);
    void export_log();
    void choose_access_point(int row);
    void build_users(QWidget *box, QFormLayout *form);
    void choose_user(int row);
    void change_user();
    void write_log(const std::string &text);
    void set_refresh_enabled(const std::string &page, bool enabled);

    shell::DeviceTree &tree_;
    live::LogWriter *log_;
    shell::StripNotifier &strip_;
    std::unique_ptr<ParameterManager> manager_;
    // Set by the manager's listener when it reports a refusal on the UI thread itself.
    std::atomic<bool> refused_now_{false};
    CameraAccount account_;  // UI thread only: the camera the pages show
    ui::TextList *cameras_ = nullptr;
    QLabel *camera_label_ = nullptr;
    QPlainTextEdit *log_view_ = nullptr;
    ui::TextList *ap_list_ = nullptr;
    // The users page: the eight accounts in a list, the chosen one in three editors.
    ui::TextList *user_list_ = nullptr;
    QLineEdit *user_name_ = nullptr;
    QLineEdit *user_pswd_ = nullptr;
    QComboBox *user_power_ = nullptr;
    std::vector<Field> user_fields_;                 // UI thread only: what user_list_ shows
    std::vector<ScannedAccessPoint> access_points_;  // UI thread only: what ap_list_ shows
    FCupdateandbkup *update_ = nullptr;              // a child: goes with the window
    std::vector<std::string> camera_names_;
    int tree_token_ = -1;
    std::map<QString, QAbstractButton *> buttons_;
    std::map<QString, std::pair<std::string, Action>> actions_;  // button: page, action
    FileChooser choose_file_;
    std::map<std::string, QAbstractButton *> refresh_buttons_;
    std::map<std::string, std::map<std::string, Editor>> editors_;  // page, name
};

}  // namespace camvoro::config
