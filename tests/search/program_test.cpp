// camctl search and setnet against the simulator: over loopback, and by broadcast between two
// network namespaces joined by a veth pair (never on the machine's own network).
#include "program.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "search/message.h"
#include "search_responder.h"

namespace camvoro::search {

using testing::Program;

namespace {

// Every fake camera shares these network fields; only the ID and name differ. The expected output
// lines below list the same values in this order.
camsim::SearchIdentity identity(const std::string &id, const std::string &name) {
    camsim::SearchIdentity c;
    c.device_id = id;
    c.name = name;
    c.ip = *parse_address("192.168.0.20");
    c.mask = *parse_address("255.255.255.0");
    c.gateway = *parse_address("192.168.0.1");
    c.dns = *parse_address("8.8.8.8");
    c.sysver = {1, 2, 3, 4};
    c.appver = {0, 0, 0, 0};
    c.http_port = 8080;
    return c;
}

// Runs through the shell with all output discarded. The raw system() status is 0 only when the
// command ran and exited 0.
int run(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Two namespaces, "cli" and "cam", joined by a veth pair on 10.213.7.0/24; removed on exit.
class NamespacePair {
  public:
    // The tag comes from the process ID modulo 100000, so test processes running at the same time
    // get their own namespace and interface names. The veth names stay short: a three-letter
    // prefix and at most five digits.
    NamespacePair() {
        const std::string tag = std::to_string(::getpid() % 100000);
        cli_ = "cvs-cli-" + tag;
        cam_ = "cvs-cam-" + tag;
        const std::string veth_cli = "vsc" + tag, veth_cam = "vsm" + tag;
        // The && chain stops at the first failing command and leaves ok_ false. The destructor
        // still tries to delete both namespaces either way, and a failed delete is silent because
        // run discards output.
        ok_ = run("ip netns add " + cli_) == 0 && run("ip netns add " + cam_) == 0 &&
              run("ip link add " + veth_cli + " netns " + cli_ + " type veth peer name " +
                  veth_cam + " netns " + cam_) == 0 &&
              run(in_cli("ip addr add 10.213.7.1/24 dev " + veth_cli)) == 0 &&
              run(in_cam("ip addr add 10.213.7.2/24 dev " + veth_cam)) == 0 &&
              run(in_cli("ip link set " + veth_cli + " up")) == 0 &&
              run(in_cam("ip link set " + veth_cam + " up")) == 0 &&
              run(in_cli("ip link set lo up")) == 0 && run(in_cam("ip link set lo up")) == 0;
    }
    ~NamespacePair() {
        run("ip netns del " + cli_);
        run("ip netns del " + cam_);
    }
    bool ok() const { return ok_; }
    std::string in_cli(const std::string &c) const { return "ip netns exec " + cli_ + " " + c; }
    std::string in_cam(const std::string &c) const { return "ip netns exec " + cam_ + " " + c; }
    // Prefixes argv with "ip netns exec <namespace>" so that the Program runs inside the "cli"
    // namespace. The vector is taken by value and returned with the prefix added.
    std::vector<std::string> cli_args(std::vector<std::string> a) const {
        a.insert(a.begin(), {"ip", "netns", "exec", cli_});
        return a;
    }
    std::vector<std::string> cam_args(std::vector<std::string> a) const {
        a.insert(a.begin(), {"ip", "netns", "exec", cam_});
        return a;
    }

  private:
    std::string cli_, cam_;
    bool ok_ = false;
};

}  // namespace

// With copies = 2 each camera answers twice, yet exactly two lines are expected, one per camera,
// in the order the cameras are listed. The empty name prints as "Anonymous", and the first
// camera's name is printed as a byte sequence different from the one it sent.
TEST(CamctlSearch, PrintsOneLinePerCameraInArrivalOrder) {
    camsim::SearchFaults f;
    f.copies = 2;  // duplicates give one line
    camsim::SearchResponder r({identity("CAM000000001", "\xC7\xB0\xC3\xC5"),  // GBK
                               identity("CAM000000002", "")},
                              f);
    // Port 0 lets the responder pick a free port. r.port() is read only after start() succeeds.
    ASSERT_TRUE(r.start(0, htonl(INADDR_LOOPBACK)));
    Program camctl({CAMCTL_PROGRAM, "search", "--seconds", "1", "--to",
                    "127.0.0.1:" + std::to_string(r.port())});
    const auto [lines, status] = camctl.finish();
    EXPECT_EQ(status, 0);
    const std::vector<std::string> expected = {
        "camera CAM000000001 192.168.0.20 255.255.255.0 192.168.0.1 8.8.8.8 8080 1.2.3.4 "
        "0.0.0.0 \xE5\x89\x8D\xE9\x97\xA8",
        "camera CAM000000002 192.168.0.20 255.255.255.0 192.168.0.1 8.8.8.8 8080 1.2.3.4 "
        "0.0.0.0 Anonymous",
    };
    EXPECT_EQ(lines, expected);
}

// A responder with no cameras: camctl waits its one second, prints nothing and still exits 0.
TEST(CamctlSearch, NoAnswerIsNoError) {
    camsim::SearchResponder r({});
    ASSERT_TRUE(r.start(0, htonl(INADDR_LOOPBACK)));
    Program camctl({CAMCTL_PROGRAM, "search", "--seconds", "1", "--to",
                    "127.0.0.1:" + std::to_string(r.port())});
    const auto [lines, status] = camctl.finish();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lines.empty());
}

// Each case pairs camctl's exit status with its first output line. A wrong password gives exit 1
// and the camera's message. An out-of-range port (65616) or a malformed address ("10.1") gives
// exit 2 with no output.
TEST(CamctlSetnet, PrintsTheCamerasResult) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;
    };
    const Case cases[] = {
        {{"CAM000000001", "admin", "pw", "10.0.0.5", "255.255.255.0", "10.0.0.1", "10.0.0.1", "81"},
         0,
         "setnet CAM000000001 result 0"},
        {{"CAM000000001", "admin", "wrong", "--dhcp", "80"},
         1,
         "setnet CAM000000001 result 1 Incorrect user or password !"},
        {{"CAM000000001", "admin", "pw", "--dhcp", "65616"}, 2, ""},
        {{"CAM000000001", "admin", "pw", "10.1", "255.255.255.0", "10.0.0.1", "10.0.0.1", "80"},
         2,
         ""},
    };
    // Each case gets a fresh responder, so settings changed by an earlier case do not carry over.
    for (const auto &c : cases) {
        auto cam = identity("CAM000000001", "hall");
        cam.password = "pw";
        camsim::SearchResponder r({cam});
        ASSERT_TRUE(r.start(0, htonl(INADDR_LOOPBACK)));
        std::vector<std::string> args = {CAMCTL_PROGRAM, "setnet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--to", "127.0.0.1:" + std::to_string(r.port())});
        Program camctl(args);
        const auto [lines, status] = camctl.finish();
        EXPECT_EQ(status, c.status) << c.line;
        // Only the first line is compared. An empty string stands for "no output at all".
        EXPECT_EQ(lines.empty() ? "" : lines[0], c.line);
    }
}

// Creating namespaces needs privileges the test host may lack, so the test is skipped rather than
// failed when setup does not succeed.
TEST(BroadcastSearch, FindsACameraInAnotherNamespace) {
    NamespacePair ns;
    if (!ns.ok()) {
        GTEST_SKIP() << "network namespaces cannot be created here (ip netns add failed); the "
                        "broadcast path is not tested";
    }
    // The simulator runs in the "cam" namespace, and the test waits for its startup line before
    // searching. Without that wait, the search request could go out before anything listens on the
    // UDP port.
    Program camsim(ns.cam_args({CAMSIM_PROGRAM, "--port", "0", "--search", "--search-broadcast",
                                "--device-id", "NSCAM0000001", "--name", "veth camera", "--ip",
                                "10.213.7.2", "--mask", "255.255.255.0", "--gateway",
                                "10.213.7.254", "--dns", "10.213.7.254", "--http-port", "80"}));
    ASSERT_TRUE(camsim.line_matching(std::regex("search answers on UDP port 10000")));
    // No --to is given here, unlike the loopback tests. The request must therefore find the camera
    // across the veth pair, and the check after the search confirms the request came from the cli
    // side's address.
    Program search(ns.cli_args({CAMCTL_PROGRAM, "search", "--seconds", "2"}));
    const auto [lines, status] = search.finish();
    EXPECT_EQ(status, 0);
    // The two version fields are not set on the simulator's command line, so their values come
    // from the simulator itself.
    const std::vector<std::string> expected = {
        "camera NSCAM0000001 10.213.7.2 255.255.255.0 10.213.7.254 10.213.7.254 80 1.0.0.1 "
        "2.0.0.1 veth camera"};
    EXPECT_EQ(lines, expected);
    // The request came by broadcast from the other namespace.
    EXPECT_TRUE(camsim.line_matching(std::regex("search request from 10\\.213\\.7\\.1")));

    // setnet with an empty password, sent the same way as the search, to the camera found above. A
    // result of 0 means the simulator accepted the change.
    Program setnet(
        ns.cli_args({CAMCTL_PROGRAM, "setnet", "NSCAM0000001", "admin", "", "--dhcp", "8080"}));
    const auto [set_lines, set_status] = setnet.finish();
    EXPECT_EQ(set_status, 0);
    ASSERT_EQ(set_lines.size(), 1u);
    EXPECT_EQ(set_lines[0], "setnet NSCAM0000001 result 0");
}

}  // namespace camvoro::search
