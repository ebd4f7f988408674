// The camera simulator: the camera side of the command ("MO_O") and media ("MO_V") channels and
// of the HTTP interface, all on one loopback port, with switches for every fault a real camera or
// network shows.
// Used in-process by tests (port 0) and by the program camsim.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace camvoro::camsim {

struct Account {
    std::string user;
    std::string password;
};

struct Options {
    int width = 640;  // 640x480 or 320x240
    int height = 480;
    int fps = 25;
    std::vector<Account> accounts{{"admin", ""}};
    bool audio = true;  // audio stream offered (otherwise audio start answers 7)
    bool talk = true;   // talk offered (otherwise talk start answers 7)
    // Frames are one flat colour (see set_colour) instead of the test picture.
    bool solid_colour = false;
    uint32_t colour = 0xff0000;  // 0xRRGGBB for solid_colour frames
    // Solid frames get a white top-left quarter, so that flip and mirror can be seen. (The test
    // picture shows them by itself: its frame counter sits top left, its clock top right.)
    bool corner_mark = false;
};

// One packet the camera received, header and payload as they arrived.
struct Packet {
    std::string channel;  // "MO_O" or "MO_V"
    uint16_t command = 0;
    std::vector<uint8_t> header;  // the 23 header bytes
    std::vector<uint8_t> payload;
};

// Image state that the pan/tilt and image commands change and MOIP_IMAGE_PARAMS_REQ reports
// (8 bytes: resolution, brightness, contrast, mode, flip/mirror, then three reserved bytes).
// Resolution, flip and mirror change the pictures sent from the next frame on.
struct ImageState {
    uint8_t resolution = 32;  // 8 = 320x240, 32 = 640x480
    uint8_t brightness = 128;
    uint8_t contrast = 4;
    uint8_t mode = 0;
    uint8_t flip = 0;  // bit 0 flip, bit 1 mirror
};

// Faults of the firmware and web UI upload answers. A wrong account needs none: it is answered
// 401 as a camera does.
enum class UploadFault {
    none,
    close_early,  // the connection is reset once early_close_after body bytes have arrived
    no_answer,    // the whole request is read, then the connection closes without a word
    stall,        // the whole request is read and never answered; the connection stays open
    wrong_text,   // a good upload is not taken and answered 200 with text instead of "ok.\n"
};

struct UploadFaults {
    UploadFault fault = UploadFault::none;
    uint64_t early_close_after = 0;  // close_early: body bytes read before the reset
    std::string text;                // wrong_text: the answer's body
};

// One HTTP request as the camera received it.
struct HttpRecord {
    std::string raw;  // head and body byte for byte (a refused or cut request: what was read)
    std::string method;
    std::string path;  // without the query
    std::string query;
    int status = 0;  // the status answered; 0 when none was (a fault or a stall)
};

// An image that an upload CGI took.
struct Upload {
    std::string cgi;  // "/upgrade_firmware.cgi" or "/upgrade_htmls.cgi"
    std::string user;
    std::string image;  // the file's bytes
};

// Faults of the answers of every CGI but the uploads.
enum class HttpFault {
    none,
    wrong_status,  // 500 instead of 200, with the same body
    split_head,    // the head leaves in two sends with a pause between them
    long_head,     // a padding header makes the head over 1024 bytes
    early_close,   // Content-Length announces 100 bytes more than are sent, then the close
    stall,         // the request is read and never answered; the connection stays open
    huge_length,   // Content-Length 99999999999, then the body and the close
};

// One access point of the Wi-Fi scan.
struct AccessPoint {
    std::string bssid;
    std::string ssid;  // written into the answer as it stands, however hostile
    int mode = 0;      // 0 infrastructure, 1 ad hoc
    int security = 0;  // 0 none ... 6 unsupported
};

// Bounds of an HTTP request: a longer head or a larger Content-Length is refused (431, 413) and
// the connection closed.
constexpr size_t kHttpHeadLimit = 4096;
constexpr uint64_t kHttpBodyLimit = 32u << 20;

class Camera {
  public:
    explicit Camera(Options options = {});
    ~Camera();  // stops
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port). False when the port cannot be bound.
    bool start(uint16_t port = 0);
    uint16_t port() const;
    // Stops listening and closes every connection; threads are joined.
    void stop();

    // ---- answers -------------------------------------------------------------------------
    // Result code of MOIP_LOGIN_RESP: 0 normal, 2 camera full, anything else a refusal.
    void set_login_result(uint16_t code);
    // Forces the MOIP_VERIFY_RESP result; -1 (default) answers from the accounts: 0 match,
    // 1 unknown user, 5 wrong password.
    void set_verify_result(int code);
    // Result codes of the three start answers; 0 grants (the default), 2, 7, 8 refuse.
    void set_video_result(uint16_t code);
    void set_audio_result(uint16_t code);
    void set_talk_result(uint16_t code);
    // Delays every command-channel answer by this much (a stalled camera). 0 turns it off.
    void set_stall(std::chrono::milliseconds delay);
    void set_fps(int fps);
    void set_colour(uint32_t rgb);  // for solid_colour frames; takes effect with the next frame

    // ---- faults --------------------------------------------------------------------------
    // Closes the command and media connections once (the listener stays).
    void drop_link();
    // Drops the link every period (0 turns it off).
    void drop_every(std::chrono::milliseconds period);
    // Faults and notifications below take effect before the call returns (when started).
    // Writes these bytes on the media channel before the next media message (garbage).
    void inject_media_garbage(std::vector<uint8_t> bytes);
    // Writes these bytes on the command channel before the next command message.
    void inject_command_garbage(std::vector<uint8_t> bytes);
    // Sends a header cut short (the first n < 23 bytes of a valid header) on the command channel,
    // then the rest after a pause, i.e. a header that arrives in two pieces.
    void send_split_header(size_t first_part, std::chrono::milliseconds pause);
    // Sends a command message with an unknown id and a payload of this size on the command channel.
    void send_oversize_command(uint32_t payload_size);
    // Sends a media message with command 0 (with this many payload bytes) or 3 (asks to rebuild).
    void send_media_command(uint16_t command, uint32_t payload_size = 0);
    // The next n audio records carry this data length instead of 160 (e.g. 159).
    void set_audio_length_fault(uint32_t data_length, int count);
    // How the upload CGIs answer from the next request on.
    void set_upload_faults(UploadFaults faults);
    // How the other CGIs answer from the next request on.
    void set_http_fault(HttpFault fault);

    // ---- settings of the HTTP side ---------------------------------------------------------
    // A value of the settings store as the get CGIs report it (without quotes); nothing when the
    // camera has no such value.
    std::optional<std::string> http_param(const std::string &name) const;
    // Changes a value of the store as a set CGI would; false for an unknown name or a bad number.
    bool set_http_param(const std::string &name, const std::string &value);
    // The camera clock in seconds since 1970 (what "now" reports).
    int64_t camera_time() const;
    // The access points that the Wi-Fi scan finds.
    void set_access_points(std::vector<AccessPoint> points);
    // The "result" values of the mail and FTP test CGIs.
    void set_test_results(int mail, int ftp);
    int reboot_count() const;

    // ---- notifications -------------------------------------------------------------------
    void send_alarm(uint8_t kind);  // MOIP_ALARM_NOTIFY, 9 bytes, byte 0 = kind
    void send_image_changed(uint8_t param, uint8_t value);  // MOIP_IMAGE_CHANGED

    // ---- observation ---------------------------------------------------------------------
    int login_count() const;                    // MOIP_LOGIN_REQ received
    int verify_count() const;                   // MOIP_VERIFY_REQ received
    int keepalive_count() const;                // MOIP_KEEPALIVE received
    int command_count(uint16_t command) const;  // command-channel packets with this id
    std::vector<Packet> received() const;       // every packet received, in order
    void clear_received();
    int command_connections() const;  // open command connections now
    int media_connections() const;    // open media connections now
    int media_logins() const;         // MOIP_MEDIA_LOGIN received in all
    uint32_t frames_sent() const;     // video records sent; also the sequence number of the
                                      // next one (a record's first 4 bytes carry its number)
    uint32_t audio_sent() const;
    // Video records not written to a media connection because its backlog was full (a client
    // that does not keep up loses whole frames instead of piling them up).
    uint32_t frames_dropped() const;
    // Alarm notifications written whole to a logged-in command connection, and link drops that
    // closed at least one connection.
    uint32_t alarms_written() const;
    uint32_t links_dropped() const;
    std::vector<std::vector<uint8_t>> talk_records() const;  // MOIP_TALK_DATA payloads kept
    ImageState image_state() const;
    std::vector<uint8_t> ptz_commands() const;  // MOIP_PTZ_REQ codes in order
    // HTTP requests in the order they ended (answered, refused, cut or stalled); the oldest are
    // forgotten first beyond 64 requests or 128 MiB.
    std::vector<HttpRecord> http_requests() const;
    std::vector<Upload> uploads() const;  // accepted images, the last 4
    // The JPEG images the camera cycles through (for benchmarks that decode the same frames).
    std::vector<std::vector<uint8_t>> jpeg_frames() const;

    // Receives one line for each connection, login, verify, stream start/stop and media login
    // as it happens, on the camera's own thread. Set before start().
    void set_log(std::function<void(const std::string &)> log);

    // Polls pred every few milliseconds until it holds or timeout passes; returns pred().
    static bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace camvoro::camsim
