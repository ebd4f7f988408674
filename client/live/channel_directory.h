// What the screen layout needs to know of the device tree: the live channels of the area view in
// tree order, and the groups with their window count and their channels in group order.
// The device tree implements it; everything here is used on the UI thread only.
#pragma once

#include <string>
#include <vector>

namespace camvoro::live {

class LiveChannel;

struct ChannelGroup {
    std::string name;
    int num = 0;  // windows of the group's layout: 1, 4, 9, 16, 25, 36 or 64
    std::vector<LiveChannel *> channels;  // in the order of the group's cameras and channels
};

class ChannelDirectory {
public:
    virtual ~ChannelDirectory() = default;
    // Every channel of the area tree, in tree order (its area-view position is its place here).
    virtual std::vector<LiveChannel *> area_channels() const = 0;
    // The groups in the order of the group list.
    virtual std::vector<ChannelGroup> groups() const = 0;
};

}  // namespace camvoro::live
