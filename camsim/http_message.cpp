/*
 * Parses and builds the camera's HTTP messages without touching a socket. parse_head splits a
 * request head into method, target, path, query and headers, and checks Content-Length.
 * request_account reads the account from a Basic Authorization header, decoded by base64_decode,
 * or otherwise from the query through query_value and percent_decode. multipart_file cuts the one
 * file out of an upload body, and http_answer writes a complete answer. Bad input gives an empty
 * optional instead of an exception, and returned string_views point into the caller's text or into
 * the HttpHead, so those must outlive the views.
 */
#include "http_message.h"

#include <algorithm>
#include <cctype>

namespace camvoro::camsim {

namespace {

// The size check comes first so std::equal never reads past b; the casts to unsigned char keep
// std::tolower defined for bytes above 127.
bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Only space and tab are stripped, because the CR LF line ends have already been cut off by the
// callers.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The -1 for a non-hex digit is what makes percent_decode refuse the whole text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// '+' is kept as it is and is not turned into a space. For example, "a%41b" becomes "aAb", and
// "%4" or "%zz" gives nothing.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%'. For "%4" (size 2) at i = 0, 0 + 2 >= 2, so the text
        // is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The two digits make one byte, so "%41" gives 4 * 16 + 1 = 65, which is 'A'. "%00" puts a
        // NUL byte into the string.
        out += static_cast<char>(hi * 16 + lo);
        // This skips both hex digits; the loop's ++i then moves past the second one.
        i += 2;
    }
    return out;
}

// Any status not listed still gets the reason "Error", so the status line stays well formed.
const char *reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Error";
    }
}

}  // namespace

std::optional<std::string_view> HttpHead::header(std::string_view name) const {
    for (const auto &[n, v] : headers)
        if (equal_nocase(n, name)) return std::string_view(v);
    return std::nullopt;
}

// The request line must be METHOD SP TARGET SP VERSION. Extra spaces end up in the version and
// make it fail the comparison.
std::optional<HttpHead> parse_head(std::string_view text) {
    HttpHead head;
    size_t eol = text.find("\r\n");
    if (eol == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, eol);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // sp1 == 0 rejects an empty method and sp2 == sp1 + 1 rejects an empty target. This is what
    // makes target.front() on the next lines defined.
    if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1) return std::nullopt;
    const std::string_view version = line.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
    head.method = line.substr(0, sp1);
    head.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (head.target.front() != '/') return std::nullopt;
    const size_t q = head.target.find('?');
    head.path = head.target.substr(0, q);
    if (q != std::string::npos) head.query = head.target.substr(q + 1);

    bool have_length = false;
    size_t at = eol + 2;
    // Every header line must end in CR LF. If the blank line that ends the head were passed in, it
    // would become an empty line with no colon and the whole head would be refused.
    while (at < text.size()) {
        eol = text.find("\r\n", at);
        if (eol == std::string_view::npos) return std::nullopt;
        const std::string_view h = text.substr(at, eol - at);
        at = eol + 2;
        const size_t colon = h.find(':');
        if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
        const std::string_view name = h.substr(0, colon);
        const std::string_view value = trim(h.substr(colon + 1));
        if (equal_nocase(name, "Content-Length")) {
            // One plain number, small enough that it cannot overflow; a second one must agree.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            // At most 18 digits stays below 10^18, far under the uint64_t limit, so std::stoull
            // cannot throw out_of_range.
            const uint64_t length = std::stoull(std::string(value));
            // Repeated Content-Length headers are accepted only when they agree: 5 and 5 pass, 5
            // and 6 give nothing.
            if (have_length && length != head.content_length) return std::nullopt;
            head.content_length = length;
            have_length = true;
        }
        // Content-Length is also kept in headers, next to content_length.
        head.headers.emplace_back(name, value);
    }
    return head;
}

// The first pair with this exact name decides, even when its value is badly encoded. Names are
// compared byte for byte and are not decoded. "pwd" with no '=' gives an empty string, not
// nothing.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) != name) continue;
        return percent_decode(eq == std::string_view::npos ? std::string_view()
                                                           : pair.substr(eq + 1));
    }
    return std::nullopt;
}

// Each group of four characters carries 24 bits, which gives up to 3 bytes. For example, "YQ=="
// gives bits = 24 << 18 | 16 << 12, and bits >> 16 = 97, so the output is "a". '=' is allowed only
// in the last group at positions 2 and 3.
std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t bits = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int v;
            if (c >= 'A' && c <= 'Z')
                v = c - 'A';
            else if (c >= 'a' && c <= 'z')
                v = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                v = c - '0' + 52;
            else if (c == '+')
                v = 62;
            else if (c == '/')
                v = 63;
            else if (c == '=' && i + 4 == text.size() && k >= 2)
                v = -1;
            else
                return std::nullopt;
            if (v < 0)
                ++pad;
            else if (pad > 0)
                return std::nullopt;  // a character after padding
            // A padding character adds six zero bits, so the shifts below still find each byte in
            // place.
            bits = (bits << 6) | static_cast<uint32_t>(v < 0 ? 0 : v);
        }
        out += static_cast<char>(bits >> 16);
        // One pad means 2 bytes and two pads mean 1 byte. Bits left over in the last group are not
        // checked.
        if (pad < 2) out += static_cast<char>(bits >> 8);
        if (pad < 1) out += static_cast<char>(bits);
    }
    return out;
}

std::optional<Account> request_account(const HttpHead &head) {
    if (auto auth = head.header("Authorization")) {
        const std::string_view scheme = "Basic ";
        // The scheme is compared without regard to case, so "basic " is accepted. A bad
        // Authorization header gives nothing and does not fall back to the query.
        if (auth->size() <= scheme.size() || !equal_nocase(auth->substr(0, 6), scheme))
            return std::nullopt;
        auto decoded = base64_decode(trim(auth->substr(scheme.size())));
        if (!decoded) return std::nullopt;
        // The split is at the first colon, so a password may contain colons and a user name may
        // not.
        const size_t colon = decoded->find(':');
        if (colon == std::string::npos) return std::nullopt;
        return Account{decoded->substr(0, colon), decoded->substr(colon + 1)};
    }
    auto user = query_value(head.query, "user");
    auto password = query_value(head.query, "pwd");
    // Both names must be present, but "pwd=" counts and gives the empty password.
    if (!user || !password) return std::nullopt;
    return Account{*user, *password};
}

std::optional<std::string_view> multipart_file(std::string_view content_type,
                                               std::string_view body) {
    const size_t semi = content_type.find(';');
    if (semi == std::string_view::npos ||
        !equal_nocase(trim(content_type.substr(0, semi)), "multipart/form-data"))
        return std::nullopt;
    // "boundary=" is searched case-sensitively, from the ';' on.
    const size_t b = content_type.find("boundary=", semi);
    if (b == std::string_view::npos) return std::nullopt;
    std::string_view boundary = content_type.substr(b + 9);
    boundary = boundary.substr(0, boundary.find(';'));
    boundary = trim(boundary);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty()) return std::nullopt;

    const std::string opening = "--" + std::string(boundary) + "\r\n";
    if (body.substr(0, opening.size()) != opening) return std::nullopt;
    // The search starts at the CR LF of the opening line, so a part with no headers
    // ("--b\r\n\r\n") is also found.
    const size_t data = body.find("\r\n\r\n", opening.size() - 2);
    if (data == std::string_view::npos) return std::nullopt;
    // The closing boundary ends the body, with or without its line end.
    const std::string closing = "\r\n--" + std::string(boundary) + "--";
    std::string_view rest = body;
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "\r\n") rest.remove_suffix(2);
    if (rest.size() < closing.size() || rest.substr(rest.size() - closing.size()) != closing)
        return std::nullopt;
    // For boundary "b" and body "--b\r\nH: v\r\n\r\nDATA\r\n--b--\r\n", the blank line is found at
    // 9, so start = 13. After the last CR LF is dropped, rest has 24 bytes and end = 24 - 7 = 17,
    // which gives "DATA".
    const size_t start = data + 4;
    const size_t end = rest.size() - closing.size();
    if (end < start) return std::nullopt;
    return body.substr(start, end - start);
}

std::string http_answer(int status, std::string_view body, std::string_view content_type,
                        std::string_view extra_headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    // Only a 401 carries the Basic challenge.
    if (status == 401) out += "WWW-Authenticate: Basic realm=\"camera\"\r\n";
    out += "Content-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
    out += extra_headers;
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace camvoro::camsim
