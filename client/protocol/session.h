// Camera sessions: one logged-in command connection per camera, shared by every channel
// (a live window or a recorder) that opens the same host and port. Everything that happens is
// reported to the channels as event codes; frames reach them through their delivery threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace camvoro::protocol {

// Event codes handed to a channel's event callback.
constexpr int32_t MOIP_EV_CONNECT = 0;    // int32: 2 connecting, 0 connected, 1 failed, 3 no host
constexpr int32_t MOIP_EV_LOGIN = 1;      // int32: login answer, -1 when it could not be sent
constexpr int32_t MOIP_EV_VERIFY = 2;     // int32: 0 logged in, 1 user wrong, 5 password wrong
constexpr int32_t MOIP_EV_LINK_LOST = 3;  // no data
constexpr int32_t MOIP_EV_RECONNECT = 4;  // int32: 0 rebuilt, n >= 1 attempt n failed
constexpr int32_t MOIP_EV_VIDEO = 5;      // int32: 0 granted, camera refusal, -1 not sent
constexpr int32_t MOIP_EV_AUDIO = 6;      // int32: as video; 7 camera has no audio
constexpr int32_t MOIP_EV_TALK = 7;       // int32: as video; 7 no talk; -2 talk already active
constexpr int32_t MOIP_EV_IMAGE_PARAMS = 10;   // 8 bytes
constexpr int32_t MOIP_EV_IMAGE_CHANGED = 11;  // 2 bytes
constexpr int32_t MOIP_EV_ALARM = 12;          // 9 bytes, byte 0 the alarm kind

// Frame kinds handed to a channel's frame callback.
constexpr int32_t MOIP_FRAME_AUDIO = 8;
constexpr int32_t MOIP_FRAME_VIDEO = 9;

constexpr int kConnectionTableSize = 1024;
constexpr int kChannelsPerCamera = 10;
constexpr size_t kCommandBufferSize = 4096;     // longer command payloads are skipped
constexpr size_t kDeliveryBufferSize = 204800;  // longer records are never delivered
constexpr int kRingSize = 100;
// Events waiting for one channel's event callback. When it is full, the oldest waiting
// notification (image parameters, image change, alarm) makes room; link and stream events are
// paced by the link and always kept.
constexpr size_t kEventQueueLimit = 256;

// Events run on short-lived threads of the session, one channel's events in the order they
// happened. data points to a copy of the event's value, valid only during the call (null for
// LINK_LOST).
using EventCallback = void (*)(int32_t event, const void *data, void *user);
// bytes is a copy of one frame record, valid only during the call.
using FrameCallback = void (*)(int32_t kind, const uint8_t *bytes, int32_t length, void *user);

// Opens a channel on the camera at host:port. Returns the handle (table index in the low 16 bits,
// slot number in the high 16 bits) or -1 when the table or the camera's 10 slots are full.
int32_t open_channel(const char *host, uint16_t port, const char *user, const char *password,
                     EventCallback event_callback, FrameCallback frame_callback, void *user_data);
// Stops the channel's streams and closes it; the last channel of a camera ends its session.
// No callback of the channel runs after this returns (except the one that called it).
void close_channel(int32_t handle);

void start_video(int32_t handle);
void stop_video(int32_t handle);
void start_audio(int32_t handle);
void stop_audio(int32_t handle);
void start_talk(int32_t handle);
void stop_talk(int32_t handle);

// A channel that shows pictures wants the newest one only: with this on, a video record that a
// newer one has already overtaken in the camera's frame ring is skipped when the channel's frame
// callback falls behind, so that the pictures stay current at a lower rate. Sound records are
// always delivered in order. Off when a channel opens (a recorder keeps every frame).
void set_newest_video_only(int32_t handle, bool on);

// What happened to one channel's frames and events so far.
struct ChannelStats {
    uint64_t video_delivered = 0;
    uint64_t audio_delivered = 0;
    uint64_t video_skipped = 0;   // overtaken by a newer picture (newest-video-only channels)
    uint64_t frames_overrun = 0;  // lost because the ring overtook the channel (video or sound)
    uint64_t events_dropped = 0;  // notifications dropped from a full event queue
    uint64_t frame_buffers = 0;   // frame buffers the camera's reader has made (all channels)
};
// False for a handle that is not open.
bool channel_stats(int32_t handle, ChannelStats &stats);

// Sends one command on the camera's command connection; dropped (false) unless logged in.
bool send_command(int32_t handle, uint16_t command, const void *payload, uint32_t length);
// Writes one MOIP_TALK_DATA record on the camera's media connection; false when it is not open.
bool send_talk_data(int32_t handle, const uint8_t *record, uint32_t length);

// The event's name ("MOIP_EV_CONNECT" ...) and the size of its data (4 for int32 values).
const char *event_name(int32_t event);
size_t event_data_size(int32_t event);

}  // namespace camvoro::protocol
