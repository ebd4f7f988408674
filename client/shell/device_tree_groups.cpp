// The device tree's groups and the cameras put in them.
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

// ---- groups ----------------------------------------------------------------------------------

void DeviceTree::add_group(const std::string &name, int num) {
    // The statement runs first, then the record starts with count 0 and no cameras.
    execute(sql_format(store::sql::kGroupInsert, sql_quote(name).c_str(), num));
    groups_.push_back(GroupRecord{name, num, 0, {}});
    changed();
}

void DeviceTree::change_group(const std::string &old_name, const std::string &new_name, int num) {
    const std::string n = sql_quote(new_name), o = sql_quote(old_name);
    execute(sql_format(store::sql::kGroupUpdate, n.c_str(), num, o.c_str()));
    // The device table is given the same old and new names, so its group references follow the
    // rename.
    execute(sql_format(store::sql::kDeviceRenameGroup, n.c_str(), o.c_str()));
    for (GroupRecord &g : groups_) {
        if (g.name != old_name) continue;
        g.name = new_name;
        g.num = num;
    }
    // Selections are kept by name, so a selected group is renamed with it.
    for (auto &key : selected_)
        if (key && key->kind == LineKind::Group && key->name == old_name) key->name = new_name;
    changed();
}

void DeviceTree::delete_group(const std::string &name) {
    execute(sql_format(store::sql::kGroupDelete, sql_quote(name).c_str()));
    execute(sql_format(store::sql::kDeviceClearGroup, sql_quote(name).c_str()));
    // Only the group record goes; the cameras' channel nodes stay in nodes_ and in the area view.
    std::erase_if(groups_, [&](const GroupRecord &g) { return g.name == name; });
    changed();
}

bool DeviceTree::put_camera_in_group(const std::string &camera, const std::string &group) {
    auto g = std::find_if(groups_.begin(), groups_.end(),
                          [&](const GroupRecord &r) { return r.name == group; });
    // Unknown or full groups are refused: with num 4 and count 4 nothing changes and false is
    // returned.
    if (g == groups_.end() || g->count >= g->num) return false;
    bool ok = false;
    const auto rows = read_devices(
        data_, sql_format(store::sql::kDeviceSelectByName, sql_quote(camera).c_str()), ok);
    // No row means the camera is unknown, and a non-empty group column means it already sits in a
    // group; either way nothing is written.
    if (rows.empty() || !rows.front().group.empty()) return false;
    const DeviceRow &row = rows.front();
    execute(
        sql_format(store::sql::kDeviceSetGroup, sql_quote(group).c_str(), sql_quote(camera).c_str()));
    // The count rises before attach_group_channels fills the record from the device row.
    ++g->count;
    attach_group_channels(*g, row);
    changed();
    return true;
}

void DeviceTree::take_camera_out_of_group(const std::string &camera) {
    execute(sql_format(store::sql::kDeviceClearGroupOf, sql_quote(camera).c_str()));
    // Every group is scanned, and each count drops by the number of entries erased, so count keeps
    // pace with cameras.
    for (GroupRecord &g : groups_) {
        const auto before = g.cameras.size();
        std::erase_if(g.cameras, [&](const GroupCamera &c) { return c.name == camera; });
        g.count -= static_cast<int>(before - g.cameras.size());
    }
    changed();
}

}  // namespace camvoro::shell
