#pragma once

#include <memory>

#include "live/audio_alert.h"
#include "live/channel_audio.h"

class QWidget;

namespace camvoro::ui {
class DialogService;
}

namespace camvoro::live {

// Makes the windows' CMyAudioCls objects on the system's sound devices and holds the program's
// alert chime. Made once, by the main window, on the UI thread: it prepares the chime there and
// tells the user through `dialogs` when the sound system cannot play it.
class DeviceAudioFactory final : public AudioFactory {
  public:
    explicit DeviceAudioFactory(ui::DialogService &dialogs, QWidget *owner = nullptr);
    std::unique_ptr<ChannelAudio> create() override;

    AudioAlert &alert() { return alert_; }
    AudioAlert::Status alert_status() const { return alert_status_; }

  private:
    AudioAlert alert_;
    AudioAlert::Status alert_status_;
};

}  // namespace camvoro::live
