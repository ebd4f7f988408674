/*
 * Tests DeviceTree against area (qy), device and group tables seeded through the TreeDbTest
 * fixture. Each test fills the tables and calls load(), then checks three things: the rendered
 * lines of the area and group views, the channel directory and position numbers, and the memAddr
 * handles that load writes into device rows and ChannelRegistry resolves back to channel objects.
 * The edit calls are checked against both the table rows and the rebuilt lines. These are rename
 * and delete of areas, add, change and delete of cameras, and the group operations. The group view
 * finds its channels only through those stored handles, so load must run before any group check.
 */
#include <gtest/gtest.h>

#include "shell/channel_registry.h"
#include "shell/device_tree.h"
#include "tree_fixture.h"

namespace camvoro::shell {
namespace {

using testing::TreeDbTest;

// "level depth text" of each line, with "@position/view" on channel lines.
std::vector<std::string> Render(const std::vector<TreeLine> &lines) {
    std::vector<std::string> out;
    for (const TreeLine &l : lines) {
        std::string s = std::to_string(l.level) + " " + std::to_string(l.depth) + " " + l.text;
        // Only channel lines carry a position and view, so area and camera lines compare by level,
        // depth and text alone.
        if (l.kind == LineKind::Channel) s += " @" + std::to_string(l.position) + "/" + l.view;
        out.push_back(s);
    }
    return out;
}

class DeviceTreeTest : public TreeDbTest {
  protected:
    // North > Yard > Shed, South, and Old whose parent is NULL; cameras A (2 channels, North),
    // B (Yard), E (no channel, Shed), C (South), D (Old).
    void SeedAreas() {
        // An empty parentqy marks a top-level area. Old gets NULL instead, which load is expected
        // to rewrite to empty.
        Exec("insert into qy(qy, parentqy) values('North', '')");
        Exec("insert into qy(qy, parentqy) values('South', '')");
        Exec("insert into qy(qy, parentqy) values('Yard', 'North')");
        Exec("insert into qy(qy, parentqy) values('Old', NULL)");
        Exec("insert into qy(qy, parentqy) values('Shed', 'Yard')");
        Camera("A", "North", 2);
        Camera("B", "Yard", 1);
        Camera("E", "Shed", 0);
        // The extra arguments give C its own address 10.0.0.3. The other cameras render their
        // channels as 10.0.0.1.
        Camera("C", "South", 1, "", "10.0.0.3");
        Camera("D", "Old", 1);
    }
    // Returns the memAddr column numbered by column for the named camera, or "missing" when no
    // device row matches.
    std::string Handle(const std::string &camera, int column) {
        const auto rows = Rows("select * from device where [devicename]='" + camera + "'",
                               {"memAddr" + std::to_string(column)});
        return rows.empty() ? "missing" : rows.front();
    }
    void SetUp() override {
        TreeDbTest::SetUp();
        // The tree is built only after the base SetUp, so data() and services() exist. TearDown
        // resets it before the base teardown, so the tree goes away while both are still alive.
        tree = std::make_unique<DeviceTree>(data(), services());
    }
    void TearDown() override {
        tree.reset();
        TreeDbTest::TearDown();
    }
    std::unique_ptr<DeviceTree> tree;
};

// Level marks the line kind (1 area, 2 camera, 3 channel) and depth marks nesting, so Yard under
// North is "1 1" and Shed under Yard is "1 2". E has no channel line, and positions run 0 to 4
// over the channels in tree order.
TEST_F(DeviceTreeTest, LoadBuildsTheAreaViewInTreeOrderWithRunningPositions) {
    SeedAreas();
    tree->load();
    EXPECT_EQ(Render(tree->lines(TreeView::Area)),
              (std::vector<std::string>{
                  "1 0 North", "2 1 A", "3 2 10.0.0.1 @0/qy", "3 2 10.0.0.1 @1/qy", "1 1 Yard",
                  "2 2 B", "3 3 10.0.0.1 @2/qy", "1 2 Shed", "2 3 E", "1 0 South", "2 1 C",
                  "3 2 10.0.0.3 @3/qy", "1 0 Old", "2 1 D", "3 2 10.0.0.1 @4/qy"}));
    // A NULL parent is made a top-level area in the table too.
    EXPECT_EQ(Rows("select * from [qy] where [qy] = 'Old'", {"parentqy"}),
              std::vector<std::string>{""});
    // The directory lists the same channels in the same order, and list numbers follow them.
    const auto channels = tree->area_channels();
    // Five channels in all: two for A and one each for B, C and D, while E has none.
    ASSERT_EQ(channels.size(), 5u);
    EXPECT_EQ(channels[0], tree->camera_channels("A")[0]);
    EXPECT_EQ(channels[3], tree->camera_channels("C")[0]);
    // In the area view both the area position and the list number equal the channel's index in the
    // directory.
    for (int i = 0; i < 5; ++i) {
        const auto id = tree->channel_id(channels[static_cast<std::size_t>(i)]);
        EXPECT_EQ(tree->area_position(id), i);
        EXPECT_EQ(tree->list_number(id), i);
    }
}

// A has two channels, so only memAddr1 and memAddr2 receive handles and memAddr3 stays empty. Each
// handle parses as a 32-bit id that the registry maps back to the same object camera_channels
// returns.
TEST_F(DeviceTreeTest, LoadStoresEachChannelsHandleInItsColumnAndTheRegistryResolvesIt) {
    SeedAreas();
    tree->load();
    const auto a = tree->camera_channels("A");
    ASSERT_EQ(a.size(), 2u);
    for (int column : {1, 2}) {
        const std::string handle = Handle("A", column);
        ASSERT_NE(handle, "0");
        EXPECT_EQ(ChannelRegistry::instance().find(static_cast<std::uint32_t>(std::stoul(handle))),
                  a[static_cast<std::size_t>(column - 1)]);
    }
    EXPECT_EQ(Handle("A", 3), "");
    EXPECT_EQ(tree->camera_channels("E").size(), 0u);
}

// Positions restart at 0 inside each group, and the view field is the group's index in insertion
// order: Gate is 0 and Back is 1. Gate's num of 4 is read back unchanged.
TEST_F(DeviceTreeTest, GroupViewFindsTheSameChannelObjectsThroughTheHandles) {
    SeedAreas();
    Exec("insert into [group]([group],[num]) values('Gate',4)");
    Exec("insert into [group]([group],[num]) values('Back',1)");
    Exec("update [device] set [group]='Gate' where [devicename]='A'");
    Exec("update [device] set [group]='Gate' where [devicename]='C'");
    Exec("update [device] set [group]='Back' where [devicename]='D'");
    tree->load();
    EXPECT_EQ(Render(tree->lines(TreeView::Group)),
              (std::vector<std::string>{"1 0 Gate", "2 1 A", "3 2 10.0.0.1 @0/0",
                                        "3 2 10.0.0.1 @1/0", "2 1 C", "3 2 10.0.0.3 @2/0",
                                        "1 0 Back", "2 1 D", "3 2 10.0.0.1 @0/1"}));
    const auto groups = tree->groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].num, 4);
    const std::vector<live::LiveChannel *> gate{tree->camera_channels("A")[0],
                                                tree->camera_channels("A")[1],
                                                tree->camera_channels("C")[0]};
    EXPECT_EQ(groups[0].channels, gate);
    // group_count counts cameras, not channels: A and C give 2 although Gate holds three channels.
    EXPECT_EQ(tree->group_count("Gate"), 2);
}

// A handle of 0 resolves to nothing, so Z gets a camera line with no channel lines under it.
TEST_F(DeviceTreeTest, CamerasWithoutUsableHandlesShowNoChannelLinesInTheGroupView) {
    SeedAreas();
    // Z is in no loaded area, so nothing writes its handles: they stay 0.
    Camera("Z", "Nowhere", 2, "Gate");
    Exec("update device set [memAddr1]=0, [memAddr2]=0 where [devicename]='Z'");
    Exec("insert into [group]([group],[num]) values('Gate',4)");
    tree->load();
    EXPECT_EQ(Render(tree->lines(TreeView::Group)),
              (std::vector<std::string>{"1 0 Gate", "2 1 Z"}));
    // A handle naming another camera's channel is not taken either.
    Camera("Y", "Nowhere", 1);
    // Y's memAddr1 is set to the id of one of A's channels. put_camera_in_group still succeeds,
    // but Y shows no channel line because that channel belongs to A.
    Exec("update device set memAddr1='" +
         std::to_string(tree->channel_id(tree->camera_channels("A")[0])) +
         "' where [devicename]='Y'");
    EXPECT_TRUE(tree->put_camera_in_group("Y", "Gate"));
    EXPECT_EQ(Render(tree->lines(TreeView::Group)),
              (std::vector<std::string>{"1 0 Gate", "2 1 Z", "2 1 Y"}));
}

// The rename rewrites the qy row, the parentqy of its child Yard and the qy of camera A. The
// apostrophe survives, and the query doubles it to match. The area view keeps its 15 lines.
TEST_F(DeviceTreeTest, RenamingAnAreaCarriesItsChildrenAndCamerasAlong) {
    SeedAreas();
    tree->load();
    tree->rename_area("North", "Bob's north");
    EXPECT_EQ(Rows("select * from [qy]", {"qy", "parentqy"}),
              (std::vector<std::string>{"Bob's north|", "South|", "Yard|Bob's north", "Old|",
                                        "Shed|Yard"}));
    EXPECT_EQ(Rows("select * from [device] where qy='Bob''s north'", {"devicename"}),
              std::vector<std::string>{"A"});
    const auto lines = Render(tree->lines(TreeView::Area));
    EXPECT_EQ(lines[0], "1 0 Bob's north");
    EXPECT_EQ(lines[4], "1 1 Yard");
    EXPECT_EQ(lines.size(), 15u);
}

// Deleting North also removes Yard and Shed and the cameras A, B and E. B's handle no longer
// resolves. The survivors keep positions 3 and 4, since nothing is renumbered.
TEST_F(DeviceTreeTest, DeletingAnAreaDeletesItsSubAreasAndAllTheirCameras) {
    SeedAreas();
    Exec("insert into [group]([group],[num]) values('Gate',4)");
    Exec("update [device] set [group]='Gate' where [devicename]='B'");
    tree->load();
    const auto gone = tree->camera_channels("B")[0];
    const auto gone_id = tree->channel_id(gone);
    tree->delete_area("North");
    EXPECT_EQ(Rows("select * from [qy]", {"qy"}), (std::vector<std::string>{"South", "Old"}));
    EXPECT_EQ(Rows("select * from [device]", {"devicename"}), (std::vector<std::string>{"C", "D"}));
    EXPECT_EQ(ChannelRegistry::instance().find(gone_id), nullptr);
    EXPECT_EQ(Render(tree->lines(TreeView::Area)),
              (std::vector<std::string>{"1 0 South", "2 1 C", "3 2 10.0.0.3 @3/qy", "1 0 Old",
                                        "2 1 D", "3 2 10.0.0.1 @4/qy"}));
    // The group view holds no line on a freed channel.
    EXPECT_EQ(Render(tree->lines(TreeView::Group)), std::vector<std::string>{"1 0 Gate"});
    EXPECT_EQ(tree->group_count("Gate"), 0);
    EXPECT_TRUE(tree->groups()[0].channels.empty());
}

// After load, A has positions 0 and 1, B has 2 and C has 3. Deleting B frees 2.
TEST_F(DeviceTreeTest, AddedCamerasTakeTheLowestFreePositionBelowHalfTheNodesElseTheNodeCount) {
    Exec("insert into qy(qy, parentqy) values('Hall', '')");
    Camera("A", "Hall", 2);
    Camera("B", "Hall", 1);
    Camera("C", "Hall", 1);
    tree->load();  // positions A 0 1, B 2, C 3
    tree->delete_camera("B");
    auto add = [&](const std::string &name, const char *channels) {
        CameraDescription d{name, "192.168.1.9", "admin", "pw'x", channels, "", 81, "mac-" + name};
        tree->add_camera(d, "Hall");
        std::vector<std::pair<int, int>> out;
        for (auto *ch : tree->camera_channels(name)) {
            const auto id = tree->channel_id(ch);
            out.emplace_back(tree->area_position(id), tree->list_number(id));
        }
        return out;
    };
    // Bob's door takes the freed position 2. Its list number is 3, after A's and C's channels.
    EXPECT_EQ(add("Bob's door", "1"), (std::vector<std::pair<int, int>>{{2, 3}}));
    // With positions 0 to 3 all in use, no slot is free below half the node count, so F takes the
    // node count, 8.
    EXPECT_EQ(add("F", "1"), (std::vector<std::pair<int, int>>{{8, 4}}));
    // G's first channel fills the free slot 4. The second finds no free slot low enough and gets
    // 11. Both share list number 5.
    EXPECT_EQ(add("G", "2"), (std::vector<std::pair<int, int>>{{4, 5}, {11, 5}}));
    const auto id = std::to_string(tree->channel_id(tree->camera_channels("Bob's door")[0]));
    // The description's mac goes into both devicemac and mac, the group stays empty, and memAddr1
    // holds the new channel's id. The password is stored verbatim, apostrophe included.
    EXPECT_EQ(Rows("select * from device where [devicename]='Bob''s door'",
                   {"devicename", "devicemac", "deviceip", "deviceport", "user", "pwd", "qy",
                    "channelnum", "mac", "group", "memAddr1"}),
              std::vector<std::string>{"Bob's door|mac-Bob's door|192.168.1.9|81|admin|pw'x|Hall|"
                                       "1|mac-Bob's door||" +
                                       id});
    const auto lines = Render(tree->lines(TreeView::Area));
    // Of the 13 lines, Bob's door is the seventh from the end. It is listed after A and C even
    // though it reuses B's old position.
    EXPECT_EQ(lines[lines.size() - 7], "2 1 Bob's door");
    tree->delete_camera("Bob's door");
    EXPECT_TRUE(Rows("select * from device where [devicename]='Bob''s door'", {"id"}).empty());
    EXPECT_TRUE(tree->camera_channels("Bob's door").empty());
}

// The description asks for area South, 9 channels and mac x. The row keeps North, 2 and m-A, while
// name, address, user, password and port are rewritten.
TEST_F(DeviceTreeTest, ChangingACameraRewritesItsRowAndLinesButKeepsAreaChannelsAndMac) {
    SeedAreas();
    Exec("insert into [group]([group],[num]) values('Gate',4)");
    Exec("update [device] set [group]='Gate' where [devicename]='A'");
    tree->load();
    tree->change_camera("A", {"Bob's door", "10.9.9.9", "u'1", "p'1", "9", "South", 90, "x"});
    EXPECT_EQ(Rows("select * from [device] where [devicename]='Bob''s door'",
                   {"deviceip", "deviceport", "user", "pwd", "qy", "channelnum", "mac"}),
              std::vector<std::string>{"10.9.9.9|90|u'1|p'1|North|2|m-A"});
    const auto area = Render(tree->lines(TreeView::Area));
    EXPECT_EQ(area[1], "2 1 Bob's door");
    EXPECT_EQ(area[2], "3 2 10.9.9.9 @0/qy");
    // The group view's camera line follows the rename as well.
    EXPECT_EQ(Render(tree->lines(TreeView::Group))[1], "2 1 Bob's door");
}

TEST_F(DeviceTreeTest, GroupOperationsAndTheirRulesForPuttingCamerasIn) {
    SeedAreas();
    tree->load();
    tree->add_group("Gate", 1);
    tree->add_group("Wide", 4);
    EXPECT_EQ(Rows("select * from [group]", {"group", "num"}),
              (std::vector<std::string>{"Gate|1", "Wide|4"}));

    // Gate has room for one camera, so C is refused once A is in. A cannot join a second group,
    // and an unknown camera is refused.
    EXPECT_TRUE(tree->put_camera_in_group("A", "Gate"));
    EXPECT_FALSE(tree->put_camera_in_group("C", "Gate")) << "the group is full";
    EXPECT_FALSE(tree->put_camera_in_group("A", "Wide")) << "A belongs to a group";
    EXPECT_FALSE(tree->put_camera_in_group("nobody", "Wide"));
    EXPECT_EQ(Rows("select * from [device]", {"devicename", "group"}),
              (std::vector<std::string>{"A|Gate", "B|", "E|", "C|", "D|"}));
    EXPECT_EQ(tree->group_count("Gate"), 1);
    EXPECT_EQ(tree->group_count("Wide"), 0);
    // The channels put in are the ones of the area view, placed from 0 in the group.
    EXPECT_EQ(tree->groups()[0].channels, tree->camera_channels("A"));
    EXPECT_EQ(Render(tree->lines(TreeView::Group))[2], "3 2 10.0.0.1 @0/0");

    // Renaming a group also rewrites the group column of its cameras. Raising num to 4 makes room
    // for C.
    tree->change_group("Gate", "Gate's", 4);
    EXPECT_EQ(Rows("select * from [group]", {"group", "num"}),
              (std::vector<std::string>{"Gate's|4", "Wide|4"}));
    EXPECT_EQ(Rows("select * from device where [devicename]='A'", {"group"}),
              std::vector<std::string>{"Gate's"});
    EXPECT_TRUE(tree->put_camera_in_group("C", "Gate's"));
    // C's channel takes position 2 because A's two channels hold 0 and 1.
    EXPECT_EQ(Render(tree->lines(TreeView::Group))[5], "3 2 10.0.0.3 @2/0");

    tree->take_camera_out_of_group("A");
    EXPECT_EQ(Rows("select * from device where [devicename]='A'", {"group"}),
              std::vector<std::string>{""});
    EXPECT_EQ(tree->group_cameras("Gate's"), std::vector<std::string>{"C"});
    EXPECT_EQ(tree->group_count("Gate's"), 1);

    // Deleting a group clears the group column of the cameras still in it.
    tree->delete_group("Gate's");
    EXPECT_EQ(Rows("select * from [group]", {"group"}), std::vector<std::string>{"Wide"});
    EXPECT_EQ(Rows("select * from device where [devicename]='C'", {"group"}),
              std::vector<std::string>{""});
    EXPECT_EQ(Render(tree->lines(TreeView::Group)), std::vector<std::string>{"1 0 Wide"});
}

TEST_F(DeviceTreeTest, CamerasAddedWhileRunningCanBeShownInAGroup) {
    Exec("insert into qy(qy, parentqy) values('Hall', '')");
    tree->load();
    tree->add_camera({"New", "10.2.2.2", "admin", "", "1", "", 80, "n1"}, "Hall");
    tree->add_group("Gate", 4);
    EXPECT_TRUE(tree->put_camera_in_group("New", "Gate"));
    EXPECT_EQ(tree->groups()[0].channels, tree->camera_channels("New"));
}

TEST_F(DeviceTreeTest, DeleteSelectedActsOnTheSelectedAreaOrCamera) {
    SeedAreas();
    tree->load();
    tree->select_line(TreeView::Area, 10);  // camera C
    ASSERT_TRUE(tree->selected_line());
    EXPECT_EQ(tree->selected_line()->name, "C");
    EXPECT_TRUE(tree->delete_selected());
    EXPECT_TRUE(Rows("select * from device where [devicename]='C'", {"id"}).empty());
    // C's deletion removed two lines, yet Yard is still at index 4 because it came before C.
    tree->select_line(TreeView::Area, 4);  // area Yard
    EXPECT_EQ(tree->selected_line()->kind, LineKind::Area);
    EXPECT_TRUE(tree->delete_selected());
    EXPECT_EQ(Rows("select * from [qy]", {"qy"}),
              (std::vector<std::string>{"North", "South", "Old"}));
    tree->select_line(TreeView::Area, 2);  // a channel line
    // A channel line is neither an area nor a camera, so delete_selected refuses it.
    EXPECT_FALSE(tree->delete_selected());
    EXPECT_FALSE(tree->area_is_live("North"));
}

// Top and Loop reach no top-level area, so neither is shown. Root is inserted twice, the second
// time under Me, which forms a Root–Me cycle. The build must show each of them once and stop.
TEST_F(DeviceTreeTest, AParentLoopInTheTableNeitherHangsTheBuildNorTheDelete) {
    Exec("insert into qy(qy, parentqy) values('Top', '')");
    Exec("insert into qy(qy, parentqy) values('Loop', 'Loop')");
    Exec("update qy set [parentqy] = 'Loop' where [qy] = 'Top'");
    Exec("insert into qy(qy, parentqy) values('Root', '')");
    Exec("insert into qy(qy, parentqy) values('Me', 'Root')");
    Exec("insert into qy(qy, parentqy) values('Root', 'Me')");
    tree->load();
    EXPECT_EQ(Render(tree->lines(TreeView::Area)),
              (std::vector<std::string>{"1 0 Root", "1 1 Me"}));
    // Deleting Root removes both Root rows and Me but leaves Top and Loop.
    tree->delete_area("Root");
    EXPECT_EQ(Rows("select * from [qy]", {"qy"}), (std::vector<std::string>{"Top", "Loop"}));
}

}  // namespace
}  // namespace camvoro::shell
