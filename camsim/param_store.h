// The camera's settings as its CGIs see them: one store that the set CGIs change and the get CGIs
// read back, each value a text or an integer, listed by the get CGI that reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvoro::camsim {

// Which get CGI reports a value.
enum class ParamPage { params, status, misc };

struct Param {
    std::string name;
    std::string value;
    bool text = false;  // written in single quotes
    ParamPage page = ParamPage::params;
};

class ParamStore {
  public:
    ParamStore();  // the factory settings
    void reset();

    // The answer of a get CGI: one "var name=value;" line per value of the page, in order.
    // "now" is the camera clock (seconds since 1970) in the params page.
    std::string render(ParamPage page, int64_t now) const;
    std::optional<std::string> get(std::string_view name) const;
    const Param *find(std::string_view name) const;
    // Changes a value. False when the name is unknown or an integer value is not a number
    // (an empty one is 0).
    bool set(std::string_view name, std::string_view value);

    // A backup file of every value and the reading of one; restore takes all or nothing.
    std::string backup() const;
    bool restore(std::string_view file);

  private:
    std::vector<Param> params_;
};

}  // namespace camvoro::camsim
