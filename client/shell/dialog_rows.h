// Reading one column of every row of a query, for the dialogs' name checks and lists.
#pragma once

#include <string>
#include <vector>

#include "store/cpdata.h"
#include "store/row_set.h"

namespace camvoro::shell {

inline std::vector<std::string> column_values(store::CPData &data, const char *sql,
                                              const char *column) {
    std::vector<std::string> out;
    store::CRowSet rows;
    if (!data.Select(rows, sql)) return out;
    for (; !rows.is_eof(); rows.move_next()) out.push_back(rows.get_text(column));
    return out;
}

}  // namespace camvoro::shell
