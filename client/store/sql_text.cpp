/*
 * sql_quote doubles single quotes so that a value can sit between a template's quotes. sql_format
 * first formats into a 256-byte stack buffer and formats a second time into an exact-size string
 * only when the first result does not fit.
 */
#include "store/sql_text.h"

#include <cstdarg>
#include <cstdio>

namespace camvoro::store {

std::string sql_quote(std::string_view value) {
    std::string quoted;
    quoted.reserve(value.size() + 2);
    for (char c : value) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted;
}

std::string sql_format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(copy, args);
    char small[256];
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    // A negative result means a formatting error, and the caller gets empty text.
    if (length < 0) {
        va_end(copy);
        return text;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        text.assign(small, static_cast<size_t>(length));
    } else {
        text.resize(static_cast<size_t>(length));
        // The size plus one lets vsnprintf put its terminator on the string's own trailing null.
        std::vsnprintf(text.data(), text.size() + 1, format, copy);
    }
    va_end(copy);
    return text;
}

}  // namespace camvoro::store
