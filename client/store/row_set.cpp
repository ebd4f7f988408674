/*
 * CRowSet reads one result forward only and holds each column of the current row as text:
 * std::nullopt for a NULL, otherwise the full value. fetch_row pulls every column with SQLGetData
 * in 512-byte pieces and joins them. The accessors find a column by name, ignoring case, and turn
 * its text into a number when asked. Closing happens under the owner's statement_lock_ through the
 * owner's close_row_set_locked, so a row set with no owner has nothing to free.
 */
#include "store/row_set.h"

#include <strings.h>

#include <charconv>
#include <mutex>

#include "store/cpdata.h"
#include "store/odbc_handle.h"

namespace camvoro::store {

CRowSet::~CRowSet() {
    close();
}

void CRowSet::close() {
    // A closed row set has no owner, so a close() after an earlier close(), and the destructor
    // after it, do nothing.
    if (owner_ == nullptr) return;
    std::lock_guard lock(owner_->statement_lock_);
    owner_->close_row_set_locked(*this);
}

void CRowSet::reset() {
    owner_ = nullptr;
    stmt_ = nullptr;
    names_.clear();
    row_.clear();
    eof_ = true;
    record_count_ = 0;
}

void CRowSet::move_next() {
    if (owner_ == nullptr || eof_) return;
    // No error text is asked for, so a driver error ends the row set just as the end of the data
    // does.
    if (!fetch_row(nullptr)) {
        eof_ = true;
        row_.clear();
    }
}

bool CRowSet::fetch_row(std::string *error) {
    SQLHSTMT stmt = stmt_;
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(rc)) {
        if (error != nullptr) *error = diag_text(SQL_HANDLE_STMT, stmt);
        return false;
    }
    // Each cell starts as std::nullopt, so a column that SQLGetData reports as NULL stays NULL.
    row_.assign(names_.size(), std::nullopt);
    for (size_t index = 0; index < names_.size(); ++index) {
        // ODBC numbers columns from 1.
        const auto column = static_cast<SQLUSMALLINT>(index + 1);
        std::string value;
        bool present = false;
        char chunk[512];
        for (;;) {
            SQLLEN indicator = 0;
            rc = SQLGetData(stmt, column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
            // A failed call or a NULL leaves present false, so the cell keeps its std::nullopt.
            if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) break;
            present = true;
            // A long value arrives in pieces: each full piece is 511 characters plus the
            // terminator. For 1200 characters the indicator reads 1200, then 689 (511 added each
            // time), then 178 with SQL_SUCCESS, which gives 1200.
            const bool truncated = rc == SQL_SUCCESS_WITH_INFO &&
                                   (indicator == SQL_NO_TOTAL || indicator >= SQLLEN{sizeof chunk});
            value.append(chunk, truncated ? sizeof chunk - 1 : static_cast<size_t>(indicator));
            if (!truncated) break;
        }
        if (present) row_[index] = std::move(value);
    }
    return true;
}

const std::optional<std::string> *CRowSet::field(std::string_view column) const {
    if (eof_) return nullptr;
    for (size_t index = 0; index < names_.size() && index < row_.size(); ++index) {
        const std::string &name = names_[index];
        // The lengths are compared first, so strncasecmp covers the whole name, and column needs
        // no terminating null.
        if (name.size() == column.size() &&
            strncasecmp(name.c_str(), column.data(), column.size()) == 0) {
            return &row_[index];
        }
    }
    return nullptr;
}

bool CRowSet::has_column(std::string_view column) const {
    for (const std::string &name : names_) {
        if (name.size() == column.size() &&
            strncasecmp(name.c_str(), column.data(), column.size()) == 0) {
            return true;
        }
    }
    return false;
}

bool CRowSet::is_null(std::string_view column) const {
    const std::optional<std::string> *value = field(column);
    return value == nullptr || !value->has_value();
}

std::string CRowSet::get_text(std::string_view column) const {
    const std::optional<std::string> *value = field(column);
    return value != nullptr && value->has_value() ? **value : std::string();
}

int64_t CRowSet::number(std::string_view column) const {
    const std::optional<std::string> *cell = field(column);
    if (cell == nullptr || !cell->has_value()) return 0;
    const std::string &text = **cell;
    const char *begin = text.data();
    const char *end = begin + text.size();
    while (begin != end && *begin == ' ') ++begin;
    if (begin != end && *begin == '+') ++begin;
    int64_t value = 0;
    std::from_chars(begin, end, value);
    return value;
}

int16_t CRowSet::get_short(std::string_view column) const {
    // Only the low 16 bits are kept: 70000 reads as 4464.
    return static_cast<int16_t>(number(column));
}

int32_t CRowSet::get_long(std::string_view column) const {
    // Only the low 32 bits are kept: "4294967295" reads as -1.
    return static_cast<int32_t>(number(column));
}

}  // namespace camvoro::store
