/*
 * Keeps the list of answering cameras and derives per-row facts from each record. take_answer
 * merges one search answer by device ID and marks the record updated. begin_cycle, called as each
 * new request goes out, drops the records not marked since the previous call and clears the mark
 * on the rest, so a camera stays listed only while it answers every cycle.
 */
#include "ip_camera.h"

#include <algorithm>
#include <cstddef>

#include "search/name_text.h"

namespace lenfind {

namespace search = camvoro::search;

bool IPCamera::has_web_ui() const {
    const auto &v = found.appver;
    // Any nonzero byte of the web UI version counts; a version of all zeros means no web UI.
    return v[0] || v[1] || v[2] || v[3];
}

std::string camera_url(const search::FoundCamera &c) {
    std::string url = "http://" + search::dotted_address(c.ip);
    // For example, port 8080 appends ":8080", while port 80 adds nothing.
    if (c.port != 80) url += ":" + std::to_string(c.port);
    return url;
}

RowAction row_action(const IPCamera &c) {
    if (!c.same_subnet) return RowAction::network_settings;
    return c.has_web_ui() ? RowAction::open_browser : RowAction::upgrade;
}

bool CameraList::begin_cycle() {
    // From the last to the first, so that the logged positions are those before any removal.
    bool removed = false;
    // Erasing index i only shifts later elements, which were already visited, so each logged index
    // is the position the camera had before this pass.
    for (size_t i = cameras_.size(); i-- > 0;) {
        if (cameras_[i].updated) {
            cameras_[i].updated = false;
            say("Camera False Updated: " + std::to_string(i));
        } else {
            cameras_.erase(cameras_.begin() + static_cast<std::ptrdiff_t>(i));
            say("Camera Removed: " + std::to_string(i));
            removed = true;
        }
    }
    return removed;
}

void CameraList::say(const std::string &line) const {
    if (log) log(line);
}

bool CameraList::take_answer(const search::FoundCamera &found,
                             const std::vector<search::Interface> &interfaces) {
    IPCamera c;
    c.found = found;
    c.alias = search::decode_name(found.name);
    c.updated = true;
    c.same_subnet = search::same_subnet(interfaces, found.ip, found.mask);
    for (auto &known : cameras_) {
        if (known.found.id != found.id) continue;
        // The updated flag is left out of the comparison, and alias derives from the name inside
        // found, so a repeated identical answer returns false.
        const bool changed = !(known.found == c.found) || known.same_subnet != c.same_subnet;
        known = c;
        say("Camera Found (Existed)");
        return changed;
    }
    // A new camera beyond 256 entries is ignored without a log line and reports no change.
    if (cameras_.size() >= kCapacity) return false;
    cameras_.push_back(c);
    say("Camera Found (New)");
    return true;
}

bool CameraList::remove(const std::string &id) {
    return std::erase_if(cameras_, [&](const IPCamera &c) { return c.found.id == id; }) > 0;
}

const IPCamera *CameraList::at(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= cameras_.size()) return nullptr;
    return &cameras_[static_cast<size_t>(row)];
}

}  // namespace lenfind
