/*
 * Finds where an HTTP answer head ends and reads a complete one into an AnswerHead. The status
 * line must start with HTTP/ and carry status 200; each header line is then split at its colon,
 * Content-Length and Content-Type are read and Transfer-Encoding refuses the head.
 * parse_answer_head uses answer_head_size to insist that the text it gets ends exactly at the
 * first blank line.
 */
#include "answer_head.h"

#include <algorithm>
#include <cctype>

#include "http_client.h"

namespace camvoro::config {

namespace {

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int content_type_code(std::string_view value) {
    // Parameters after ';' are dropped: "image/jpeg; charset=x" counts as image/jpeg.
    value = trim(value.substr(0, value.find(';')));
    if (equal_nocase(value, "text/plain")) return HTTP_RES_TEXT;
    if (equal_nocase(value, "image/jpeg")) return HTTP_RES_JPEG;
    if (equal_nocase(value, "application/octet-stream")) return HTTP_RES_BINARY;
    return HTTP_RES_OTHER;
}

}  // namespace

size_t answer_head_size(std::string_view bytes) {
    const size_t blank = bytes.find("\r\n\r\n");
    return blank == std::string_view::npos ? 0 : blank + 4;
}

std::optional<AnswerHead> parse_answer_head(std::string_view head) {
    if (head.size() > kAnswerHeadLimit) return std::nullopt;
    const size_t size = answer_head_size(head);
    // The head must end exactly at its first blank line; any body bytes after it make it unusable.
    if (size == 0 || size != head.size()) return std::nullopt;

    // Status line: "HTTP/1.x 200 reason".
    size_t eol = head.find("\r\n");
    const std::string_view status_line = head.substr(0, eol);
    if (status_line.substr(0, 5) != "HTTP/") return std::nullopt;
    const size_t blank = status_line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view status = status_line.substr(blank + 1);
    // The reason phrase is cut off: "HTTP/1.1 200 OK" gives "200".
    status = status.substr(0, status.find(' '));
    if (status != "200") return std::nullopt;

    AnswerHead out;
    out.size = size;
    bool have_length = false;
    bool have_type = false;
    size_t at = eol + 2;
    // Stops when only the final "\r\n" of the blank line remains; every line found ends inside
    // size because the blank line is known to be there.
    while (at + 2 < size) {
        eol = head.find("\r\n", at);
        const std::string_view line = head.substr(at, eol - at);
        at = eol + 2;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        if (equal_nocase(name, "Content-Length")) {
            // Twelve digits at most keep the sum far below uint64 overflow before the limit is
            // checked.
            if (value.empty() || value.size() > 12 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            uint64_t length = 0;
            for (const char c : value) length = length * 10 + static_cast<uint64_t>(c - '0');
            if (length > kAnswerBodyLimit) return std::nullopt;
            // A repeated Content-Length with the same value is accepted.
            if (have_length && length != out.content_length) return std::nullopt;
            out.content_length = length;
            have_length = true;
        } else if (equal_nocase(name, "Content-Type")) {
            // The first Content-Type wins; later ones are ignored.
            if (!have_type) out.code = content_type_code(value);
            have_type = true;
        } else if (equal_nocase(name, "Transfer-Encoding")) {
            return std::nullopt;  // a body in chunks is not counted by Content-Length
        }
    }
    if (!have_length || !have_type) return std::nullopt;
    return out;
}

}  // namespace camvoro::config
