// Building SQL text from the printf-style templates (store/statements.h).
#pragma once

#include <string>
#include <string_view>

namespace camvoro::store {

// The one quoting helper: the value with every single quote doubled, to be pasted between the
// single quotes of a template ("Bob's door" -> "Bob''s door"). Every text value goes through it.
std::string sql_quote(std::string_view value);

// printf-style formatting into a std::string.
std::string sql_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace camvoro::store
