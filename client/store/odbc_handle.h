// RAII for ODBC handles and the driver's diagnostic text. Internal to the store.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <utility>

namespace camvoro::store {

class OdbcHandle {
  public:
    OdbcHandle() = default;
    OdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
    ~OdbcHandle() { reset(); }
    OdbcHandle(const OdbcHandle &) = delete;
    OdbcHandle &operator=(const OdbcHandle &) = delete;
    OdbcHandle(OdbcHandle &&other) noexcept
        : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
    OdbcHandle &operator=(OdbcHandle &&other) noexcept {
        if (this != &other) {
            reset();
            type_ = other.type_;
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    // Allocates a handle of type under parent; empty on failure.
    static OdbcHandle allocate(SQLSMALLINT type, SQLHANDLE parent) {
        SQLHANDLE handle = nullptr;
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle))) return {};
        return OdbcHandle(type, handle);
    }

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    explicit operator bool() const { return handle_ != nullptr; }
    SQLHANDLE release() { return std::exchange(handle_, nullptr); }
    void reset() {
        if (handle_ != nullptr) SQLFreeHandle(type_, std::exchange(handle_, nullptr));
    }

  private:
    SQLSMALLINT type_ = SQL_HANDLE_STMT;
    SQLHANDLE handle_ = nullptr;
};

// All diagnostic messages of a handle, one per line (e.g. "[SQLite]no such table: x (1)").
std::string diag_text(SQLSMALLINT type, SQLHANDLE handle);

}  // namespace camvoro::store
