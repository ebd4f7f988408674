// Stream sharing: the channels of one camera share its video and audio streams; the first channel
// that wants a stream asks the camera for it and the last one that lets go stops it. Talk belongs
// to one channel at a time.
#include <atomic>

#include "protocol/connection.h"
#include "protocol/packet.h"

namespace camvoro::protocol {

namespace detail {

void restart_streams(const ConnectionPtr &c) {
    std::lock_guard g(c->stream_lock);
    if (c->video_users > 0) {
        uint8_t one = 1;
        if (!send_on_command(*c, MOIP_VIDEO_START_REQ, &one, 1)) {
            c->video_users = 0;
            post_int_stream(c, StreamKind::video, MOIP_EV_VIDEO, -1);
        }
    }
    if (c->audio_users > 0) {
        uint8_t one = 1;
        if (!send_on_command(*c, MOIP_AUDIO_START_REQ, &one, 1)) {
            c->audio_users = 0;
            post_int_stream(c, StreamKind::audio, MOIP_EV_AUDIO, -1);
        }
    }
    if (c->talk_active) {
        uint8_t three = 3;
        if (!send_on_command(*c, MOIP_TALK_START_REQ, &three, 1)) {
            c->talk_active = false;
            post_int_stream(c, StreamKind::talk, MOIP_EV_TALK, -1);
        }
    }
}

bool stream_wanted(CameraConnection &c) {
    std::lock_guard g(c.stream_lock);
    return c.video_users > 0 || c.audio_users > 0 || c.talk_active;
}

}  // namespace detail

using namespace detail;

namespace {

struct WakeOnExit {
    CameraConnection &c;
    ~WakeOnExit() { wake_waiters(c); }
};

// What differs between the video and the audio stream of a camera.
struct SharedStream {
    int CameraConnection::*users;
    std::atomic<bool> ChannelSlot::*flag;
    uint16_t start_request;
    uint16_t stop_request;
    int32_t event;
};
constexpr SharedStream kVideo{&CameraConnection::video_users, &ChannelSlot::video_on,
                              MOIP_VIDEO_START_REQ, MOIP_VIDEO_STOP, MOIP_EV_VIDEO};
constexpr SharedStream kAudio{&CameraConnection::audio_users, &ChannelSlot::audio_on,
                              MOIP_AUDIO_START_REQ, MOIP_AUDIO_STOP, MOIP_EV_AUDIO};

// The first channel that wants the stream asks the camera; later ones share it at once.
void start_shared(int32_t handle, const SharedStream &stream) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return;
    WakeOnExit wake{*c};  // the media loop and delivery threads see the change
    ChannelSlot &s = c->channels[slot];
    int &users = (*c).*stream.users;
    std::lock_guard g(c->stream_lock);
    if ((s.*stream.flag).load()) return;
    s.*stream.flag = true;
    if (users > 0) {
        ++users;
        post_int_one(c, slot, stream.event, 0);
        return;
    }
    users = 1;
    uint8_t one = 1;
    if (!send_on_command(*c, stream.start_request, &one, 1)) {
        users = 0;
        post_int_one(c, slot, stream.event, -1);
    }
}

// The last channel that lets go of the stream stops it at the camera.
void stop_shared(int32_t handle, const SharedStream &stream) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return;
    WakeOnExit wake{*c};  // the media loop and delivery threads see the change
    ChannelSlot &s = c->channels[slot];
    int &users = (*c).*stream.users;
    {
        std::lock_guard g(c->stream_lock);
        if (!(s.*stream.flag).load()) return;
        if (users > 0 && --users == 0) send_on_command(*c, stream.stop_request, nullptr, 0);
    }
    if (t_delivery_slot == &s) {
        s.*stream.flag = false;  // called from this channel's own frame callback: the lock is held
        return;
    }
    std::lock_guard l(s.lock);
    s.*stream.flag = false;
}

}  // namespace

void start_video(int32_t handle) {
    start_shared(handle, kVideo);
}
void stop_video(int32_t handle) {
    stop_shared(handle, kVideo);
}
void start_audio(int32_t handle) {
    start_shared(handle, kAudio);
}
void stop_audio(int32_t handle) {
    stop_shared(handle, kAudio);
}

void start_talk(int32_t handle) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return;
    WakeOnExit wake{*c};  // the media loop and delivery threads see the change
    ChannelSlot &s = c->channels[slot];
    std::lock_guard g(c->stream_lock);
    if (s.talk_on.load()) return;
    if (c->talk_active) {
        // Another channel talks already: it keeps the camera's speaker.
        post_int_one(c, slot, MOIP_EV_TALK, -2);
        return;
    }
    c->talk_active = true;
    s.talk_on = true;
    uint8_t three = 3;
    if (!send_on_command(*c, MOIP_TALK_START_REQ, &three, 1)) {
        c->talk_active = false;
        post_int_one(c, slot, MOIP_EV_TALK, -1);
    }
}

void stop_talk(int32_t handle) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return;
    WakeOnExit wake{*c};  // the media loop and delivery threads see the change
    ChannelSlot &s = c->channels[slot];
    std::lock_guard g(c->stream_lock);
    if (!s.talk_on.load()) return;
    if (c->talk_active) {
        send_on_command(*c, MOIP_TALK_STOP, nullptr, 0);
        c->talk_active = false;
    }
    s.talk_on = false;
}

}  // namespace camvoro::protocol
