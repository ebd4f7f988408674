// The device tree as lines of its two views, the selection, and what windows read.
#include "shell/device_tree.h"
#include "shell/device_tree_nodes.h"

#include <algorithm>

namespace camvoro::shell {

// ---- views -----------------------------------------------------------------------------------

void DeviceTree::area_lines(const std::string &parent, int depth, std::vector<TreeLine> &out,
                            std::vector<std::string> &visited) const {
    // Walks the areas whose parent is `parent`, depth-first: each area line, then its cameras with
    // their channels, then its sub-areas one step deeper.
    for (const AreaRecord &area : areas_) {
        if (area.parent != parent || contains(visited, area.name)) continue;
        visited.push_back(area.name);
        // The area's index is kept because out grows, and has_children can only be set once its
        // children are known.
        const std::size_t area_at = out.size();
        out.push_back(
            {LineKind::Area, 1, depth, area.name, area.name, area.parent, 0, 0, "", -1, false});
        // Cameras come in nodes_ order, which is load order, so newer cameras follow older ones.
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node &cam = *nodes_[i];
            if (cam.kind != 0 || cam.parent != area.name) continue;
            TreeLine line{LineKind::Camera,   2, depth + 1, cam.name, cam.name, area.name,
                          cam.count_or_index, 0, "",        -1,       false};
            const std::size_t camera_at = out.size();
            out.push_back(line);
            // Each camera scans all nodes for its channels, and has_children is set only when at
            // least one channel line was added.
            for (const auto &ch : nodes_) {
                if (ch->kind != 1 || ch->parent != cam.name) continue;
                // A channel line shows the node's own name, which change_camera sets to the
                // camera's address, and carries "qy" and the channel's area position.
                out.push_back({LineKind::Channel, 3, depth + 2, ch->name, cam.name, cam.name,
                               ch->count_or_index, ch->id, "qy", ch->area_position, false});
                out[camera_at].has_children = true;
            }
        }
        area_lines(area.name, depth + 1, out, visited);
        // True when anything followed the area line: cameras, channels or sub-areas; an area at
        // index 3 with out.size() 4 has none.
        out[area_at].has_children = out.size() > area_at + 1;
    }
}

std::vector<TreeLine> DeviceTree::lines(TreeView view) const {
    std::vector<TreeLine> out;
    if (view == TreeView::Area) {
        std::vector<std::string> visited;
        // Starts from the top-level areas, whose parent is empty, so an area caught in a loop of
        // parent links never shows.
        area_lines("", 0, out, visited);
        return out;
    }
    // The group view is flat: group, camera, channel at depths 0 to 2.
    for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
        const GroupRecord &g = groups_[gi];
        out.push_back(
            {LineKind::Group, 1, 0, g.name, g.name, "", g.num, 0, "", -1, !g.cameras.empty()});
        for (const GroupCamera &c : g.cameras) {
            out.push_back({LineKind::Camera, 2, 1, c.name, c.name, g.name, c.count, 0, "", -1,
                           !c.channels.empty()});
            for (const GroupChannel &gc : c.channels) {
                // Channel lines carry the group's index as text in view, so channels of the second
                // group get "1".
                out.push_back({LineKind::Channel, 3, 2, c.address, c.name, c.name, gc.index, gc.id,
                               std::to_string(gi), gc.position, false});
            }
        }
    }
    return out;
}

void DeviceTree::select_line(TreeView view, int index) {
    auto &key = selected_[static_cast<int>(view)];
    // Lines are rebuilt to turn the index into a line; the key keeps kind and name, plus index for
    // channels only, so it survives later rebuilds.
    const auto all = lines(view);
    if (index < 0 || index >= static_cast<int>(all.size())) {
        key.reset();
        return;
    }
    const TreeLine &l = all[static_cast<std::size_t>(index)];
    // A channel line's name is its camera's name, so the index tells channels apart: channel 2 of
    // "Door" becomes {Channel, "Door", 2}.
    key = LineKey{l.kind, l.name, l.kind == LineKind::Channel ? l.index : 0};
}

std::optional<TreeLine> DeviceTree::selected_line() const {
    // Each view keeps its own selection, indexed by the TreeView value 0 or 1.
    const auto &key = selected_[static_cast<int>(active_view_)];
    if (!key) return std::nullopt;
    // The first line matching the key is returned, found again by name in a fresh list.
    for (const TreeLine &l : lines(active_view_)) {
        if (l.kind == key->kind && l.name == key->name &&
            (l.kind != LineKind::Channel || l.index == key->index))
            return l;
    }
    // The selected item no longer appears in the view.
    return std::nullopt;
}

bool DeviceTree::delete_selected() {
    const auto line = selected_line();
    if (!line) return false;
    if (line->kind == LineKind::Area) {
        delete_area(line->name);
    } else if (line->kind == LineKind::Camera) {
        delete_camera(line->name);
    } else {
        // Groups and channels are not deleted this way.
        return false;
    }
    selected_[static_cast<int>(active_view_)].reset();
    // Listeners run again here, after delete_area or delete_camera has already called changed.
    changed();
    return true;
}

// ---- queries ---------------------------------------------------------------------------------

std::vector<std::string> DeviceTree::camera_names() const {
    std::vector<std::string> out;
    for (const auto &node : nodes_)
        if (node->kind == 0) out.push_back(node->name);
    return out;
}

std::vector<std::string> DeviceTree::group_names() const {
    std::vector<std::string> out;
    for (const GroupRecord &g : groups_) out.push_back(g.name);
    return out;
}

int DeviceTree::group_count(const std::string &group) const {
    for (const GroupRecord &g : groups_)
        if (g.name == group) return g.count;
    // -1 keeps an unknown group apart from an empty one, whose count is 0.
    return -1;
}

int DeviceTree::group_num(const std::string &group) const {
    for (const GroupRecord &g : groups_)
        if (g.name == group) return g.num;
    return -1;
}

std::vector<std::string> DeviceTree::group_cameras(const std::string &group) const {
    std::vector<std::string> out;
    // Every group with this name adds its cameras.
    for (const GroupRecord &g : groups_)
        if (g.name == group)
            for (const GroupCamera &c : g.cameras) out.push_back(c.name);
    return out;
}

std::vector<live::LiveChannel *> DeviceTree::camera_channels(const std::string &camera) const {
    std::vector<live::LiveChannel *> out;
    for (const auto &node : nodes_)
        if (node->kind == 1 && node->parent == camera) out.push_back(node->channel.get());
    return out;
}

live::LiveChannel *DeviceTree::channel(std::uint32_t id) const {
    const Node *node = node_of(id);
    return node ? node->channel.get() : nullptr;
}

std::uint32_t DeviceTree::channel_id(const live::LiveChannel *channel) const {
    for (const auto &node : nodes_)
        if (node->kind == 1 && node->channel.get() == channel) return node->id;
    // 0 is returned when no channel node holds this pointer.
    return 0;
}

int DeviceTree::area_position(std::uint32_t id) const {
    const Node *node = node_of(id);
    return node ? node->area_position : -1;
}

int DeviceTree::list_number(std::uint32_t id) const {
    const Node *node = node_of(id);
    return node ? node->list_number : -1;
}

std::vector<live::LiveChannel *> DeviceTree::area_channels() const {
    std::vector<live::LiveChannel *> out;
    // Channels come in area-view order, the order the tree shows them.
    for (const TreeLine &l : lines(TreeView::Area))
        if (l.kind == LineKind::Channel) out.push_back(channel(l.id));
    return out;
}

std::vector<live::ChannelGroup> DeviceTree::groups() const {
    std::vector<live::ChannelGroup> out;
    for (const GroupRecord &g : groups_) {
        live::ChannelGroup group{g.name, g.num, {}};
        for (const GroupCamera &c : g.cameras)
            for (const GroupChannel &gc : c.channels)
                if (live::LiveChannel *ch = channel(gc.id)) group.channels.push_back(ch);
        out.push_back(std::move(group));
    }
    return out;
}

}  // namespace camvoro::shell
