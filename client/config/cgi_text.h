// The cameras' text answers and query strings: reading a value out of an answer made of
// script-style assignments (var name=value;), percent-encoding text for a query string and
// Base64 for the Authorization header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace camvoro::config {

// One assignment of an answer: the name (without the word var) and the value as written, the
// quotes of a string removed.
struct Assignment {
    std::string_view name;
    std::string_view value;
    bool quoted = false;
};

// Walks the assignments of an answer in order. A line that is not an assignment is skipped up to
// its end, so that a value can never be mistaken for the start of an assignment.
class AssignmentReader {
  public:
    explicit AssignmentReader(std::string_view text) : text_(text) {}
    // The next assignment, or nothing at the end of the text.
    std::optional<Assignment> next();

  private:
    void skip_line();
    std::string_view text_;
    size_t at_ = 0;
};

// The string value of name ("var ip" and "ip" are the same name), at most size - 1 bytes copied
// into out and always terminated (size 0: nothing is copied). An unquoted value is copied as it
// is written. False when the answer does not assign name.
bool get_var(std::string_view name, size_t size, std::string_view text, char *out);
// The same, as a text of at most max_bytes bytes.
std::optional<std::string> get_var_string(std::string_view name, std::string_view text,
                                          size_t max_bytes = 4096);
// An integer value: an optional sign and at most 10 digits, read as 64 bits (schedule words
// exceed 2^31); an empty value is 0. Nothing when name is not assigned or its value is quoted or
// not a number.
std::optional<int64_t> get_var_int(std::string_view name, std::string_view text);

// Percent-encoding: 'A'-'Z', 'a'-'z', '0'-'9', '-', '.' and '_' stay, every other byte becomes
// '%' and two uppercase hexadecimal digits.
std::string url_encode(std::string_view bytes);

// Standard Base64 with '=' padding.
std::string base64_encode(std::string_view bytes);

}  // namespace camvoro::config
