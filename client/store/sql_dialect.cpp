/*
 * to_sqlite_dialect checks, from the first non-blank character, for "delete", blanks, "*", blanks,
 * "from", and then a blank, a '[' or the end of the text. When all of these are found it rebuilds
 * the statement with "delete from" in their place. Any mismatch returns the input unchanged.
 */
#include "store/sql_dialect.h"

#include <cctype>

namespace camvoro::store {
namespace {

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Matches the word case-insensitively at pos; returns the position after it, or npos.
size_t MatchWord(std::string_view text, size_t pos, std::string_view word) {
    // Callers pass a pos no greater than the size, so the subtraction cannot wrap. Only the text
    // is lowered, so word must be lowercase.
    if (text.size() - pos < word.size()) return std::string_view::npos;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) {
            return std::string_view::npos;
        }
    }
    return pos + word.size();
}

size_t SkipBlanks(std::string_view text, size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    return pos;
}

}  // namespace

std::string to_sqlite_dialect(std::string_view sql) {
    const size_t start = SkipBlanks(sql, 0);
    size_t pos = MatchWord(sql, start, "delete");
    if (pos == std::string_view::npos) return std::string(sql);
    pos = SkipBlanks(sql, pos);
    if (pos >= sql.size() || sql[pos] != '*') return std::string(sql);
    pos = SkipBlanks(sql, pos + 1);
    const size_t after_from = MatchWord(sql, pos, "from");
    if (after_from == std::string_view::npos) return std::string(sql);
    // The end of the text straight after "from" is also accepted.
    if (after_from < sql.size() && !IsBlank(sql[after_from]) && sql[after_from] != '[') {
        return std::string(sql);  // "delete * fromage": not the form
    }
    // The leading blanks are kept: "  DELETE *FROM [log] where x" becomes "  delete from [log]
    // where x".
    std::string translated(sql.substr(0, start));
    translated += "delete from";
    translated += sql.substr(after_from);
    return translated;
}

}  // namespace camvoro::store
