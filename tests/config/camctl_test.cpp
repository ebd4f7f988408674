// camctl cgi and camctl config against the simulator: the printed lines, the exit codes and the
// pages' messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camsim.h"

// This is passed to posix_spawn so the child runs with the test's own environment.
extern char **environ;

namespace camvoro::config {
namespace {

struct Outcome {
    int status = -1;
    std::string out;  // stdout and stderr together
};

// Runs the program named by CAMCTL_PROGRAM with args and returns its exit code and its combined
// output. status stays -1 if the pipe or the spawn fails or the child does not exit normally.
Outcome camctl(std::vector<std::string> args) {
    args.insert(args.begin(), CAMCTL_PROGRAM);
    Outcome r;
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the write end reaches it only through the
    // dup2 actions onto stdout and stderr.
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<char *> argv;
    // argv points into the strings of args, so args must live through the spawn; it is the
    // by-value parameter, so it does.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buf[4096];
    long n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    if (started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

class Camctl : public ::testing::Test {
  protected:
    // Each test starts its own simulator, so settings changed in one test do not carry over into
    // another.
    void SetUp() override { ASSERT_TRUE(cam_.start()); }
    std::vector<std::string> config(std::vector<std::string> rest) {
        std::vector<std::string> a = {"config", "127.0.0.1", std::to_string(cam_.port()), "admin",
                                      ""};
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    }
    std::vector<std::string> cgi(std::vector<std::string> rest) {
        std::vector<std::string> a = {"cgi", "127.0.0.1", std::to_string(cam_.port()), "admin", ""};
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    }
    camsim::Camera cam_;
};

TEST_F(Camctl, CgiPrintsTheCodeAndTheText) {
    const Outcome r = camctl(cgi({"/get_status.cgi"}));
    EXPECT_EQ(r.status, 0);
    // The first output line is "code N" with the result code, 1 for a text answer. A wrong
    // password prints only "code 7" and exits with status 1.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "code 1");
    EXPECT_NE(r.out.find("var alias='camsim';\n"), std::string::npos);

    const Outcome wrong = camctl(
        {"cgi", "127.0.0.1", std::to_string(cam_.port()), "admin", "nope", "/get_status.cgi"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.out, "code 7\n");
}

TEST_F(Camctl, BackupToAFileAndRestoreIt) {
    const std::string file = ::testing::TempDir() + "camctl_backup.bin";
    std::remove(file.c_str());
    ASSERT_TRUE(cam_.set_http_param("alias", "before"));
    // The trailing "?" ends the path with an empty query. The backup answer has code 3, and --out
    // writes the body to the file.
    const Outcome backup = camctl(cgi({"/backup_params.cgi?", "--out", file}));
    EXPECT_EQ(backup.status, 0) << backup.out;
    EXPECT_EQ(backup.out.substr(0, 7), "code 3\n");
    ASSERT_TRUE(cam_.set_http_param("alias", "after"));
    const Outcome restore = camctl(cgi({"/restore_params.cgi?", "--post", file}));
    EXPECT_EQ(restore.status, 0) << restore.out;
    // Restoring the posted file brings back the alias saved before, replacing "after".
    EXPECT_EQ(restore.out, "code 1\nok.\n");
    EXPECT_EQ(cam_.http_param("alias"), "before");
    std::remove(file.c_str());

    // A file that cannot be opened gives code 6 and exit status 1.
    const Outcome missing = camctl(cgi({"/restore_params.cgi?", "--post", "/nonexistent/file"}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "code 6\n");
}

TEST_F(Camctl, ConfigShowsPagesAsLines) {
    const Outcome r = camctl(config({"show", "network"}));
    EXPECT_EQ(r.status, 0);
    // The network page prints one "page.key=value" line per field, in a fixed order, with dhcp=0
    // for the simulator's static defaults.
    EXPECT_EQ(r.out,
              "network.dhcp=0\nnetwork.ip=192.168.1.88\nnetwork.mask=255.255.255.0\n"
              "network.gateway=192.168.1.1\nnetwork.dns=192.168.1.1\nnetwork.port=80\n");
    const Outcome all = camctl(config({"show"}));
    EXPECT_EQ(all.status, 0);
    for (const char *line : {"wireless.ssid=\n", "system.alias=camsim\n",
                             "users.user1_name=admin\n", "datetime.tz=0\n", "misc.ptz_speed=90\n",
                             "alarm.sensitivity=4\n", "ftp.dir=/\n", "upnp.enable=1\n"})
        EXPECT_NE(all.out.find(line), std::string::npos) << line;
    // Passwords are not printed.
    ASSERT_TRUE(cam_.set_http_param("user1_pwd", "topsecret"));
    // Once a password is set, show prints asterisks in its place.
    EXPECT_NE(camctl(config({"show", "users"})).out.find("users.user1_pwd=******\n"),
              std::string::npos);
}

TEST_F(Camctl, ConfigSetChangesTheCameraOrSaysWhy) {
    Outcome r = camctl(config({"set", "network", "dhcp=1"}));
    EXPECT_EQ(r.status, 0) << r.out;
    // Turning DHCP on clears the camera's ip to 0.0.0.0.
    EXPECT_EQ(cam_.http_param("ip"), "0.0.0.0");

    // An alias of 21 characters is refused with "format error" in lower case, while a pppoe user
    // of 65 characters gives "Format error"; both texts are checked exactly.
    r = camctl(config({"set", "system", "alias=" + std::string(21, 'a')}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "format error\n");

    r = camctl(config({"set", "pppoe", "user=" + std::string(65, 'u')}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Format error\n");

    // With the wrong_status fault camctl prints "Refresh failed". The fault is reset afterwards so
    // the later steps get normal answers.
    cam_.set_http_fault(camsim::HttpFault::wrong_status);
    r = camctl(config({"set", "upnp", "enable=0"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Refresh failed\n");
    cam_.set_http_fault(camsim::HttpFault::none);

    // Exit status 2 is used for an unknown key and for an out-of-range value, apart from the
    // status 1 of the failures above.
    r = camctl(config({"set", "misc", "nonsense=1"}));
    EXPECT_EQ(r.status, 2);
    r = camctl(config({"set", "alarm", "sensitivity=10"}));
    EXPECT_EQ(r.status, 2);
}

TEST_F(Camctl, BackupAndUploads) {
    const std::string base = ::testing::TempDir() + "camctl_params";
    std::remove((base + ".bin").c_str());
    // backup adds ".bin" to the base name, which is why the file removed before and after carries
    // that ending.
    Outcome r = camctl(config({"backup", base}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "backup successfully !\n");
    r = camctl(config({"upload", "params", base + ".bin"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "upgrade successfully,\nrebooting now !\n");
    std::remove((base + ".bin").c_str());
    // An empty file name for the web UI upload fails with status 1 and camctl's own message.
    r = camctl(config({"upload", "webui", ""}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "update Web UI error !\n");
}

TEST_F(Camctl, TestAndScan) {
    // Sets the simulator's mail and FTP test results to -11 and -7; each must print its matching
    // message.
    cam_.set_test_results(-11, -7);
    Outcome r = camctl(config({"test", "mail"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "device can not support\n TLS/STARTLS protocol\n");
    r = camctl(config({"test", "ftp"}));
    EXPECT_EQ(r.out, "pasv mode error\n");
    // The SSID holds a blank and a line break, so the scan shows them percent-encoded and each
    // access point stays on one line.
    cam_.set_access_points({{"AA:BB:CC:DD:EE:01", "hall way\nx", 0, 4}});
    r = camctl(config({"scan"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ap.1=hall%20way%0Ax AA:BB:CC:DD:EE:01 WPA2PSK(AES) INFRA\n");
}

}  // namespace
}  // namespace camvoro::config
