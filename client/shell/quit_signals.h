// SIGTERM and SIGINT (a desktop log-out, a service stop, Ctrl+C) end the program through the same
// path as its close button: streams stopped, recordings and the database closed, exit status 0.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace camvoro::shell {

class QuitSignals final : public QObject {
    Q_OBJECT
  public:
    // on_quit runs on the thread that created the object, once per signal received. One object
    // at a time; the signals get their default action back when it is destroyed.
    explicit QuitSignals(std::function<void()> on_quit, QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // False when the handlers could not be installed (the signals keep their default action).
    bool installed() const { return notifier_ != nullptr; }

  private:
    void read_signals();

    std::function<void()> on_quit_;
    int fds_[2] = {-1, -1};  // the handler writes to [1]; the notifier reads [0]
    QSocketNotifier *notifier_ = nullptr;
};

}  // namespace camvoro::shell
