// The settings file "Dazov.mdb": INI text in the current folder, despite its extension
// not a database. Holds the remembered logins.
//
// Format: "[section]" lines, "key=value" lines, comment lines beginning with ";" or "#", empty
// lines. Blanks around section names, keys and values are trimmed; a repeated key keeps the last
// value. Keys before the first section belong to the unnamed section "" (saved first, without a
// header). Sections and keys keep the order in which they were first seen.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace camvoro::store {

inline constexpr char kSettingsFile[] = "Dazov.mdb";

class CSettingsFile {
  public:
    explicit CSettingsFile(std::string file_name = kSettingsFile);

    // Replaces the entries with the file's. A line that cannot be parsed prints "Failing on char
    // %d\n" (the code of the line's first character, 0-255) to standard output and stops reading:
    // the entries read before it stay. False on a parse error or when the file cannot be opened.
    bool load();
    // Rewrites the whole file: per section its header line, then one "key=value" line per key.
    bool save() const;

    std::string get_text(std::string_view section, std::string_view key,
                        std::string_view default_value = {}) const;
    // The text converted to an integer (leading digits, like atoi); 0 when absent.
    int get_number(std::string_view section, std::string_view key) const;
    // A non-zero number.
    bool get_flag(std::string_view section, std::string_view key) const;
    // Creates the section and the key when missing.
    void set_text(std::string_view section, std::string_view key, std::string_view value);

    const std::string &file_name() const { return file_name_; }

  private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    const std::string *find(std::string_view section, std::string_view key) const;
    Section &section_named(std::string_view name);

    std::string file_name_;
    std::vector<Section> sections_;
};

}  // namespace camvoro::store
