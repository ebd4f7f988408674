#include "shell/device_tree.h"

#include <algorithm>
#include <cstdlib>

#include "shell/channel_registry.h"
#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/sql_text.h"
#include "store/statements.h"

namespace camvoro::shell {

using store::sql_format;
using store::sql_quote;

namespace {

int channel_count(const std::string &text) {
    const long n = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(n, 0, DeviceTree::kMaxChannels));
}

bool contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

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

std::vector<DeviceTree::DeviceRow> DeviceTree::read_devices(store::CPData &data,
                                                            const std::string &sql, bool &ok) {
    std::vector<DeviceRow> rows;
    store::CRowSet set;
    ok = data.Select(set, sql);
    for (; ok && !set.is_eof(); set.move_next()) {
        DeviceRow r;
        r.id = set.get_long("id");
        r.name = set.get_text("devicename");
        r.address = set.get_text("deviceip");
        r.user = set.get_text("user");
        r.password = set.get_text("pwd");
        r.mac = set.get_text("mac");
        r.channels = set.get_text("channelnum");
        r.group = set.get_text("group");
        r.port = static_cast<std::uint16_t>(set.get_short("deviceport"));
        for (int i = 0; i < kHandleColumns; ++i) {
            r.handles[i] =
                static_cast<std::uint32_t>(set.get_long("memAddr" + std::to_string(i + 1)));
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

DeviceTree::DeviceTree(store::CPData &data, live::LiveServices services)
    : data_(data), services_(services) {}

DeviceTree::~DeviceTree() {
    set_state_listener(nullptr);
    clear();
}

void DeviceTree::clear() {
    nodes_.clear();
    areas_.clear();
    groups_.clear();
    selected_[0].reset();
    selected_[1].reset();
}

bool DeviceTree::execute(const std::string &sql) {
    return data_.Execute(sql);
}

void DeviceTree::changed() {
    if (changed_) changed_();
}

// ---- loading ---------------------------------------------------------------------------------

void DeviceTree::load() {
    clear();
    execute(store::sql::kQyNormaliseNullParent);
    std::vector<std::string> visited;
    build_areas("", visited);
    int running = 0;
    for (auto &node : nodes_) {
        if (node->kind != 1) continue;
        node->area_position = running;
        node->list_number = running;
        node->channel->set_positions(node->area_position, node->group_position);
        ++running;
    }
    build_groups();
    changed();
}

// Areas under `parent`, each followed by its cameras and then its own sub-areas. An area already
// built (a loop in the parent names) is not built again. False when a camera query failed:
// the build stops there.
bool DeviceTree::build_areas(const std::string &parent, std::vector<std::string> &visited) {
    std::vector<AreaRecord> children;
    {
        store::CRowSet set;
        if (!data_.Select(set, sql_format(store::sql::kQySelectByParent, sql_quote(parent).c_str())))
            return true;
        for (; !set.is_eof(); set.move_next())
            children.push_back({set.get_text("qy"), set.get_text("parentqy")});
    }
    for (AreaRecord &area : children) {
        if (contains(visited, area.name)) continue;
        visited.push_back(area.name);
        areas_.push_back(area);
        bool ok = false;
        const auto cameras = read_devices(
            data_, sql_format(store::sql::kDeviceSelectByQy, sql_quote(area.name).c_str()), ok);
        if (!ok) return false;
        for (const DeviceRow &row : cameras) {
            const int count = channel_count(row.channels);
            make_camera(row.name, area.name, count);
            const CameraDescription identity{row.name,     row.address, row.user, row.password,
                                             row.channels, area.name,   row.port, row.mac};
            for (int i = 0; i < count; ++i) {
                Node &ch = make_channel(row.name, i, identity);
                if (i < kHandleColumns) {
                    execute(sql_format(store::sql::kDeviceSetMemAddr, i + 1, ch.id, row.id));
                }
            }
        }
        if (!build_areas(area.name, visited)) return false;
    }
    return true;
}

DeviceTree::Node &DeviceTree::make_camera(const std::string &name, const std::string &area,
                                          int count) {
    auto node = std::make_unique<Node>();
    node->tree = this;
    node->name = name;
    node->parent = area;
    node->kind = 0;
    node->count_or_index = count;
    nodes_.push_back(std::move(node));
    return *nodes_.back();
}

DeviceTree::Node &DeviceTree::make_channel(const std::string &camera, int index,
                                           const CameraDescription &identity) {
    live::CameraIdentity who;
    who.name = identity.name;
    who.host = identity.address;
    who.port = static_cast<std::uint16_t>(identity.port);
    who.user = identity.user;
    who.password = identity.password;
    who.mac = identity.mac;

    auto node = std::make_unique<Node>();
    node->tree = this;
    node->name = identity.address;
    node->parent = camera;
    node->kind = 1;
    node->count_or_index = index;
    node->channel = std::make_unique<live::LiveChannel>(std::move(who), services_);
    node->id = ChannelRegistry::instance().add(node->channel.get());
    node->channel->set_state_callback(0, &DeviceTree::on_channel_state, node.get());
    nodes_.push_back(std::move(node));
    return *nodes_.back();
}

void DeviceTree::build_groups() {
    std::vector<std::pair<std::string, int>> rows;
    {
        store::CRowSet set;
        if (!data_.Select(set, store::sql::kGroupSelectAll)) return;
        for (; !set.is_eof(); set.move_next())
            rows.emplace_back(set.get_text("group"), set.get_long("num"));
    }
    for (const auto &[name, num] : rows) {
        groups_.push_back(GroupRecord{name, num, 0, {}});
        bool ok = false;
        const auto cameras = read_devices(
            data_, sql_format(store::sql::kDeviceSelectByGroup, sql_quote(name).c_str()), ok);
        for (const DeviceRow &row : cameras) {
            ++groups_.back().count;
            attach_group_channels(groups_.back(), row);
        }
    }
}

// The camera's line under the group, with a channel line for every handle column that names
// one of this camera's own channels (0, a stale or a foreign handle is skipped).
void DeviceTree::attach_group_channels(GroupRecord &group, const DeviceRow &row) {
    GroupCamera camera{row.name, row.address, channel_count(row.channels), {}};
    const int handles = std::min(camera.count, kHandleColumns);
    for (int i = 0; i < handles; ++i) {
        Node *node = node_of(row.handles[i]);
        if (!node || node->parent != row.name || node->count_or_index != i) continue;
        int position = 0;
        for (bool taken = true; taken; ++position) {
            taken = false;
            for (const GroupCamera &c : group.cameras)
                for (const GroupChannel &gc : c.channels) taken = taken || gc.position == position;
            for (const GroupChannel &gc : camera.channels) taken = taken || gc.position == position;
            if (!taken) break;
        }
        node->group_position = position;
        node->channel->set_positions(node->area_position, node->group_position);
        node->channel->set_state_callback(0, &DeviceTree::on_channel_state, node);
        camera.channels.push_back({node->id, i, position});
    }
    group.cameras.push_back(std::move(camera));
}

DeviceTree::Node *DeviceTree::node_of(std::uint32_t id) const {
    if (id == 0 || !ChannelRegistry::instance().find(id)) return nullptr;
    for (const auto &node : nodes_)
        if (node->kind == 1 && node->id == id) return node.get();
    return nullptr;
}

// ---- areas -----------------------------------------------------------------------------------

void DeviceTree::add_area(const std::string &name, const std::string &parent) {
    areas_.push_back({name, parent});
    if (parent.empty()) {
        execute(sql_format(store::sql::kQyInsertTop, sql_quote(name).c_str()));
    } else {
        execute(sql_format(store::sql::kQyInsert, sql_quote(name).c_str(), sql_quote(parent).c_str()));
    }
    changed();
}

void DeviceTree::rename_area(const std::string &old_name, const std::string &new_name) {
    for (AreaRecord &a : areas_) {
        if (a.name == old_name) a.name = new_name;
        if (a.parent == old_name) a.parent = new_name;
    }
    for (auto &node : nodes_)
        if (node->kind == 0 && node->parent == old_name) node->parent = new_name;
    const std::string n = sql_quote(new_name), o = sql_quote(old_name);
    execute(sql_format(store::sql::kQyRename, n.c_str(), o.c_str()));
    execute(sql_format(store::sql::kQyRenameParent, n.c_str(), o.c_str()));
    execute(sql_format(store::sql::kDeviceMoveQy, n.c_str(), o.c_str()));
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
    if (contains(visited, name)) return;
    visited.push_back(name);
    std::erase_if(areas_, [&](const AreaRecord &a) { return a.name == name; });
    execute(sql_format(store::sql::kQyDelete, sql_quote(name).c_str()));
    std::vector<std::string> cameras;
    for (const auto &node : nodes_)
        if (node->kind == 0 && node->parent == name) cameras.push_back(node->name);
    for (const std::string &camera : cameras) {
        execute(sql_format(store::sql::kDeviceDelete, sql_quote(camera).c_str()));
        remove_camera_nodes(camera);
    }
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
    if (contains(visited, name)) return false;
    visited.push_back(name);
    std::vector<std::string> cameras;
    for (const auto &node : nodes_)
        if (node->kind == 0 && node->parent == name) cameras.push_back(node->name);
    for (const auto &node : nodes_) {
        if (node->kind == 1 && contains(cameras, node->parent) && node->channel->link_state() == 1)
            return true;
    }
    for (const AreaRecord &a : areas_)
        if (a.parent == name && area_live(a.name, visited)) return true;
    return false;
}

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

// ---- groups ----------------------------------------------------------------------------------

void DeviceTree::add_group(const std::string &name, int num) {
    execute(sql_format(store::sql::kGroupInsert, sql_quote(name).c_str(), num));
    groups_.push_back(GroupRecord{name, num, 0, {}});
    changed();
}

void DeviceTree::change_group(const std::string &old_name, const std::string &new_name, int num) {
    const std::string n = sql_quote(new_name), o = sql_quote(old_name);
    execute(sql_format(store::sql::kGroupUpdate, n.c_str(), num, o.c_str()));
    execute(sql_format(store::sql::kDeviceRenameGroup, n.c_str(), o.c_str()));
    for (GroupRecord &g : groups_) {
        if (g.name != old_name) continue;
        g.name = new_name;
        g.num = num;
    }
    for (auto &key : selected_)
        if (key && key->kind == LineKind::Group && key->name == old_name) key->name = new_name;
    changed();
}

void DeviceTree::delete_group(const std::string &name) {
    execute(sql_format(store::sql::kGroupDelete, sql_quote(name).c_str()));
    execute(sql_format(store::sql::kDeviceClearGroup, sql_quote(name).c_str()));
    std::erase_if(groups_, [&](const GroupRecord &g) { return g.name == name; });
    changed();
}

bool DeviceTree::put_camera_in_group(const std::string &camera, const std::string &group) {
    auto g = std::find_if(groups_.begin(), groups_.end(),
                          [&](const GroupRecord &r) { return r.name == group; });
    if (g == groups_.end() || g->count >= g->num) return false;
    bool ok = false;
    const auto rows = read_devices(
        data_, sql_format(store::sql::kDeviceSelectByName, sql_quote(camera).c_str()), ok);
    if (rows.empty() || !rows.front().group.empty()) return false;
    const DeviceRow &row = rows.front();
    execute(
        sql_format(store::sql::kDeviceSetGroup, sql_quote(group).c_str(), sql_quote(camera).c_str()));
    ++g->count;
    attach_group_channels(*g, row);
    changed();
    return true;
}

void DeviceTree::take_camera_out_of_group(const std::string &camera) {
    execute(sql_format(store::sql::kDeviceClearGroupOf, sql_quote(camera).c_str()));
    for (GroupRecord &g : groups_) {
        const auto before = g.cameras.size();
        std::erase_if(g.cameras, [&](const GroupCamera &c) { return c.name == camera; });
        g.count -= static_cast<int>(before - g.cameras.size());
    }
    changed();
}

// ---- views -----------------------------------------------------------------------------------

void DeviceTree::area_lines(const std::string &parent, int depth, std::vector<TreeLine> &out,
                            std::vector<std::string> &visited) const {
    for (const AreaRecord &area : areas_) {
        if (area.parent != parent || contains(visited, area.name)) continue;
        visited.push_back(area.name);
        const std::size_t area_at = out.size();
        out.push_back(
            {LineKind::Area, 1, depth, area.name, area.name, area.parent, 0, 0, "", -1, false});
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node &cam = *nodes_[i];
            if (cam.kind != 0 || cam.parent != area.name) continue;
            TreeLine line{LineKind::Camera,   2, depth + 1, cam.name, cam.name, area.name,
                          cam.count_or_index, 0, "",        -1,       false};
            const std::size_t camera_at = out.size();
            out.push_back(line);
            for (const auto &ch : nodes_) {
                if (ch->kind != 1 || ch->parent != cam.name) continue;
                out.push_back({LineKind::Channel, 3, depth + 2, ch->name, cam.name, cam.name,
                               ch->count_or_index, ch->id, "qy", ch->area_position, false});
                out[camera_at].has_children = true;
            }
        }
        area_lines(area.name, depth + 1, out, visited);
        out[area_at].has_children = out.size() > area_at + 1;
    }
}

std::vector<TreeLine> DeviceTree::lines(TreeView view) const {
    std::vector<TreeLine> out;
    if (view == TreeView::Area) {
        std::vector<std::string> visited;
        area_lines("", 0, out, visited);
        return out;
    }
    for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
        const GroupRecord &g = groups_[gi];
        out.push_back(
            {LineKind::Group, 1, 0, g.name, g.name, "", g.num, 0, "", -1, !g.cameras.empty()});
        for (const GroupCamera &c : g.cameras) {
            out.push_back({LineKind::Camera, 2, 1, c.name, c.name, g.name, c.count, 0, "", -1,
                           !c.channels.empty()});
            for (const GroupChannel &gc : c.channels) {
                out.push_back({LineKind::Channel, 3, 2, c.address, c.name, c.name, gc.index, gc.id,
                               std::to_string(gi), gc.position, false});
            }
        }
    }
    return out;
}

void DeviceTree::select_line(TreeView view, int index) {
    auto &key = selected_[static_cast<int>(view)];
    const auto all = lines(view);
    if (index < 0 || index >= static_cast<int>(all.size())) {
        key.reset();
        return;
    }
    const TreeLine &l = all[static_cast<std::size_t>(index)];
    key = LineKey{l.kind, l.name, l.kind == LineKind::Channel ? l.index : 0};
}

std::optional<TreeLine> DeviceTree::selected_line() const {
    const auto &key = selected_[static_cast<int>(active_view_)];
    if (!key) return std::nullopt;
    for (const TreeLine &l : lines(active_view_)) {
        if (l.kind == key->kind && l.name == key->name &&
            (l.kind != LineKind::Channel || l.index == key->index))
            return l;
    }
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
        return false;
    }
    selected_[static_cast<int>(active_view_)].reset();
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
    return -1;
}

int DeviceTree::group_num(const std::string &group) const {
    for (const GroupRecord &g : groups_)
        if (g.name == group) return g.num;
    return -1;
}

std::vector<std::string> DeviceTree::group_cameras(const std::string &group) const {
    std::vector<std::string> out;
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

// ---- state -----------------------------------------------------------------------------------

void DeviceTree::set_state_listener(StateListener listener) {
    std::lock_guard g(listener_lock_);
    state_listener_ = std::move(listener);
}

void DeviceTree::on_channel_state(int state, void *user) {
    const Node *node = static_cast<const Node *>(user);
    DeviceTree *tree = node->tree;
    std::lock_guard g(tree->listener_lock_);
    if (tree->state_listener_) tree->state_listener_(node->id, state);
}

}  // namespace camvoro::shell
