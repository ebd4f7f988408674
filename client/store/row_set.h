// A row set: the caller's object for one query (usually on its stack), opened by CPData::Select
// and read forward only, columns fetched by name, never by position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvoro::store {

class CPData;

class CRowSet {
  public:
    CRowSet() = default;
    ~CRowSet();
    CRowSet(const CRowSet &) = delete;
    CRowSet &operator=(const CRowSet &) = delete;

    bool is_open() const { return owner_ != nullptr; }
    // True when closed or past the last row. Opening fetches the first row.
    bool is_eof() const { return eof_; }
    // Fetches the next row (outside the statement lock); at the end is_eof() becomes true.
    void move_next();
    // Frees the statement. Also done by the destructor and by the next Select on this row set.
    void close();

    // 1 when the result had at least one row on opening, 0 when empty: this row set's own copy of
    // CPData's rows-found count (which the next statement of any thread clears).
    int32_t get_record_count() const { return record_count_; }
    int16_t get_field_count() const { return static_cast<int16_t>(names_.size()); }

    // Columns of the current row by name (case-insensitive). A NULL, an unknown column or a row
    // set at its end read as empty text or 0.
    std::string get_text(std::string_view column) const;
    // Access Integer columns: a 16-bit signed value.
    int16_t get_short(std::string_view column) const;
    // Access Long columns: a 32-bit signed value (a value written with "%u" reads back with the
    // same 32 bits).
    int32_t get_long(std::string_view column) const;
    bool is_null(std::string_view column) const;
    bool has_column(std::string_view column) const;

  private:
    friend class CPData;
    const std::optional<std::string> *field(std::string_view column) const;
    int64_t number(std::string_view column) const;
    // Fetches one row into row_; false at the end. On a driver error, error (when given) receives
    // the driver's text.
    bool fetch_row(std::string *error);
    void reset();

    CPData *owner_ = nullptr;  // non-null while open; the statement belongs to its connection
    void *stmt_ = nullptr;     // SQLHSTMT
    std::vector<std::string> names_;
    std::vector<std::optional<std::string>> row_;
    bool eof_ = true;
    int32_t record_count_ = 0;
};

}  // namespace camvoro::store
