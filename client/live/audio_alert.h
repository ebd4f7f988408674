#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QThread;

namespace camvoro::live {

// A PCM sound read from a RIFF/WAVE file.
struct WaveSound {
    int channels = 0;
    int sample_rate = 0;
    int bits = 0;  // 8 or 16
    std::vector<std::uint8_t> data;
};

// Reads a RIFF file of form WAVE: its "fmt " chunk (at least 14 bytes, PCM, 8 or 16 bits) and
// its "data" chunk; chunks are word-aligned. Nothing when the bytes are not such a file or a
// chunk runs past the end.
std::optional<WaveSound> parse_wave(std::span<const std::uint8_t> bytes);

// The alert chime of the whole program, played on alarms and link losses. Prepared once, when
// the main window is made; played from any thread without waiting: each play starts the sound
// six times, 100 ms apart, on a thread of its own (a start while it still sounds lets it go on).
class AudioAlert {
  public:
    enum class Status { Ready, NoDevice, FormatRefused, BadSound };

    AudioAlert();
    ~AudioAlert();
    AudioAlert(const AudioAlert &) = delete;
    AudioAlert &operator=(const AudioAlert &) = delete;

    // Loads the chime from a resource or file and checks that the default output takes its
    // format. Call once, from the UI thread.
    Status prepare(const QString &path = QStringLiteral(":/skin/alert.wav"));
    bool ready() const { return player_ != nullptr; }
    void play();
    // How often the sound has been started from its beginning so far.
    int starts() const { return starts_.load(); }

    // The message box text for a failed preparation (empty when nothing is to be shown).
    static QString failure_text(Status status);

  private:
    class Player;
    std::unique_ptr<QThread> thread_;
    Player *player_ = nullptr;  // lives on thread_; set by prepare, deleted after the thread ends
    std::atomic<int> starts_{0};
};

}  // namespace camvoro::live
