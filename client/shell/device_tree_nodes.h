// What the files of DeviceTree share: its node and device-row records and small helpers.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/channel_registry.h"
#include "shell/device_tree.h"

namespace camvoro::shell {

inline int channel_count(const std::string &text) {
    const long n = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(n, 0, DeviceTree::kMaxChannels));
}

inline bool contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// One camera node (kind 0) or channel node (kind 1) of the area view.
struct DeviceTree::Node {
    DeviceTree *tree = nullptr;
    std::string name;    // camera: its name; channel: the camera's address
    std::string parent;  // camera: its area; channel: the camera's name
    int kind = 0;
    int count_or_index = 0;
    std::uint32_t id = 0;  // channel: registry id, immutable after creation
    int area_position = 0;
    int group_position = 0;
    int list_number = 0;
    // Declared last so that it goes first: the state callback, whose user data is this node,
    // cannot run once the channel is gone.
    std::unique_ptr<live::LiveChannel> channel;

    ~Node() {
        if (id != 0) ChannelRegistry::instance().remove(id);
        if (channel && tree && tree->removing_) tree->removing_(channel.get());
        channel.reset();
    }
};

// The columns of a device row that the tree reads.
struct DeviceTree::DeviceRow {
    int id = 0;
    std::string name, address, user, password, mac, channels, group;
    int port = 0;
    std::uint32_t handles[kHandleColumns] = {};
};

}  // namespace camvoro::shell
