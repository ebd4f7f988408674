/*
 * Loads a PCM WAVE chime and plays it on a thread of its own. parse_wave checks the RIFF chunks
 * and keeps only whole sample frames. prepare reads the file, checks that the default output
 * accepts the format, then moves a Player onto its own QThread. Later calls reach the Player only
 * through queued invocations, so its timer, sink and buffer are used on that thread alone; the
 * atomic start counter is the only state shared with callers. Destruction queues shutdown, waits
 * for the thread to end, then deletes the Player.
 */
#include "live/audio_alert.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <utility>

namespace camvoro::live {
namespace {

// A play makes this many start attempts, kStartSpacingMs apart.
constexpr int kStartsPerAlert = 6;
constexpr int kStartSpacingMs = 100;

// Little-endian reads, as RIFF stores its fields; callers check that the bytes exist.
std::uint32_t u32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

QAudioFormat audio_format(const WaveSound &sound) {
    QAudioFormat f;
    f.setSampleRate(sound.sample_rate);
    f.setChannelCount(sound.channels);
    // Any width but 8 is taken as signed 16-bit; parse_wave lets only these two through.
    f.setSampleFormat(sound.bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    return f;
}

}  // namespace

std::optional<WaveSound> parse_wave(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    std::optional<WaveSound> fmt;
    std::span<const std::uint8_t> data;
    bool have_data = false;
    std::size_t at = 12;
    // Each chunk needs an 8-byte header of id and size; fewer bytes left end the walk.
    while (bytes.size() - at >= 8) {
        const std::uint8_t *chunk = bytes.data() + at;
        const std::size_t size = u32(chunk + 4);
        const std::size_t room = bytes.size() - at - 8;
        // A chunk claiming more than remains rejects the whole file instead of reading a short
        // body.
        if (size > room) return std::nullopt;
        const std::uint8_t *body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 14) return std::nullopt;
            WaveSound s;
            const std::uint16_t tag = u16(body);
            s.channels = u16(body + 2);
            s.sample_rate = static_cast<int>(u32(body + 4));
            const std::uint16_t block = u16(body + 12);
            // A 14- or 15-byte fmt body has no bits field, so it is derived from the block align:
            // block 4 with 2 channels gives 16 bits.
            s.bits = size >= 16 ? u16(body + 14) : (s.channels > 0 ? block * 8 / s.channels : 0);
            if (tag != 1 || (s.bits != 8 && s.bits != 16) || s.channels < 1 || s.channels > 2 ||
                s.sample_rate < 1000 || s.sample_rate > 192000) {
                return std::nullopt;
            }
            fmt = std::move(s);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = std::span<const std::uint8_t>(body, size);
            // A later data chunk replaces an earlier one, as a later fmt chunk does.
            have_data = true;
        }
        // Odd-sized bodies are followed by one pad byte that size does not count.
        at += 8 + size + (size & 1);
        if (at > bytes.size()) break;
    }
    if (!fmt || !have_data) return std::nullopt;
    // Bytes per frame, 1 to 4 given the checks above; data is cut to whole frames, so 7 bytes of
    // 16-bit stereo keep 4.
    const std::size_t frame = static_cast<std::size_t>(fmt->channels * fmt->bits / 8);
    fmt->data.assign(data.begin(),
                     data.begin() + static_cast<std::ptrdiff_t>(data.size() / frame * frame));
    return fmt;
}

// Owns the output of the chime; every member runs on the alert thread.
class AudioAlert::Player final : public QObject {
  public:
    Player(WaveSound sound, QAudioDevice device, std::atomic<int> &starts)
        : sound_(std::move(sound)), device_(std::move(device)), starts_(starts) {
        // The sink reads this copy through a QBuffer, so it has to live as long as the Player.
        bytes_ = QByteArray(reinterpret_cast<const char *>(sound_.data.data()),
                            static_cast<qsizetype>(sound_.data.size()));
    }

    void play() {
        if (closed_) return;
        if (!timer_) {
            timer_ = new QTimer(this);
            timer_->setInterval(kStartSpacingMs);
            connect(timer_, &QTimer::timeout, this, &Player::tick);
        }
        // A play while the timer runs only refills the count, which lengthens the sequence instead
        // of starting a second one.
        remaining_ = kStartsPerAlert;
        if (!timer_->isActive()) {
            // The first attempt is immediate; the timer gives the rest.
            tick();
            if (remaining_ > 0) timer_->start();
        }
    }

    // Deleting the sink may run this thread's posted calls, so the members are cleared first
    // and a late play finds the player closed.
    void shutdown() {
        closed_ = true;
        delete std::exchange(timer_, nullptr);
        QAudioSink *sink = std::exchange(sink_, nullptr);
        if (sink) sink->stop();
        delete sink;
        delete std::exchange(buffer_, nullptr);
        QThread::currentThread()->quit();
    }

  private:
    void tick() {
        // The timer is stopped on the last count, but this tick still makes its attempt below.
        if (remaining_ > 0) --remaining_;
        if (remaining_ == 0 && timer_) timer_->stop();
        if (!sink_) {
            sink_ = new QAudioSink(device_, audio_format(sound_), this);
            buffer_ = new QBuffer(&bytes_, this);
        }
        // A sound still playing is left to finish, and this tick is spent without a start.
        if (sink_->state() == QAudio::ActiveState) return;
        // Stopping and reopening the buffer rewinds it, so the sound starts from its beginning.
        sink_->stop();
        buffer_->close();
        buffer_->open(QIODevice::ReadOnly);
        sink_->start(buffer_);
        // Counted only when a start really happened, so a play can add fewer than six.
        starts_.fetch_add(1);
    }

    const WaveSound sound_;
    const QAudioDevice device_;
    std::atomic<int> &starts_;
    QByteArray bytes_;
    QAudioSink *sink_ = nullptr;
    QBuffer *buffer_ = nullptr;
    QTimer *timer_ = nullptr;
    int remaining_ = 0;
    bool closed_ = false;
};

AudioAlert::AudioAlert() = default;

AudioAlert::~AudioAlert() {
    // Nothing was started if prepare never succeeded.
    if (!player_) return;
    QMetaObject::invokeMethod(
        player_, [p = player_] { p->shutdown(); }, Qt::QueuedConnection);
    // shutdown quits the thread's event loop, so the wait returns only after it has run; the
    // Player is then idle and can be deleted from this thread.
    thread_->wait();
    delete player_;
}

AudioAlert::Status AudioAlert::prepare(const QString &path) {
    // A second call keeps the player already made.
    if (player_) return Status::Ready;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return Status::NoDevice;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Status::BadSound;
    const QByteArray raw = file.readAll();
    auto sound = parse_wave(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(raw.constData()),
                                      static_cast<std::size_t>(raw.size())));
    if (!sound) return Status::BadSound;
    // Checked before any thread exists, so a refused format leaves the object unprepared and play
    // a no-op.
    if (!device.isFormatSupported(audio_format(*sound))) return Status::FormatRefused;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("alert sound"));
    player_ = new Player(std::move(*sound), device, starts_);
    // Moved before the thread starts, so the timer, sink and buffer that queued calls create
    // belong to that thread.
    player_->moveToThread(thread_.get());
    thread_->start();
    return Status::Ready;
}

void AudioAlert::play() {
    if (!player_) return;
    // Queued, so the caller never waits on the audio device.
    QMetaObject::invokeMethod(
        player_, [p = player_] { p->play(); }, Qt::QueuedConnection);
}

QString AudioAlert::failure_text(Status status) {
    const QString advice =
        QStringLiteral("\n请检查声音系统是否可用，以及声卡是否被其他设备占用，否则将听不到声音！");
    switch (status) {
        case Status::NoDevice:
            return QStringLiteral("Create sound device Failed!") + advice;
        case Status::FormatRefused:
            return QStringLiteral("error on set sound device format") + advice;
        // These give the empty string, which callers take as nothing to show.
        case Status::Ready:
        case Status::BadSound:
            break;
    }
    return {};
}

}  // namespace camvoro::live
