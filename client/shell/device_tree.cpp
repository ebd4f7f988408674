// The device tree: loading both views from the tables, the nodes and their channels, state.
#include "shell/device_tree.h"

#include <algorithm>

#include "shell/device_tree_nodes.h"
#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/sql_text.h"
#include "store/statements.h"

namespace camvoro::shell {

using store::sql_format;
using store::sql_quote;

// Reads every row the query returns into DeviceRows. ok reports whether the select succeeded; on
// failure the result is empty. The memAddr columns come back as 32-bit ids, the form
// ChannelRegistry hands out.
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

// The state listener is dropped before the nodes and their channels go, so a state callback that
// arrives during teardown reaches no listener.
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
    // A listener may add or remove listeners: call a copy.
    const auto listeners = changed_;
    for (const auto &[token, listener] : listeners) listener();
}

// Each listener gets the next token. Removing by that token erases only its entry, and an unknown
// token removes nothing.
int DeviceTree::add_changed_listener(std::function<void()> listener) {
    changed_.emplace_back(++next_changed_token_, std::move(listener));
    return next_changed_token_;
}

void DeviceTree::remove_changed_listener(int token) {
    std::erase_if(changed_, [token](const auto &l) { return l.first == token; });
}

// ---- loading ---------------------------------------------------------------------------------

void DeviceTree::load() {
    clear();
    // The normalising statement runs before the first area query so that query sees its effect;
    // the walk then starts at areas whose parent name is empty.
    execute(store::sql::kQyNormaliseNullParent);
    std::vector<std::string> visited;
    build_areas("", visited);
    // Channels are numbered in build order across all areas. For example, a two-channel camera
    // followed by a one-channel camera gives area positions 0, 1 and 2.
    int running = 0;
    for (auto &node : nodes_) {
        if (node->kind != 1) continue;
        node->area_position = running;
        node->list_number = running;
        node->channel->set_positions(node->area_position, node->group_position);
        ++running;
    }
    // Groups are built after the area positions are set, because attaching a channel to a group
    // passes both positions to it again.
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
        // A failed area query counts as no sub-areas and does not stop the build.
        if (!data_.Select(set,
                          sql_format(store::sql::kQySelectByParent, sql_quote(parent).c_str())))
            return true;
        for (; !set.is_eof(); set.move_next())
            children.push_back({set.get_text("qy"), set.get_text("parentqy")});
    }
    for (AreaRecord &area : children) {
        // visited is shared by the whole walk, so an area name met a second time, through a loop
        // or a duplicate row, is skipped together with its cameras and sub-areas.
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
                // Only the first kHandleColumns channels have a column. Each one gets the id just
                // registered, written into memAddr(i+1) of the camera's row, replacing whatever an
                // earlier load left there.
                if (i < kHandleColumns) {
                    execute(sql_format(store::sql::kDeviceSetMemAddr, i + 1, ch.id, row.id));
                }
            }
        }
        if (!build_areas(area.name, visited)) return false;
    }
    return true;
}

// For a camera node, count_or_index holds the channel count and parent holds the area name. For a
// channel node they hold the channel index and the camera name.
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
    // The node pointer is taken before the unique_ptr moves into nodes_. The object itself does
    // not move, so the callback's user pointer stays valid while the node lives.
    node->channel->set_state_callback(0, &DeviceTree::on_channel_state, node.get());
    nodes_.push_back(std::move(node));
    return *nodes_.back();
}

void DeviceTree::build_groups() {
    std::vector<std::pair<std::string, int>> rows;
    {
        store::CRowSet set;
        // If the group query fails, no groups are built. A failed camera query for one group
        // leaves that group with no cameras.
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
    // Columns past the channel count are ignored; a two-channel camera reads only memAddr1 and
    // memAddr2.
    const int handles = std::min(camera.count, kHandleColumns);
    for (int i = 0; i < handles; ++i) {
        Node *node = node_of(row.handles[i]);
        // A handle is kept only when it names a live channel of this same camera at this same
        // index. Handles copied from another camera or left by an earlier run drop out.
        if (!node || node->parent != row.name || node->count_or_index != i) continue;
        // Finds the lowest position not yet used in this group, counting the channels already
        // attached to this camera. With positions 0 and 2 taken, 0 is found taken, the loop
        // advances to 1, finds it free and breaks before the increment, leaving 1.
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
    // An id the registry no longer knows is rejected before the linear scan over the channel
    // nodes.
    if (id == 0 || !ChannelRegistry::instance().find(id)) return nullptr;
    for (const auto &node : nodes_)
        if (node->kind == 1 && node->id == id) return node.get();
    return nullptr;
}

// ---- state -----------------------------------------------------------------------------------

void DeviceTree::set_state_listener(StateListener listener) {
    std::lock_guard g(listener_lock_);
    state_listener_ = std::move(listener);
}

// Static trampoline for the channel's state callback; user is the Node registered in make_channel.
void DeviceTree::on_channel_state(int state, void *user) {
    const Node *node = static_cast<const Node *>(user);
    DeviceTree *tree = node->tree;
    // The listener runs under listener_lock_, so it cannot be replaced mid-call. It must not call
    // set_state_listener itself, because that would lock the same std::mutex again.
    std::lock_guard g(tree->listener_lock_);
    if (tree->state_listener_) tree->state_listener_(node->id, state);
}

}  // namespace camvoro::shell
