/*
 * CSettingsFile keeps the file in memory as a vector of sections, each holding ordered key/value
 * pairs. load() clears that vector and rebuilds it through section_named and set_text. The getters
 * find a value with a linear search through find, and save() writes the whole vector back. A
 * section name is never stored twice, because section_named adds a section only when none has that
 * name.
 */
#include "store/settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace camvoro::store {
namespace {

std::string_view Trim(std::string_view text) {
    const char *blanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(blanks);
    // A line of nothing but blanks trims to an empty view.
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

CSettingsFile::CSettingsFile(std::string file_name) : file_name_(std::move(file_name)) {}

CSettingsFile::Section &CSettingsFile::section_named(std::string_view name) {
    for (Section &section : sections_) {
        if (section.name == name) return section;
    }
    sections_.push_back(Section{std::string(name), {}});
    return sections_.back();
}

bool CSettingsFile::load() {
    // The entries are cleared before the open, so a file that cannot be opened leaves no entries
    // at all.
    sections_.clear();
    // Binary mode keeps a "\r" at the end of each line, and Trim then strips it.
    std::ifstream in(file_name_, std::ios::binary);
    if (!in) return false;
    std::string raw;
    std::string current;  // keys before the first header belong to the unnamed section
    while (std::getline(in, raw)) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close != std::string_view::npos) {
                // The name is the trimmed text between '[' and the first ']'; anything after the
                // ']' is ignored, so "[ main ] x" names "main". section_named records the section
                // even when it has no keys.
                current = Trim(line.substr(1, close - 1));
                section_named(current);
                continue;
            }
        } else if (const size_t equals = line.find('=');
                   equals != std::string_view::npos && !Trim(line.substr(0, equals)).empty()) {
            set_text(current, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
            continue;
        }
        // A non-empty trimmed line means raw is non-empty. The code printed is raw's first
        // character, which can be a blank in front of the text.
        std::printf("Failing on char %d\n", static_cast<int>(static_cast<unsigned char>(raw[0])));
        std::fflush(stdout);
        return false;
    }
    return true;
}

bool CSettingsFile::save() const {
    std::ofstream out(file_name_, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const Section &section : sections_) {
        // The unnamed section gets no header line.
        if (!section.name.empty()) out << '[' << section.name << "]\n";
        for (const auto &[key, value] : section.keys) out << key << '=' << value << '\n';
    }
    out.flush();
    // The stream's state after the flush also reports a failed write.
    return static_cast<bool>(out);
}

const std::string *CSettingsFile::find(std::string_view section, std::string_view key) const {
    for (const Section &candidate : sections_) {
        if (candidate.name != section) continue;
        for (const auto &[name, value] : candidate.keys) {
            if (name == key) return &value;
        }
        // section_named keeps names unique, so the search can stop at the first section with a
        // matching name.
        return nullptr;
    }
    return nullptr;
}

std::string CSettingsFile::get_text(std::string_view section, std::string_view key,
                                   std::string_view default_value) const {
    const std::string *value = find(section, key);
    return value != nullptr ? *value : std::string(default_value);
}

int CSettingsFile::get_number(std::string_view section, std::string_view key) const {
    const std::string *value = find(section, key);
    // atoi reads the leading digits: "12abc" gives 12, and "abc" gives 0.
    return value != nullptr ? std::atoi(value->c_str()) : 0;
}

bool CSettingsFile::get_flag(std::string_view section, std::string_view key) const {
    return get_number(section, key) != 0;
}

void CSettingsFile::set_text(std::string_view section, std::string_view key,
                            std::string_view value) {
    Section &target = section_named(section);
    for (auto &[name, stored] : target.keys) {
        if (name == key) {
            stored = value;
            return;
        }
    }
    // A new key goes at the end, so keys keep the order in which they were first set.
    target.keys.emplace_back(std::string(key), std::string(value));
}

}  // namespace camvoro::store
