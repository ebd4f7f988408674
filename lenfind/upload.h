// Sending a camera a firmware or web UI image: a multipart POST streamed over a plain socket,
// judged by the camera's answer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image_check.h"

namespace lenfind {

enum class UploadOutcome {
    ok,           // "ok.\n": the camera restarts with the new image
    bad_account,  // empty user, a control character, or 401
    file_error,   // cannot open or read the file
    bad_image,    // the signature does not match the kind
    socket_error,
    connect_failed,
    timeout,
    refused,  // closed without an answer
    unknown_echo,
    camera_text,  // a 200 answer with another body: the body is the message
};

struct UploadResult {
    UploadOutcome outcome = UploadOutcome::socket_error;
    std::string text;  // the camera's body for camera_text
};

// The English message shown for an outcome (the key of its translation).
std::string outcome_message(const UploadResult &result, ImageKind kind);

// The account as it goes into the query string: letters, digits and "-._~" as they are, every
// other byte percent-encoded. Control characters are refused.
std::optional<std::string> encode_account(std::string_view text);

// "/upgrade_firmware.cgi?user=..&pwd=.." or "/upgrade_htmls.cgi?..."; nothing when the account
// cannot be sent.
std::optional<std::string> upload_path(ImageKind kind, std::string_view user,
                                       std::string_view password);

struct UploadRequest {
    std::string head;       // request line and headers, up to the blank line
    std::string part_head;  // the boundary line and the part's headers
    std::string closing;    // "\r\n------ipcamera--\r\n"
    uint64_t content_length = 0;
    uint64_t total() const { return head.size() + content_length; }
};
UploadRequest upload_request(const std::string &path, uint64_t file_size);

// Judges the camera's answer once it has closed the connection.
UploadResult judge_answer(std::string_view answer);

// Sends the request with exactly file_size bytes of the file over a connected socket and judges
// the answer. progress gets 0..100 after each send (64-bit arithmetic). Each wait lasts at most
// timeout_ms. Never raises SIGPIPE.
UploadResult upload_file(int socket, std::FILE *file, uint64_t file_size, const std::string &path,
                         const std::function<void(int)> &progress, int timeout_ms = 60000);

struct UploadTarget {
    std::string address;  // dotted IPv4
    uint16_t port = 80;
    std::string user;  // cut to 12 bytes on a character boundary
    std::string password;
};

// The whole action after the file was chosen: account, file, signature, connect, upload.
UploadResult upload_image(ImageKind kind, const UploadTarget &target, const std::string &file_path,
                          const std::function<void(int)> &progress, int timeout_ms = 60000);

}  // namespace lenfind
