// The device tree's areas: add, rename, delete with everything under them.
#include "shell/device_tree.h"
#include "shell/device_tree_nodes.h"

#include <algorithm>

#include "store/sql_text.h"
#include "store/statements.h"

namespace camvoro::shell {

using store::sql_format;
using store::sql_quote;

// ---- areas -----------------------------------------------------------------------------------

void DeviceTree::add_area(const std::string &name, const std::string &parent) {
    // The area is listed in memory before its statement runs, and the value execute returns is not
    // read, so areas_ holds the new area whatever the statement gives back.
    areas_.push_back({name, parent});
    // A top-level area has an empty parent, as in AreaRecord, so it takes the statement with only
    // its own name; a sub-area passes its parent's name as well.
    if (parent.empty()) {
        execute(sql_format(store::sql::kQyInsertTop, sql_quote(name).c_str()));
    } else {
        execute(sql_format(store::sql::kQyInsert, sql_quote(name).c_str(), sql_quote(parent).c_str()));
    }
    changed();
}

void DeviceTree::rename_area(const std::string &old_name, const std::string &new_name) {
    // One pass renames the area and re-points its children, so sub-areas stay under it; renaming
    // "North" to "N1" turns a child {"Gate","North"} into {"Gate","N1"}.
    for (AreaRecord &a : areas_) {
        if (a.name == old_name) a.name = new_name;
        if (a.parent == old_name) a.parent = new_name;
    }
    // Camera nodes (kind 0) find their area through parent; area_lines matches on that name, so
    // without this they would drop out of the area view.
    for (auto &node : nodes_)
        if (node->kind == 0 && node->parent == old_name) node->parent = new_name;
    const std::string n = sql_quote(new_name), o = sql_quote(old_name);
    execute(sql_format(store::sql::kQyRename, n.c_str(), o.c_str()));
    execute(sql_format(store::sql::kQyRenameParent, n.c_str(), o.c_str()));
    execute(sql_format(store::sql::kDeviceMoveQy, n.c_str(), o.c_str()));
    // Selections are kept by name in LineKey, so a selected area must be renamed too or
    // selected_line would find no match.
    for (auto &key : selected_)
        if (key && key->kind == LineKind::Area && key->name == old_name) key->name = new_name;
    changed();
}

void DeviceTree::delete_area(const std::string &name) {
    std::vector<std::string> visited;
    delete_area_tree(name, visited);
    changed();
}

// The area, then its cameras, then each sub-area in the same way.
void DeviceTree::delete_area_tree(const std::string &name, std::vector<std::string> &visited) {
    // The visited list stops recursion when parent links form a loop: if A is B's parent and B is
    // A's, the second visit of A returns at once.
    if (contains(visited, name)) return;
    visited.push_back(name);
    std::erase_if(areas_, [&](const AreaRecord &a) { return a.name == name; });
    execute(sql_format(store::sql::kQyDelete, sql_quote(name).c_str()));
    // Camera names are copied out first because remove_camera_nodes erases from nodes_, which this
    // loop would otherwise be walking.
    std::vector<std::string> cameras;
    for (const auto &node : nodes_)
        if (node->kind == 0 && node->parent == name) cameras.push_back(node->name);
    for (const std::string &camera : cameras) {
        execute(sql_format(store::sql::kDeviceDelete, sql_quote(camera).c_str()));
        remove_camera_nodes(camera);
    }
    // Children are copied out before recursing, since each recursive call erases from areas_.
    std::vector<std::string> children;
    for (const AreaRecord &a : areas_)
        if (a.parent == name) children.push_back(a.name);
    for (const std::string &child : children) delete_area_tree(child, visited);
}

bool DeviceTree::area_is_live(const std::string &name) const {
    std::vector<std::string> visited;
    return area_live(name, visited);
}

bool DeviceTree::area_live(const std::string &name, std::vector<std::string> &visited) const {
    // The same guard against looping parent links; an area already seen counts as not live.
    if (contains(visited, name)) return false;
    visited.push_back(name);
    std::vector<std::string> cameras;
    for (const auto &node : nodes_)
        if (node->kind == 0 && node->parent == name) cameras.push_back(node->name);
    for (const auto &node : nodes_) {
        // Only channels of cameras directly in this area are tested here, and link_state 1 is the
        // state this test counts as live.
        if (node->kind == 1 && contains(cameras, node->parent) && node->channel->link_state() == 1)
            return true;
    }
    // Sub-areas are tried next, depth-first, and the first live one ends the search.
    for (const AreaRecord &a : areas_)
        if (a.parent == name && area_live(a.name, visited)) return true;
    return false;
}

}  // namespace camvoro::shell
