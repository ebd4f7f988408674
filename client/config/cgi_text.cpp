/*
 * Reads values out of camera answers written as script-style assignments, and encodes text for
 * query strings and Basic authorisation. AssignmentReader keeps a position in the text and returns
 * one assignment per call of next. Each getter runs a fresh reader from the start through find and
 * takes the first assignment whose name matches, so with a repeated name the first one wins. The
 * encoders stand alone and work byte by byte.
 */
#include "cgi_text.h"

#include <algorithm>
#include <cstring>

namespace camvoro::config {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_name_char(char c) {
    // Besides letters, digits and '_', names may hold '[', ']', '.' and '-', as in a[0] or a.b.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '[' || c == ']' || c == '.' || c == '-';
}

// "var ip" and "ip" name the same assignment.
std::string_view bare_name(std::string_view name) {
    // Needs a fifth character, so "var " alone stays a name as written; "var   ip" loses every
    // blank after var.
    if (name.size() > 4 && name.substr(0, 3) == "var" && is_blank(name[3])) {
        name.remove_prefix(3);
        while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
    }
    return name;
}

std::optional<Assignment> find(std::string_view name, std::string_view text) {
    name = bare_name(name);
    // An empty name never matches, not even an assignment the reader could not name.
    if (name.empty()) return std::nullopt;
    AssignmentReader reader(text);
    while (auto a = reader.next())
        if (a->name == name) return a;
    return std::nullopt;
}

}  // namespace

void AssignmentReader::skip_line() {
    const size_t eol = text_.find('\n', at_);
    // Without a further line end the rest of the text is skipped.
    at_ = eol == std::string_view::npos ? text_.size() : eol + 1;
}

std::optional<Assignment> AssignmentReader::next() {
    while (at_ < text_.size()) {
        // Blanks, line ends and semicolons between assignments.
        const char c = text_[at_];
        if (is_blank(c) || c == '\r' || c == '\n' || c == ';') {
            ++at_;
            continue;
        }
        const size_t start = at_;
        size_t p = at_;
        // The word var counts only when a blank follows, so a name such as "variable" keeps its
        // letters.
        if (text_.substr(p, 3) == "var" && p + 3 < text_.size() && is_blank(text_[p + 3])) {
            p += 3;
            while (p < text_.size() && is_blank(text_[p])) ++p;
        }
        const size_t name_start = p;
        while (p < text_.size() && is_name_char(text_[p])) ++p;
        // No name, the end of the text, or no '=' right after the name: the rest of the line from
        // the assignment's start is skipped, so "ip = 1;" with a blank before '=' is dropped
        // whole.
        if (p == name_start || p >= text_.size() || text_[p] != '=') {
            at_ = start;
            skip_line();
            continue;
        }
        Assignment a;
        a.name = text_.substr(name_start, p - name_start);
        ++p;  // '='
        if (p < text_.size() && text_[p] == '\'') {
            // A string runs to the next single quote; there is no escape.
            const size_t close = text_.find('\'', p + 1);
            // An unclosed quote ends the reading: nothing after it is returned, even on later
            // lines.
            if (close == std::string_view::npos) {
                at_ = text_.size();
                return std::nullopt;
            }
            a.value = text_.substr(p + 1, close - p - 1);
            a.quoted = true;
            at_ = close + 1;
            // The rest of the assignment up to its semicolon or line end.
            while (at_ < text_.size() && text_[at_] != ';' && text_[at_] != '\n') ++at_;
            return a;
        }
        size_t end = p;
        while (end < text_.size() && text_[end] != ';' && text_[end] != '\n') ++end;
        // An unquoted value must end with ';' on its own line; "a=1" at a line end is skipped and
        // reading resumes at that line end.
        if (end >= text_.size() || text_[end] != ';') {
            // An unterminated value is not an assignment.
            at_ = end;
            continue;
        }
        a.value = text_.substr(p, end - p);
        at_ = end + 1;
        return a;
    }
    return std::nullopt;
}

bool get_var(std::string_view name, size_t size, std::string_view text, char *out) {
    const auto a = find(name, text);
    if (!a) return false;
    // Found but size 0: out is left untouched.
    if (size == 0) return true;
    // Value "abcdef" with size 4 copies "abc" and a terminator.
    const size_t n = std::min(a->value.size(), size - 1);
    std::memcpy(out, a->value.data(), n);
    out[n] = '\0';
    return true;
}

std::optional<std::string> get_var_string(std::string_view name, std::string_view text,
                                          size_t max_bytes) {
    const auto a = find(name, text);
    if (!a) return std::nullopt;
    // The value is cut to max_bytes bytes, not refused when longer.
    return std::string(a->value.substr(0, max_bytes));
}

std::optional<int64_t> get_var_int(std::string_view name, std::string_view text) {
    const auto a = find(name, text);
    if (!a || a->quoted) return std::nullopt;
    std::string_view v = a->value;
    while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
    // "a=;" gives 0.
    if (v.empty()) return 0;
    bool negative = false;
    if (v.front() == '-' || v.front() == '+') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    // At most ten digits keep the value within int64; a lone sign gives nothing.
    if (v.empty() || v.size() > 10) return std::nullopt;
    int64_t value = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string url_encode(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_') {
            out += ch;
        } else {
            out += '%';
            // High half of the byte first: a space, 0x20, becomes %20.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Each three bytes become four characters, six bits at a time from the top.
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                           (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One byte left gives two characters and "=="; two give three characters and "=": "M" becomes
    // "TQ==", "Ma" becomes "TWE=".
    if (rest > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace camvoro::config
