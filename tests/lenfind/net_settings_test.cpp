// The network window's checks, in the order it reports them, and the camera list's cycle.
#include "net_settings.h"

#include <gtest/gtest.h>

#include "ip_camera.h"

namespace lenfind {

namespace search = camvoro::search;

TEST(NetSettingsCheck, FirstFailingFieldIsReportedInOrder) {
    struct Case {
        const char *what;
        NetSettingsInput in;
        NetSettingsError error;
    };
    const NetSettingsInput ok{false,      "80",       "10.0.0.5", "255.255.255.252",
                              "10.0.0.6", "10.0.0.1", "admin",    ""};
    // with copies the valid input and changes one field, so each case isolates a single failure.
    auto with = [&](auto change) {
        NetSettingsInput in = ok;
        change(in);
        return in;
    };
    // Only ports 80 and 8080 pass. 65616 is 65536 + 80, so it would become 80 if cut to 16 bits;
    // the case requires that it is still refused. "port beats a bad IP" shows the port is checked
    // before the address.
    const Case cases[] = {
        {"valid", ok, NetSettingsError::none},
        {"port 8080", with([](auto &i) { i.port = "8080"; }), NetSettingsError::none},
        {"port 10000", with([](auto &i) { i.port = "10000"; }), NetSettingsError::port},
        {"port 79", with([](auto &i) { i.port = "79"; }), NetSettingsError::port},
        {"port 40000", with([](auto &i) { i.port = "40000"; }), NetSettingsError::port},
        {"port 65616 is not 80", with([](auto &i) { i.port = "65616"; }), NetSettingsError::port},
        {"port not a number", with([](auto &i) { i.port = "80a"; }), NetSettingsError::port},
        {"port beats a bad IP", with([](auto &i) { i.port = "1", i.ip = "0.0.0.1"; }),
         NetSettingsError::port},
        {"IP first byte 0", with([](auto &i) { i.ip = "0.1.2.3"; }), NetSettingsError::ip},
        {"IP first byte 224", with([](auto &i) { i.ip = "224.0.0.5"; }), NetSettingsError::ip},
        {"IP not dotted quad", with([](auto &i) { i.ip = "10.1"; }), NetSettingsError::ip},
        {"mask 255.0.255.0", with([](auto &i) { i.mask = "255.0.255.0"; }), NetSettingsError::mask},
        {"mask 192.0.0.0", with([](auto &i) { i.mask = "192.0.0.0"; }), NetSettingsError::mask},
        {"no host bits", with([](auto &i) { i.ip = "10.0.0.4"; }), NetSettingsError::mask},
        {"gateway elsewhere", with([](auto &i) { i.gateway = "10.0.1.6"; }),
         NetSettingsError::gateway},
        {"DNS first byte 0", with([](auto &i) { i.dns = "0.0.0.1"; }), NetSettingsError::dns},
        {"empty user", with([](auto &i) { i.user = ""; }), NetSettingsError::account},
        {"DHCP skips the addresses",
         with([](auto &i) { i.dhcp = true, i.ip = i.mask = i.gateway = i.dns = "x"; }),
         NetSettingsError::none},
        {"DHCP still checks port and user", with([](auto &i) { i.dhcp = true, i.user = ""; }),
         NetSettingsError::account},
    };
    for (const auto &c : cases) {
        const auto r = check_net_settings(c.in);
        EXPECT_EQ(r.error, c.error) << c.what;
    }
    const auto dhcp = check_net_settings(with([](auto &i) { i.dhcp = true; }));
    // With DHCP all four addresses come back as 0. The OR is 0 only if each one is.
    EXPECT_EQ(dhcp.settings.ip | dhcp.settings.mask | dhcp.settings.gateway | dhcp.settings.dns,
              0u);
    const auto fixed = check_net_settings(with([](auto &i) { i.user = "administrator"; }));
    EXPECT_EQ(search::dotted_address(fixed.settings.gateway), "10.0.0.6");
    // The 13-character "administrator" is cut to its first 12 characters while the other settings
    // pass through unchanged.
    EXPECT_EQ(fixed.settings.user, "administrato");
}

namespace {

search::FoundCamera found(const std::string &id, const char *ip, const char *mask,
                          uint16_t port = 80) {
    search::FoundCamera c;
    c.id = id;
    c.ip = *search::parse_address(ip);
    c.mask = *search::parse_address(mask);
    c.port = port;
    c.appver = {1, 0, 0, 0};
    return c;
}

std::vector<search::Interface> computer(const char *ip, const char *mask) {
    search::Interface i;
    i.name = "eth0";
    i.address = *search::parse_address(ip);
    i.mask = *search::parse_address(mask);
    return {i};
}

}  // namespace

TEST(CameraList, SubnetDecidesWhatADoubleClickDoes) {
    struct Case {
        const char *what;
        const char *mask_here;
        bool web_ui;
        RowAction action;
    };
    const Case cases[] = {
        {"same subnet", "255.255.255.0", true, RowAction::open_browser},
        {"same subnet, no web UI", "255.255.255.0", false, RowAction::upgrade},
        {"masks differ", "255.255.0.0", true, RowAction::network_settings},
    };
    for (const auto &c : cases) {
        CameraList list;
        auto cam = found("A", "192.168.0.20", "255.255.255.0");
        if (!c.web_ui) cam.appver = {0, 0, 0, 0};
        list.take_answer(cam, computer("192.168.0.5", c.mask_here));
        EXPECT_EQ(row_action(*list.at(0)), c.action) << c.what;
    }
    CameraList none;
    // With an empty interface table, no camera can be on the computer's subnet.
    none.take_answer(found("A", "192.168.0.20", "255.255.255.0"), {});
    EXPECT_FALSE(none.at(0)->same_subnet);  // no interface table: another subnet
    EXPECT_EQ(camera_url(found("A", "10.0.0.2", "255.0.0.0", 80)), "http://10.0.0.2");
    EXPECT_EQ(camera_url(found("A", "10.0.0.2", "255.0.0.0", 8080)), "http://10.0.0.2:8080");
}

TEST(CameraList, SilentCamerasGoAfterOneCycleAndTheListIsCapped) {
    CameraList list;
    std::vector<std::string> lines;
    list.log = [&](const std::string &line) { lines.push_back(line); };
    const auto here = computer("10.0.0.1", "255.0.0.0");
    // take_answer returns true for a camera not yet listed or an answer that changed, such as A's
    // new address 10.0.0.9. It returns false for a repeat of the same answer.
    EXPECT_TRUE(list.take_answer(found("A", "10.0.0.2", "255.0.0.0"), here));
    EXPECT_TRUE(list.take_answer(found("B", "10.0.0.3", "255.0.0.0"), here));
    EXPECT_FALSE(list.take_answer(found("A", "10.0.0.2", "255.0.0.0"), here));  // same answer
    // begin_cycle returns true only when it removed a camera that stayed silent since the previous
    // cycle. Here both answered. On the next call B had not answered, so it goes and only A
    // remains.
    EXPECT_FALSE(list.begin_cycle());                                           // both answered
    EXPECT_TRUE(list.take_answer(found("A", "10.0.0.9", "255.0.0.0"), here));   // new address
    EXPECT_TRUE(list.begin_cycle());                                            // B was silent
    ASSERT_EQ(list.cameras().size(), 1u);
    EXPECT_EQ(search::dotted_address(list.at(0)->found.ip), "10.0.0.9");
    // at() returns null for any index outside the list, negative ones included.
    EXPECT_EQ(list.at(1), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"Camera Found (New)", "Camera Found (New)",
                                               "Camera Found (Existed)", "Camera False Updated: 1",
                                               "Camera False Updated: 0", "Camera Found (Existed)",
                                               "Camera Removed: 1", "Camera False Updated: 0"}));

    // 300 distinct ids are offered, but the list stops growing at kCapacity.
    for (int i = 0; i < 300; ++i)
        list.take_answer(found("F" + std::to_string(i), "10.0.0.2", "255.0.0.0"), here);
    EXPECT_EQ(list.cameras().size(), CameraList::kCapacity);
}

}  // namespace lenfind
