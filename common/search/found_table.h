// The cameras found by one search, keyed by device ID, in order of arrival, with a fixed cap so
// that a flood of answers cannot grow it without end.
#pragma once

#include <cstddef>
#include <vector>

#include "message.h"

namespace camvoro::search {

class FoundTable {
  public:
    static constexpr size_t kCapacity = 256;

    enum class Added { added, replaced, unchanged, full };

    // A new ID is appended (while there is room); a known ID replaces its entry in place when
    // any field differs.
    Added add(const FoundCamera &camera);
    bool remove(const std::string &id);
    void clear() { cameras_.clear(); }
    const FoundCamera *find(const std::string &id) const;

    const std::vector<FoundCamera> &cameras() const { return cameras_; }
    size_t size() const { return cameras_.size(); }

  private:
    std::vector<FoundCamera> cameras_;
};

}  // namespace camvoro::search
