/*
 * Keeps found cameras in a vector searched linearly by ID, so each add, find and remove costs one
 * pass over at most 256 entries.
 */
#include "found_table.h"

#include <algorithm>

namespace camvoro::search {

FoundTable::Added FoundTable::add(const FoundCamera &camera) {
    for (auto &c : cameras_) {
        if (c.id != camera.id) continue;
        if (c == camera) return Added::unchanged;
        c = camera;
        return Added::replaced;
    }
    // Only an unknown ID gets here, so a full table still updates the cameras it already holds.
    if (cameras_.size() >= kCapacity) return Added::full;
    cameras_.push_back(camera);
    return Added::added;
}

bool FoundTable::remove(const std::string &id) {
    auto it = std::find_if(cameras_.begin(), cameras_.end(),
                           [&](const FoundCamera &c) { return c.id == id; });
    if (it == cameras_.end()) return false;
    cameras_.erase(it);
    return true;
}

const FoundCamera *FoundTable::find(const std::string &id) const {
    for (const auto &c : cameras_)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace camvoro::search
