/*
 * Passes recorder log lines straight to the log writer and posts warnings to the strip on the UI
 * thread.
 */
#include "shell/recording_reporter.h"

#include <QMetaObject>
#include <QString>

#include "shell/strip_notifier.h"

namespace camvoro::shell {

RecordingReporter::RecordingReporter(live::LogWriter &log, StripNotifier *strip,
                                     QObject *strip_owner)
    : log_(log), strip_(strip), strip_owner_(strip_owner) {}

void RecordingReporter::write_log(std::string_view user, std::string_view address,
                                  std::string_view text, int type) {
    log_.write_log(user, address, text, type);
}

void RecordingReporter::show_warning(std::string_view text) {
    // The warning is dropped when no strip was given or its owner is gone; otherwise a queued call
    // runs in the owner's thread with its own copy of the text.
    QObject *owner = strip_owner_.data();
    if (!strip_ || !owner) return;
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    StripNotifier *strip = strip_;
    QMetaObject::invokeMethod(
        owner, [strip, line] { strip->notify_strip(line); }, Qt::QueuedConnection);
}

}  // namespace camvoro::shell
