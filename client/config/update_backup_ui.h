// The upgrade and backup page of the parameter manager: firmware, web UI and parameter files
// uploaded to the camera, the camera's parameters saved to a file, each with a busy bar while its
// request runs and the result's message on the notification strip.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http_client.h"
#include "parameter_manager.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace camvoro::shell {
class StripNotifier;
}

namespace camvoro::config {

class FCupdateandbkup : public QWidget {
    Q_OBJECT
  public:
    FCupdateandbkup(shell::StripNotifier &strip, QWidget *parent = nullptr, HttpLimits limits = {});
    // Abandons the running requests: no result is shown afterwards.
    ~FCupdateandbkup() override;

    // Asks for a file: the title, and whether it is one to write. Empty: cancelled.
    using FileChooser = std::function<QString(const QString &title, bool save)>;
    void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }

    // Gives the page a camera (`camera` counts the assignments); requests still running for the
    // previous one are abandoned and the chosen paths stay.
    void assign(const CameraAccount &account, uint64_t camera);

    // What a button does, by its name.
    void click(const QString &button);
    // True while any of the page's requests runs.
    bool busy() const;
    QString path_label(const QString &name) const;

  signals:
    // A result was shown (or, for codes with nothing to say, dropped silently).
    void finished(int operation);

  private:
    enum Operation { firmware, web_ui, restore, backup, kOperations };
    struct Context {
        FCupdateandbkup *self = nullptr;
        Operation operation = firmware;
        uint64_t camera = 0;
        uint64_t serial = 0;  // which request of the page
        std::string path;
    };
    struct Running {
        std::unique_ptr<Context> context;
        std::unique_ptr<HttpRequest> request;  // destroyed first: abandoned before the context
    };

    static void on_result(int code, const char *body, size_t length, void *context);
    void start(Operation operation);
    void done(Operation operation, uint64_t serial, const QString &first, const QString &second);
    void choose(QLabel *label, QString *path, bool save);
    void update_busy();

    shell::StripNotifier &strip_;
    const HttpLimits limits_;
    FileChooser choose_file_;
    CameraAccount account_;  // UI thread only
    uint64_t camera_ = 0;    // UI thread only; 0 before the first camera
    uint64_t serial_ = 0;    // UI thread only: requests started so far
    QString firmware_path_, web_ui_path_, restore_path_, backup_path_;
    std::array<Running, kOperations> running_;  // UI thread only
    QLabel *update_dev_ = nullptr;
    QLabel *update_ui_ = nullptr;
    QLabel *restore_dev_ = nullptr;
    QLabel *backup_label_ = nullptr;
    QProgressBar *progress_ = nullptr;
};

}  // namespace camvoro::config
