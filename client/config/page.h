// The core of a camera settings page, without windows: its values as the page's controls hold
// them (one text each), the reading of a refresh answer, the checks and the set request built
// from the values, and the messages of its results. The windows and camctl both stand on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvoro::config {

enum class FieldKind {
    flag,    // "0" or "1" (an option box)
    number,  // a decimal integer within [min, max] (a combo entry, a slider, a number)
    text,    // typed text, sent as UTF-8
};

struct Field {
    std::string name;
    FieldKind kind = FieldKind::text;
    int64_t min = 0;
    int64_t max = 0;
    std::string value;    // empty: nothing chosen (a camera value outside the list)
    std::string read;     // the number as the camera last reported it, in or out of range
    bool secret = false;  // shown as "******"
    bool read_only = false;
};

// A set request ready to send, or the page's check message when the values are refused.
struct SetRequest {
    std::string query;    // path and query, values percent-encoded
    std::string message;  // non-empty: refused with this message, nothing is sent
    std::string second_line;
};

class Page {
  public:
    virtual ~Page() = default;
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;

    const std::string &name() const { return name_; }
    const std::string &refresh_cgi() const { return refresh_cgi_; }
    // The message of a refresh without an answer text ("refresh failed").
    const std::string &refresh_failed() const { return refresh_failed_; }
    // Event-log texts of the page's refresh and set operations.
    const std::string &refresh_log() const { return refresh_log_; }
    const std::string &set_log() const { return set_log_; }
    // "Select device first !" or "Select device first ! !" for this page's set.
    virtual std::string no_device_message() const { return "Select device first !"; }

    const std::vector<Field> &fields() const { return fields_; }
    std::optional<std::string> value(std::string_view name) const;
    // Changes a value as the operator would. An empty text when taken, otherwise why not.
    std::string change(std::string_view name, std::string_view value);

    // Reads a refresh result: with a text the values found are taken (the others keep theirs)
    // and true is returned; without one nothing changes.
    bool refresh(int code, const char *text, size_t length);
    bool loaded() const { return loaded_; }
    // Forgets the camera's values (a new camera is assigned).
    virtual void clear();

    // Applies the page's checks and builds its set request from the values.
    virtual SetRequest build_set() const = 0;
    // The message of a set result; empty when the camera took it ("ok...").
    virtual std::string set_result(int code, const char *text) const;

  protected:
    Page(std::string name, std::string refresh_cgi, std::string refresh_failed,
         std::string refresh_log, std::string set_log);
    Field &add(std::string name, FieldKind kind, int64_t min = 0, int64_t max = 0);
    Field &field(std::string_view name);
    const Field &field(std::string_view name) const;
    // The text a field holds.
    const std::string &text_of(std::string_view name) const { return field(name).value; }
    // The number a field holds, or nothing when it is empty.
    std::optional<int64_t> number(std::string_view name) const;
    // The number a set sends for a field: its value, or the camera's own when the field is
    // empty because the camera reported a value outside the list.
    std::string sent_number(std::string_view name) const;
    bool flag(std::string_view name) const {
        return value(name) == std::optional<std::string>("1");
    }
    void set(std::string_view name, std::string value) { field(name).value = std::move(value); }
    void set_number(std::string_view name, int64_t v) { set(name, std::to_string(v)); }
    // Reads the page's values out of an answer text.
    virtual void read(std::string_view text) = 0;
    // Copies a string value of at most max_bytes bytes into a field when the answer has it.
    void read_text(std::string_view field_name, std::string_view var, std::string_view text,
                   size_t max_bytes);
    // Copies an integer value into a field; a value outside the field's range empties it.
    void read_number(std::string_view field_name, std::string_view var, std::string_view text);
    void read_flag(std::string_view field_name, std::string_view var, std::string_view text);

    // The texts of code 5 and code 7 for set results (pages differ in capitals).
    std::string net_error_ = "net error";
    std::string command_error_ = "command error";

  private:
    std::string name_;
    std::string refresh_cgi_;
    std::string refresh_failed_;
    std::string refresh_log_;
    std::string set_log_;
    std::vector<Field> fields_;
    bool loaded_ = false;
};

// The names of all pages, in the order camctl shows them.
const std::vector<std::string> &page_names();
// A new page of that name, or nullptr.
std::unique_ptr<Page> make_page(std::string_view name);

}  // namespace camvoro::config
