// The recorder's reports in the client: status lines go to the event log, warnings to the
// notification strip (posted to the UI thread, since the recorder reports from its own threads).
#pragma once

#include <QObject>
#include <QPointer>

#include "live/log_writer.h"
#include "recording/reporter.h"

namespace camvoro::shell {

class StripNotifier;

class RecordingReporter final : public QObject, public recording::Reporter {
    Q_OBJECT
  public:
    // `strip` belongs to the UI thread and may be null (no strip: warnings go to the log only).
    RecordingReporter(live::LogWriter &log, StripNotifier *strip, QObject *strip_owner);

    void write_log(std::string_view user, std::string_view address, std::string_view text,
                   int type) override;
    void show_warning(std::string_view text) override;

  private:
    live::LogWriter &log_;
    StripNotifier *const strip_;
    QPointer<QObject> strip_owner_;
};

}  // namespace camvoro::shell
