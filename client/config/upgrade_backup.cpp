/*
 * Maps each upload kind to its CGI and its no-file message, turns result codes and answer texts
 * into two-line strip messages, and saves a backup's body to disk. backup_result relies on
 * write_file_whole, which writes through a ".part" file so a failed write leaves the chosen path
 * as it was.
 */
#include "upgrade_backup.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string_view>

#include "http_client.h"

namespace camvoro::config {

const char *upload_cgi(UploadKind kind) {
    switch (kind) {
        case UploadKind::firmware:
            return "/upgrade_firmware.cgi?";
        case UploadKind::web_ui:
            return "/upgrade_htmls.cgi?";
        case UploadKind::parameters:
            // parameters falls through to the return below the switch, which also answers any
            // value outside the enum.
            break;
    }
    return "/restore_params.cgi?";
}

const char *empty_path_message(UploadKind kind) {
    switch (kind) {
        case UploadKind::firmware:
            return "update System error !";
        case UploadKind::web_ui:
            return "update Web UI error !";
        case UploadKind::parameters:
            break;
    }
    return "Update System Error !";
}

StripMessage upload_result(int code, const char *text) {
    if (text) {
        // Only the first two bytes are compared, so "ok" and "okay" both succeed; a shorter text
        // such as "o" stays whole and does not match.
        if (std::string_view(text).substr(0, 2) == "ok")
            return {"upgrade successfully,", "rebooting now !"};
        return {text, ""};
    }
    if (code == HTTP_RES_NETERR) return {"net error", ""};
    if (code == HTTP_RES_CMDERR) return {"command error", ""};
    // Other codes without text give an empty message: nothing is shown.
    return {};
}

std::string backup_path(const std::string &chosen) {
    if (chosen.size() >= 4) {
        std::string end = chosen.substr(chosen.size() - 4);
        // The last four characters are lowered only in the copy: "cfg.BIN" compares as ".bin" and
        // is returned unchanged.
        for (char &c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (end == ".bin") return chosen;
    }
    return chosen + ".bin";
}

bool write_file_whole(const std::string &path, const char *bytes, size_t length) {
    const std::string temp = path + ".part";
    std::FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes, 1, length, f) == length;
    // Every step runs even after an earlier one failed, so the file is always closed; ok keeps any
    // failure, and rename happens only if all succeeded.
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    // Only the temporary is removed; path is never touched on failure.
    if (!ok) std::remove(temp.c_str());
    return ok;
}

StripMessage backup_result(int code, const char *body, size_t length, const std::string &path) {
    if (!body) {
        if (code == HTTP_RES_NETERR) return {"net error", ""};
        if (code == HTTP_RES_CMDERR) return {"command error", ""};
        return {};
    }
    if (code == HTTP_RES_TEXT) return {body, ""};  // the camera's own words; nothing is written
    if (!write_file_whole(path, body, length)) return {"open file failed", ""};
    return {"backup successfully !", ""};
}

}  // namespace camvoro::config
