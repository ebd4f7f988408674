// The 23-byte message header shared by the command ("MO_O"), media ("MO_V") and search ("MO_I")
// channels, and the command ids with their payload sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace camvoro::protocol {

constexpr size_t kHeaderSize = 23;
constexpr char kMagicCommand[] = "MO_O";
constexpr char kMagicMedia[] = "MO_V";
constexpr char kMagicSearch[] = "MO_I";

// Command channel, client to camera.
constexpr uint16_t MOIP_LOGIN_REQ = 0;
constexpr uint16_t MOIP_VERIFY_REQ = 2;
constexpr uint16_t MOIP_VIDEO_START_REQ = 4;
constexpr uint16_t MOIP_VIDEO_STOP = 6;
constexpr uint16_t MOIP_AUDIO_START_REQ = 8;
constexpr uint16_t MOIP_AUDIO_STOP = 10;
constexpr uint16_t MOIP_TALK_START_REQ = 11;
constexpr uint16_t MOIP_TALK_STOP = 13;
constexpr uint16_t MOIP_PTZ_REQ = 14;
constexpr uint16_t MOIP_IMAGE_PARAMS_REQ = 16;
constexpr uint16_t MOIP_IMAGE_SET_REQ = 19;
constexpr uint16_t MOIP_KEEPALIVE = 255;

// Command channel, camera to client.
constexpr uint16_t MOIP_LOGIN_RESP = 1;
constexpr uint16_t MOIP_VERIFY_RESP = 3;
constexpr uint16_t MOIP_VIDEO_START_RESP = 5;
constexpr uint16_t MOIP_AUDIO_START_RESP = 9;
constexpr uint16_t MOIP_TALK_START_RESP = 12;
constexpr uint16_t MOIP_IMAGE_PARAMS_RESP = 17;
constexpr uint16_t MOIP_IMAGE_CHANGED = 18;
constexpr uint16_t MOIP_ALARM_NOTIFY = 25;

// Media channel.
constexpr uint16_t MOIP_MEDIA_LOGIN = 0;  // client to camera: uint32 media id
constexpr uint16_t MOIP_VIDEO_DATA = 1;   // camera to client
constexpr uint16_t MOIP_AUDIO_DATA = 2;   // camera to client
constexpr uint16_t MOIP_TALK_DATA = 3;    // client to camera; from the camera: rebuild the session

constexpr size_t kCredentialField = 13;  // user name and password fields of MOIP_VERIFY_REQ
constexpr size_t kVerifyPayload = 2 * kCredentialField;
constexpr size_t kImageParamsSize = 8;
constexpr size_t kImageChangedSize = 2;
constexpr size_t kAlarmSize = 9;

// Video frame record: capture time at 4, image length at 9, JPEG from 13.
constexpr size_t kVideoRecordHeader = 13;
constexpr uint32_t kMaxImageLength = 100000;  // image lengths at or above this are not delivered
// Audio and talk records: data length at 13, 160 ADPCM bytes from 17.
constexpr size_t kAudioRecordHeader = 17;
constexpr uint32_t kAudioDataLength = 160;
constexpr size_t kTalkRecordSize = 177;

struct PacketHeader {
    char magic[4];
    uint16_t command;
    uint8_t mask_flag;
    uint8_t mask_key[8];
    uint32_t length;
    uint32_t length_copy;
};

// Little-endian helpers for payload fields.
inline uint16_t get_u16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t get_u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put_u16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes a plain header (mask flag and key zero, the length in both fields).
void encode_header(uint8_t out[kHeaderSize], const char *magic, uint16_t command, uint32_t length);
// Reads any header; the flag and key are returned but callers ignore them on "MO_O" and "MO_V".
PacketHeader decode_header(const uint8_t in[kHeaderSize]);
bool has_magic(const uint8_t *bytes, const char *magic);

// XORs byte i with key[i % 8]; the same call unmasks.
void mask_payload(uint8_t *data, size_t size, const uint8_t key[8]);

// Builds header and payload in one buffer and writes all of it. Returns false as soon as a write
// fails; never retries a failed write or closes the socket. Callers serialise per socket.
bool send_packet(const char *magic, int socket, uint16_t command, uint32_t length,
                 const void *payload);

// Fills a 26-byte MOIP_VERIFY_REQ payload: each field at most 12 characters and a NUL.
void build_verify_payload(uint8_t out[kVerifyPayload], const char *user, const char *password);

}  // namespace camvoro::protocol
