/*
 * Keeps a settings page's values as one text per field, in the order add() declared them.
 * Subclasses fill the fields from an answer through read_text, read_number and read_flag. The
 * operator edits them through change(), which checks numbers against each field's range, and
 * build_set() reads them back with text_of and sent_number. A number field also keeps the camera's
 * own report in read, beside the range-checked value, so an out-of-range setting survives a set.
 */
#include "page.h"

#include <algorithm>
#include <cstdlib>

#include "cgi_text.h"
#include "http_client.h"

namespace camvoro::config {

Page::Page(std::string name, std::string refresh_cgi, std::string refresh_failed,
           std::string refresh_log, std::string set_log)
    : name_(std::move(name)),
      refresh_cgi_(std::move(refresh_cgi)),
      refresh_failed_(std::move(refresh_failed)),
      refresh_log_(std::move(refresh_log)),
      set_log_(std::move(set_log)) {}

// A flag's range is forced to 0..1 whatever max is given. The returned reference is only good
// until the next add, since push_back may move the vector's elements.
Field &Page::add(std::string name, FieldKind kind, int64_t min, int64_t max) {
    Field f;
    f.name = std::move(name);
    f.kind = kind;
    f.min = min;
    f.max = kind == FieldKind::flag ? 1 : max;
    fields_.push_back(std::move(f));
    return fields_.back();
}

// Finds the first field of that name; an unknown name ends the program, so callers must use names
// the page added.
Field &Page::field(std::string_view name) {
    for (Field &f : fields_)
        if (f.name == name) return f;
    std::abort();  // the page asks only for its own fields
}

const Field &Page::field(std::string_view name) const {
    return const_cast<Page *>(this)->field(name);
}

std::optional<std::string> Page::value(std::string_view name) const {
    for (const Field &f : fields_)
        if (f.name == name) return f.value;
    return std::nullopt;
}

namespace {

// Accepts an optional leading '-' followed by digits only, in at most 19 characters: "-42" gives
// -42, while "", "-", "+5" and "4 " give nothing.
std::optional<int64_t> parse_number(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

}  // namespace

std::optional<int64_t> Page::number(std::string_view name) const {
    return parse_number(field(name).value);
}

// For example, encrypt has range 0..255; if it is reported as 300, value is empty, read holds
// "300" and "300" is sent. A field never read sends "0".
std::string Page::sent_number(std::string_view name) const {
    const Field &f = field(name);
    if (!f.value.empty()) return f.value;
    return f.read.empty() ? "0" : f.read;
}

std::string Page::change(std::string_view name, std::string_view value) {
    Field *f = nullptr;
    for (Field &x : fields_)
        if (x.name == name) f = &x;
    if (!f) return "no value " + std::string(name) + " on the " + name_ + " page";
    if (f->read_only) return std::string(name) + " cannot be changed";
    if (f->kind != FieldKind::text) {
        const auto v = parse_number(value);
        if (!v || *v < f->min || *v > f->max)
            return std::string(name) + " takes a number from " + std::to_string(f->min) + " to " +
                   std::to_string(f->max);
        // Numbers are stored in canonical form, so "007" is kept as "7".
        f->value = std::to_string(*v);
        return {};
    }
    f->value = value;
    return {};
}

bool Page::refresh(int code, const char *text, size_t length) {
    if (code != HTTP_RES_TEXT || !text) return false;
    read(std::string_view(text, length));
    loaded_ = true;
    return true;
}

void Page::clear() {
    for (Field &f : fields_) {
        f.value.clear();
        f.read.clear();
    }
    loaded_ = false;
}

std::string Page::set_result(int code, const char *text) const {
    if (text) {
        // Any text starting with "ok" counts as taken. Without a text, codes other than the two
        // error codes give an empty message too.
        if (std::string_view(text).substr(0, 2) == "ok") return {};
        return text;  // the camera's own words
    }
    if (code == HTTP_RES_NETERR) return net_error_;
    if (code == HTTP_RES_CMDERR) return command_error_;
    return {};
}

void Page::read_text(std::string_view field_name, std::string_view var, std::string_view text,
                     size_t max_bytes) {
    if (auto v = get_var_string(var, text, max_bytes)) set(field_name, std::move(*v));
}

void Page::read_number(std::string_view field_name, std::string_view var, std::string_view text) {
    const auto v = get_var_int(var, text);
    if (!v) return;
    Field &f = field(field_name);
    f.read = std::to_string(*v);
    // read always records the report, so sent_number can fall back to it when the value is
    // emptied.
    f.value = *v >= f.min && *v <= f.max ? std::to_string(*v) : std::string();
}

void Page::read_flag(std::string_view field_name, std::string_view var, std::string_view text) {
    if (const auto v = get_var_int(var, text)) set(field_name, *v != 0 ? "1" : "0");
}

}  // namespace camvoro::config
