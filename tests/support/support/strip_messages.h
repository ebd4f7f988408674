// Keeps the messages a window puts into the notification strip, for windows tested without a
// main window.
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

#include "shell/strip_notifier.h"

namespace camvoro::shell::testing {

class StripMessages final : public StripNotifier {
  public:
    void notify_strip(const QString &text, const QString &text2, const QString &text3) override {
        std::lock_guard g(lock_);
        messages_.push_back({text, text2, text3});
    }
    // Every message so far, each as its three lines.
    std::vector<QStringList> messages() const {
        std::lock_guard g(lock_);
        return messages_;
    }
    // The first line of the last message, empty when there was none.
    QString last() const {
        std::lock_guard g(lock_);
        return messages_.empty() ? QString() : messages_.back().value(0);
    }
    void clear() {
        std::lock_guard g(lock_);
        messages_.clear();
    }

  private:
    mutable std::mutex lock_;
    std::vector<QStringList> messages_;  // guarded by lock_
};

}  // namespace camvoro::shell::testing
