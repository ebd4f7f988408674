// Where the windows of the shell put their short messages: the main window's notification strip
// (three lines; lines not given are empty). The main window implements it.
#pragma once

#include <QString>

namespace camvoro::shell {

class StripNotifier {
  public:
    virtual ~StripNotifier() = default;
    // Called on the UI thread.
    virtual void notify_strip(const QString &text, const QString &text2 = {},
                              const QString &text3 = {}) = 0;
};

}  // namespace camvoro::shell
