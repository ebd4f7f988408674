// The device tree's cameras: add with a free window position, change, delete.
#include "shell/device_tree.h"
#include "shell/device_tree_nodes.h"

#include <algorithm>

#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/sql_text.h"
#include "store/statements.h"

namespace camvoro::shell {

using store::sql_format;
using store::sql_quote;

// ---- cameras ---------------------------------------------------------------------------------

// The add-camera rule: the lowest position no channel uses below half the node count, else the
// node count; a position in use is never given twice.
int DeviceTree::free_area_position() const {
    auto used = [&](int position) {
        for (const auto &node : nodes_)
            if (node->kind == 1 && node->area_position == position) return true;
        return false;
    };
    const int nodes = static_cast<int>(nodes_.size());
    for (int p = 0; p < nodes / 2; ++p)
        if (!used(p)) return p;
    int p = nodes;
    while (used(p)) ++p;
    return p;
}

void DeviceTree::add_camera(const CameraDescription &camera, const std::string &area) {
    const int count = channel_count(camera.channels);
    make_camera(camera.name, area, count);
    std::vector<Node *> made;
    for (int i = 0; i < count; ++i) {
        const int position = free_area_position();
        const int list_number = static_cast<int>(nodes_.size()) / 2;
        Node &ch = make_channel(camera.name, i, camera);
        ch.area_position = position;
        ch.list_number = list_number;
        ch.channel->set_positions(ch.area_position, ch.group_position);
        made.push_back(&ch);
    }
    execute(sql_format(store::sql::kDeviceInsert, sql_quote(camera.name).c_str(),
                      sql_quote(camera.mac).c_str(), sql_quote(camera.address).c_str(), camera.port,
                      sql_quote(camera.user).c_str(), sql_quote(camera.password).c_str(),
                      sql_quote(area).c_str(), sql_quote(camera.channels).c_str(),
                      sql_quote(camera.mac).c_str()));
    // The new row's handle columns, so that the group view finds these channels as it finds
    // those made at start.
    bool ok = false;
    const auto rows = read_devices(
        data_, sql_format(store::sql::kDeviceSelectByName, sql_quote(camera.name).c_str()), ok);
    if (!rows.empty()) {
        for (Node *ch : made) {
            if (ch->count_or_index >= kHandleColumns) break;
            execute(sql_format(store::sql::kDeviceSetMemAddr, ch->count_or_index + 1, ch->id,
                              rows.front().id));
        }
    }
    changed();
}

void DeviceTree::change_camera(const std::string &old_name, const CameraDescription &camera) {
    execute(sql_format(store::sql::kDeviceUpdate, sql_quote(camera.name).c_str(),
                      sql_quote(camera.address).c_str(), camera.port, sql_quote(camera.user).c_str(),
                      sql_quote(camera.password).c_str(), sql_quote(old_name).c_str()));
    for (auto &node : nodes_) {
        if (node->kind == 0 && node->name == old_name) node->name = camera.name;
        if (node->kind == 1 && node->parent == old_name) {
            node->parent = camera.name;
            node->name = camera.address;
        }
    }
    for (GroupRecord &g : groups_) {
        for (GroupCamera &c : g.cameras) {
            if (c.name != old_name) continue;
            c.name = camera.name;
            c.address = camera.address;
        }
    }
    for (auto &key : selected_)
        if (key && key->kind != LineKind::Area && key->name == old_name) key->name = camera.name;
    changed();
}

void DeviceTree::delete_camera(const std::string &name) {
    execute(sql_format(store::sql::kDeviceDelete, sql_quote(name).c_str()));
    remove_camera_nodes(name);
    changed();
}

// Frees the camera's channels and takes the camera out of the group view too, which must not
// keep lines on channels that are gone.
void DeviceTree::remove_camera_nodes(const std::string &camera) {
    for (GroupRecord &g : groups_) {
        const auto before = g.cameras.size();
        std::erase_if(g.cameras, [&](const GroupCamera &c) { return c.name == camera; });
        g.count -= static_cast<int>(before - g.cameras.size());
    }
    std::vector<std::unique_ptr<Node>> gone;
    for (auto &node : nodes_) {
        if ((node->kind == 0 && node->name == camera) ||
            (node->kind == 1 && node->parent == camera))
            gone.push_back(std::move(node));
    }
    std::erase(nodes_, nullptr);
    gone.clear();
}

}  // namespace camvoro::shell
