#include "live/audio_device_factory.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include "live/my_audio_cls.h"
#include "ui/dialogs.h"

namespace camvoro::live {

DeviceAudioFactory::DeviceAudioFactory(ui::DialogService &dialogs, QWidget *owner)
    : alert_status_(alert_.prepare()) {
    // The sound system's device list is first touched here, on the UI thread, before any
    // window's audio thread uses it.
    QMediaDevices::audioOutputs();
    const QString text = AudioAlert::failure_text(alert_status_);
    if (!text.isEmpty()) dialogs.message_box(owner, QStringLiteral("error"), text);
}

std::unique_ptr<ChannelAudio> DeviceAudioFactory::create() {
    return std::make_unique<CMyAudioCls>(alert_.ready() ? &alert_ : nullptr);
}

}  // namespace camvoro::live
