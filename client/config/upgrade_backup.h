// The upgrade and backup page's core: firmware, web UI and parameter uploads, the parameter
// backup written to a file, and the messages of their results.
#pragma once

#include <cstddef>
#include <string>

namespace camvoro::config {

enum class UploadKind { firmware, web_ui, parameters };

// The CGI of an upload ("/upgrade_firmware.cgi?", "/upgrade_htmls.cgi?", "/restore_params.cgi?").
const char *upload_cgi(UploadKind kind);
// The message when no file was chosen ("update System error !", ...).
const char *empty_path_message(UploadKind kind);

// A message of two lines for the notification strip; an empty first line: nothing to show.
struct StripMessage {
    std::string first;
    std::string second;
};

// The result of an upload: "ok..." is "upgrade successfully," / "rebooting now !".
StripMessage upload_result(int code, const char *text);

// The backup file's name: ".bin" is appended unless the name ends in it (in any case).
std::string backup_path(const std::string &chosen);

// Writes bytes to path through a temporary file beside it that replaces path only when every
// byte is on the disk. False on any failure; path is then left as it was.
bool write_file_whole(const std::string &path, const char *bytes, size_t length);

// The result of "/backup_params.cgi?": a text answer is the camera's message and writes
// nothing; any other answer is written to path ("backup successfully !", or "open file failed"
// when the file cannot be written).
StripMessage backup_result(int code, const char *body, size_t length, const std::string &path);

}  // namespace camvoro::config
