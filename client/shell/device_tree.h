// The device tree without its windows: the areas, cameras and groups of the local store, one
// live channel per camera channel, the two views (areas and groups) as lines, and every
// statement on the qy, device and group tables. Everything here runs on the UI thread except the
// state listener, which the live channels call from their own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "live/channel_directory.h"
#include "live/live_channel.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::shell {

// A camera as the camera dialog and the search panel hand it over.
struct CameraDescription {
    std::string name;
    std::string address;
    std::string user;
    std::string password;
    std::string channels = "1";  // channel count as text
    std::string area;
    int port = 80;
    std::string mac;
};

enum class TreeView { Area = 0, Group = 1 };
enum class LineKind { Area, Camera, Channel, Group };

// One line of a view. Levels: 1 area or group, 2 camera, 3 channel.
struct TreeLine {
    LineKind kind = LineKind::Area;
    int level = 1;
    int depth = 0;         // indentation steps
    std::string text;      // what the line shows
    std::string name;      // area, camera or group name; for a channel its camera's name
    std::string parent;    // enclosing area or group
    int index = 0;         // channel index from 0; for a camera its channel count
    std::uint32_t id = 0;  // channel lines: the channel's registry id
    std::string view;      // channel lines: "qy" in the area view, the group's place otherwise
    int position = -1;     // channel lines: the window index in this view
    bool has_children = false;
};

struct AreaRecord {
    std::string name;
    std::string parent;  // empty for a top-level area
};

class DeviceTree : public live::ChannelDirectory {
  public:
    // Camera channels beyond this many are not made (the largest grid has 64 windows).
    static constexpr int kMaxChannels = 64;
    // Channels that get a handle column in the device table.
    static constexpr int kHandleColumns = 16;

    DeviceTree(store::CPData &data, live::LiveServices services);
    ~DeviceTree() override;
    DeviceTree(const DeviceTree &) = delete;
    DeviceTree &operator=(const DeviceTree &) = delete;

    // Builds both views from the tables, replacing everything held before.
    void load();

    // ---- areas ---------------------------------------------------------------------------
    void add_area(const std::string &name, const std::string &parent);
    void rename_area(const std::string &old_name, const std::string &new_name);
    void delete_area(const std::string &name);
    // True when a channel of a camera of the area or of one of its sub-areas is logged in.
    bool area_is_live(const std::string &name) const;

    // ---- cameras -------------------------------------------------------------------------
    void add_camera(const CameraDescription &camera, const std::string &area);
    // Name, address, port, user and password; area, channel count and mac stay.
    void change_camera(const std::string &old_name, const CameraDescription &camera);
    void delete_camera(const std::string &name);

    // ---- groups --------------------------------------------------------------------------
    void add_group(const std::string &name, int num);
    void change_group(const std::string &old_name, const std::string &new_name, int num);
    void delete_group(const std::string &name);
    // False when nothing was done: the group is full or missing, the camera is unknown or
    // already in a group.
    bool put_camera_in_group(const std::string &camera, const std::string &group);
    void take_camera_out_of_group(const std::string &camera);

    // ---- views and selection -------------------------------------------------------------
    std::vector<TreeLine> lines(TreeView view) const;
    TreeView active_view() const { return active_view_; }
    void set_active_view(TreeView view) { active_view_ = view; }
    // Selects line `index` of lines(view) (-1 for none).
    void select_line(TreeView view, int index);
    // The selected line of the active view.
    std::optional<TreeLine> selected_line() const;
    // Deletes the selected area or camera. False when the selection is neither.
    bool delete_selected();

    // ---- what the windows and tests read -------------------------------------------------
    const std::vector<AreaRecord> &areas() const { return areas_; }
    std::vector<std::string> camera_names() const;
    std::vector<std::string> group_names() const;
    // Cameras counted in the group, and its window count; -1 for an unknown group.
    int group_count(const std::string &group) const;
    int group_num(const std::string &group) const;
    std::vector<std::string> group_cameras(const std::string &group) const;
    // The channels of a camera in channel order.
    std::vector<live::LiveChannel *> camera_channels(const std::string &camera) const;
    live::LiveChannel *channel(std::uint32_t id) const;
    std::uint32_t channel_id(const live::LiveChannel *channel) const;
    int area_position(std::uint32_t id) const;
    int list_number(std::uint32_t id) const;

    // live::ChannelDirectory
    std::vector<live::LiveChannel *> area_channels() const override;
    std::vector<live::ChannelGroup> groups() const override;

    // ---- listeners -----------------------------------------------------------------------
    // Called from camera threads with a channel's id and its new state; must not block.
    using StateListener = std::function<void(std::uint32_t id, int state)>;
    void set_state_listener(StateListener listener);
    // Called on the UI thread after every change of the lines, in the order they were added. The
    // number returned takes the listener away again.
    int add_changed_listener(std::function<void()> listener);
    void remove_changed_listener(int token);
    // Told of every channel just before it is freed (the windows that point at it let go).
    void set_removing_listener(std::function<void(live::LiveChannel *)> listener) {
        removing_ = std::move(listener);
    }

  private:
    struct Node;
    struct GroupChannel {
        std::uint32_t id = 0;
        int index = 0;
        int position = 0;
    };
    struct GroupCamera {
        std::string name;
        std::string address;
        int count = 0;
        std::vector<GroupChannel> channels;
    };
    struct GroupRecord {
        std::string name;
        int num = 0;
        int count = 0;
        std::vector<GroupCamera> cameras;
    };
    struct LineKey {
        LineKind kind;
        std::string name;
        int index;
    };

    static void on_channel_state(int state, void *user);

    bool execute(const std::string &sql);
    bool build_areas(const std::string &parent, std::vector<std::string> &visited);
    void build_groups();
    Node &make_camera(const std::string &name, const std::string &area, int count);
    Node &make_channel(const std::string &camera, int index, const CameraDescription &identity);
    void store_handles(const std::string &camera, int row_id);
    int free_area_position() const;
    void remove_camera_nodes(const std::string &camera);
    void delete_area_tree(const std::string &name, std::vector<std::string> &visited);
    struct DeviceRow;
    static std::vector<DeviceRow> read_devices(store::CPData &data, const std::string &sql,
                                               bool &ok);
    void attach_group_channels(GroupRecord &group, const DeviceRow &row);
    Node *node_of(std::uint32_t id) const;
    void area_lines(const std::string &parent, int depth, std::vector<TreeLine> &out,
                    std::vector<std::string> &visited) const;
    bool area_live(const std::string &name, std::vector<std::string> &visited) const;
    void changed();
    void clear();

    store::CPData &data_;
    const live::LiveServices services_;
    std::vector<AreaRecord> areas_;
    std::vector<std::unique_ptr<Node>> nodes_;  // cameras and channels in load order
    std::vector<GroupRecord> groups_;
    TreeView active_view_ = TreeView::Area;
    std::optional<LineKey> selected_[2];
    std::vector<std::pair<int, std::function<void()>>> changed_;
    int next_changed_token_ = 0;
    std::function<void(live::LiveChannel *)> removing_;

    std::mutex listener_lock_;
    StateListener state_listener_;  // guarded by listener_lock_
};

}  // namespace camvoro::shell
