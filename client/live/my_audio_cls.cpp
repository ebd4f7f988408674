/*
 * Plays and captures one live window's sound through a Worker that lives on a dedicated Qt thread.
 * The public methods may run on any thread: they update the atomic flags, the playback queue and
 * the decoder, then post queued calls to the Worker, which owns the QAudioSink and QAudioSource.
 * For playback, play_audio_record decodes ADPCM under play_lock_ and pushes the samples into
 * queue_, and a 10 ms timer on the Worker drains the queue into the sink. For talk, each readyRead
 * fills rotating capture buffers, and every full buffer becomes a talk record in send_talk. A
 * device failure clears the matching open flag and beeps; the destructor posts shutdown and waits
 * for the thread before freeing the Worker.
 */
#include "live/my_audio_cls.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "live/audio_alert.h"
#include "protocol/session.h"

namespace camvoro::live {
namespace {

// The output keeps about 160 ms of sound beyond what waits in the playback queue.
constexpr qsizetype kSinkBufferBytes = 4 * AudioPlaybackQueue::kBufferBytes;
// The input device hands over sound every 40 ms, one capture buffer at a time.
constexpr qsizetype kSourceBufferBytes = AudioPlaybackQueue::kBufferBytes;
// The sink is topped up every 10 ms, several times per capture-sized buffer, so it rarely runs dry
// between ticks.
constexpr int kFeedIntervalMs = 10;
// The destructor waits this long, then keeps waiting without limit, so this only splits the wait
// in two.
constexpr auto kQuitWait = std::chrono::milliseconds(300);

// The sink and the source share this format, so played and captured bytes have the same layout.
QAudioFormat pcm_format() {
    QAudioFormat f;
    f.setSampleRate(8000);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// Little-endian: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The inverse of put_u32: bytes 04 03 02 01 read back as 0x01020304.
std::uint32_t get_u32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// Truncating to 32 bits makes the count wrap after 2^32 ms, about 49.7 days.
std::uint32_t audio_tick_ms() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The devices of one CMyAudioCls; every member runs on the audio thread.
class CMyAudioCls::Worker final : public QObject {
  public:
    explicit Worker(CMyAudioCls &owner) : owner_(owner) {}

    // Any previous sink is closed first, so a reopen replaces it. The timer is made once and
    // reused. The immediate feed() sends what is already queued without waiting for the first
    // tick.
    void open_output() {
        close_output();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return fail_output();
        sink_ = new QAudioSink(device, pcm_format(), this);
        sink_->setBufferSize(kSinkBufferBytes);
        sink_io_ = sink_->start();
        if (sink_io_ == nullptr || sink_->error() != QAudio::NoError) return fail_output();
        if (!feed_timer_) {
            feed_timer_ = new QTimer(this);
            feed_timer_->setInterval(kFeedIntervalMs);
            connect(feed_timer_, &QTimer::timeout, this, &Worker::feed);
        }
        feed_timer_->start();
        feed();
    }

    // The timer is only stopped and is kept for the next open_output; shutdown deletes it.
    void close_output() {
        if (feed_timer_) feed_timer_->stop();
        // The members are cleared first: deleting a device may run this thread's posted calls.
        QAudioSink *sink = std::exchange(sink_, nullptr);
        sink_io_ = nullptr;
        if (!sink) return;
        sink->stop();
        delete sink;
    }

    // The encoder and all capture buffers are reset, so every talk session starts from a clean
    // ADPCM state. The handle is set before the device opens; on failure, close_capture sets it
    // back to -1.
    void start_capture(std::int32_t handle) {
        close_capture();
        owner_.encoder_ = {};
        owner_.talk_handle_ = handle;
        owner_.capture_current_ = 0;
        owner_.capture_fill_ = 0;
        for (auto &b : owner_.capture_) b.fill(0);
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return fail_capture();
        source_ = new QAudioSource(device, pcm_format(), this);
        source_->setBufferSize(kSourceBufferBytes);
        source_io_ = source_->start();
        if (source_io_ == nullptr || source_->error() != QAudio::NoError) return fail_capture();
        connect(source_io_, &QIODevice::readyRead, this, &Worker::captured);
    }

    // The handle goes to -1 first, so send_talk stops writing to the socket. The device is
    // disconnected before stop, so captured() is not called again for a dying device.
    void close_capture() {
        owner_.talk_handle_ = -1;
        QAudioSource *source = std::exchange(source_, nullptr);
        QIODevice *io = std::exchange(source_io_, nullptr);
        if (!source) return;
        if (io) io->disconnect(this);
        source->stop();
        delete source;
    }

    // This is the last call the thread runs; quit() ends its event loop, which lets the
    // destructor's wait return.
    void shutdown() {
        close_capture();
        close_output();
        delete std::exchange(feed_timer_, nullptr);
        QThread::currentThread()->quit();
    }

  private:
    // Clearing output_open_ makes play_audio_record stop queueing, and clearing the queue drops
    // what could no longer play.
    void fail_output() {
        close_output();
        owner_.output_open_.store(false);
        owner_.queue_.clear();
        owner_.beep();
    }

    void fail_capture() {
        close_capture();
        owner_.capture_open_.store(false);
        owner_.beep();
    }

    // Hands queued buffers to the output as far as it has room.
    void feed() {
        // Each pass takes at most 4096 bytes and no more than the sink can accept. The loop ends
        // when the sink is full or the queue is empty. bytes_played_ counts the bytes handed to
        // write().
        if (!sink_io_) return;
        std::array<std::uint8_t, 4096> chunk{};
        for (;;) {
            const qsizetype room = std::min<qsizetype>(sink_->bytesFree(), chunk.size());
            if (room <= 0) break;
            const std::size_t n = owner_.queue_.take(
                std::span<std::uint8_t>(chunk.data(), static_cast<std::size_t>(room)));
            if (n == 0) break;
            sink_io_->write(reinterpret_cast<const char *>(chunk.data()), static_cast<qint64>(n));
            owner_.bytes_played_.fetch_add(n);
        }
    }

    // Fills the capture buffers in turn; each full one becomes a talk record.
    void captured() {
        // A short read leaves capture_fill_ where it stopped, and the next readyRead continues in
        // the same buffer. Only a full buffer is sent. It is then zeroed, and the index moves on
        // modulo kCaptureBuffers.
        while (source_io_) {
            auto &buffer = owner_.capture_[static_cast<std::size_t>(owner_.capture_current_)];
            char *bytes = reinterpret_cast<char *>(buffer.data());
            const qint64 n = source_io_->read(
                bytes + owner_.capture_fill_,
                static_cast<qint64>(AudioPlaybackQueue::kBufferBytes - owner_.capture_fill_));
            if (n <= 0) break;
            owner_.capture_fill_ += static_cast<std::size_t>(n);
            if (owner_.capture_fill_ < AudioPlaybackQueue::kBufferBytes) continue;
            owner_.send_talk(buffer);
            buffer.fill(0);
            owner_.capture_fill_ = 0;
            owner_.capture_current_ = (owner_.capture_current_ + 1) % kCaptureBuffers;
        }
    }

    CMyAudioCls &owner_;
    QAudioSink *sink_ = nullptr;
    QIODevice *sink_io_ = nullptr;  // owned by sink_
    QTimer *feed_timer_ = nullptr;
    QAudioSource *source_ = nullptr;
    QIODevice *source_io_ = nullptr;  // owned by source_
};

CMyAudioCls::CMyAudioCls(AudioAlert *alert) : alert_(alert) {}

// The thread and the worker are taken out under the lock, so a reset_output or stop_capture that
// runs afterwards finds no worker and posts nothing. With no thread ever started, there is nothing
// to stop.
CMyAudioCls::~CMyAudioCls() {
    std::unique_ptr<QThread> thread;
    Worker *worker = nullptr;
    {
        std::lock_guard g(thread_lock_);
        thread = std::move(thread_);
        worker = worker_;
        worker_ = nullptr;
    }
    if (!thread) return;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->shutdown(); }, Qt::QueuedConnection);
    // The thread ends within a few milliseconds; it is never cut off, since it may be inside
    // the sound system's client library, and the worker must not be freed while it runs.
    if (!thread->wait(QDeadlineTimer(kQuitWait.count()))) thread->wait();
    delete worker;
}

// The caller holds thread_lock_. The thread starts with the first open. The Worker has no parent,
// so the destructor deletes it explicitly.
void CMyAudioCls::ensure_thread() {
    if (thread_) return;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("window audio"));
    worker_ = new Worker(*this);
    worker_->moveToThread(thread_.get());
    thread_->start();
}

// The flag is set before the open is posted, so records arriving while the sink opens are queued
// and played once it starts.
void CMyAudioCls::open_output() {
    {
        std::lock_guard p(play_lock_);
        decoder_ = {};
    }
    queue_.clear();
    output_open_.store(true);
    std::lock_guard g(thread_lock_);
    ensure_thread();
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->open_output(); }, Qt::QueuedConnection);
}

// Only posts a close when the thread exists; before any open there is no device to close.
void CMyAudioCls::reset_output() {
    output_open_.store(false);
    queue_.clear();
    {
        std::lock_guard p(play_lock_);
        decoder_ = {};
    }
    std::lock_guard g(thread_lock_);
    if (!worker_) return;
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->close_output(); }, Qt::QueuedConnection);
}

// The record must hold the 17-byte header plus 160 ADPCM bytes and carry 160 at offset 13, the
// same field send_talk writes; anything else is ignored. Decoding happens even while the output is
// closed, so the decoder keeps following the stream.
void CMyAudioCls::play_audio_record(std::span<const std::uint8_t> record) {
    if (record.size() < kAudioRecordData + kAudioRecordAdpcm) return;
    if (get_u32(record.data() + 13) != kAudioRecordAdpcm) return;
    std::array<std::int16_t, AudioPlaybackQueue::kSamples> samples{};
    {
        std::lock_guard p(play_lock_);
        decode_adpcm(decoder_, record.subspan(kAudioRecordData, kAudioRecordAdpcm), samples);
    }
    if (output_open_.load()) queue_.push(samples);
}

void CMyAudioCls::start_capture(std::int32_t handle) {
    capture_open_.store(true);
    std::lock_guard g(thread_lock_);
    ensure_thread();
    QMetaObject::invokeMethod(
        worker_, [w = worker_, handle] { w->start_capture(handle); }, Qt::QueuedConnection);
}

void CMyAudioCls::stop_capture() {
    capture_open_.store(false);
    std::lock_guard g(thread_lock_);
    if (!worker_) return;
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->close_capture(); }, Qt::QueuedConnection);
}

void CMyAudioCls::play_alert() {
    if (alert_) alert_->play();
}

// A beep is counted every time, but only sounds when a QApplication exists; it is posted to that
// application's thread.
void CMyAudioCls::beep() {
    beeps_.fetch_add(1);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (app)
        QMetaObject::invokeMethod(
            app, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

// Writes the record layout: tick at 0, zero at 4, wall-clock seconds at 8, zero at 12, the ADPCM
// length at 13, then 160 ADPCM bytes from 17, for 177 in all. The tick is written last, after
// encoding. talk_records_ counts every record built; talk_sent_ counts only successful sends.
void CMyAudioCls::send_talk(std::span<const std::int16_t> samples) {
    std::uint8_t *record = talk_record_.data();
    put_u32(record + 8, static_cast<std::uint32_t>(std::time(nullptr)));
    put_u32(record + 13, kAudioRecordAdpcm);
    record[12] = 0;
    put_u32(record + 4, 0);
    encode_adpcm(encoder_, samples,
                 std::span<std::uint8_t>(record + kAudioRecordData, kAudioRecordAdpcm));
    put_u32(record + 0, audio_tick_ms());
    talk_records_.fetch_add(1);
    if (talk_handle_ != -1 && protocol::send_talk_data(talk_handle_, record, kTalkRecordSize)) {
        talk_sent_.fetch_add(1);
    }
}

}  // namespace camvoro::live
