// Where the windows of the shell put their short messages: the main window's notification strip
// (three lines; lines not given are empty). The main window implements it; RecordingStrip keeps
// the messages for tests and for windows used without a main window.
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

namespace camvoro::shell {

class StripNotifier {
  public:
    virtual ~StripNotifier() = default;
    // Called on the UI thread.
    virtual void notify_strip(const QString &text, const QString &text2 = {},
                              const QString &text3 = {}) = 0;
};

class RecordingStrip final : public StripNotifier {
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

}  // namespace camvoro::shell
