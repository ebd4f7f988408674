// The one translation step inside CPData that makes the Access dialect of our statement templates valid SQLite.
// Internal to the store; public only so that tests can pin it.
#pragma once

#include <string>
#include <string_view>

namespace camvoro::store {

// "delete * from" and "delete *from" (any case, any blanks) at the start of a statement become
// "delete from". Everything else, including every quoted value, is left as it stands: square
// brackets and like-patterns with "%" are SQLite already.
std::string to_sqlite_dialect(std::string_view sql);

}  // namespace camvoro::store
