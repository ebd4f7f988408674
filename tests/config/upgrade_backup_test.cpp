// Upload and backup results: the messages, the ".bin" rule, and a backup file that is either
// complete or not there.
#include "upgrade_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "camsim.h"
#include "http_client.h"

namespace camvoro::config {
namespace {

// Reads the file as raw bytes; a path that cannot be opened gives an empty string, because nothing
// is inserted from an unopened buffer.
std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True whenever stat succeeds, so a directory also counts as existing, not only a regular file.
bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST(UpgradeBackup, BackupNameGetsBinUnlessItHasIt) {
    // The suffix test ignores case (".BiN" is kept) and looks only at the very end: "p.bin.txt"
    // still gets ".bin" appended, and a bare "bin" with no dot becomes "bin.bin".
    const std::pair<const char *, const char *> cases[] = {
        {"/tmp/params", "/tmp/params.bin"},
        {"/tmp/p.bin", "/tmp/p.bin"},
        {"/tmp/p.BiN", "/tmp/p.BiN"},
        {"/tmp/p.bin.txt", "/tmp/p.bin.txt.bin"},
        {"bin", "bin.bin"},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(backup_path(in), out);
}

TEST(UpgradeBackup, ResultMessages) {
    const struct {
        int code;
        const char *text;
        const char *first;
        const char *second;
    } uploads[] = {
        {HTTP_RES_TEXT, "ok.\n", "upgrade successfully,", "rebooting now !"},
        {HTTP_RES_TEXT, "bad image", "bad image", ""},
        {HTTP_RES_NETERR, nullptr, "net error", ""},
        {HTTP_RES_CMDERR, nullptr, "command error", ""},
        {HTTP_RES_FILEERR, nullptr, "", ""},
    };
    for (const auto &u : uploads) {
        const StripMessage m = upload_result(u.code, u.text);
        EXPECT_EQ(m.first, u.first);
        EXPECT_EQ(m.second, u.second);
    }
    EXPECT_STREQ(empty_path_message(UploadKind::web_ui), "update Web UI error !");
    EXPECT_STREQ(empty_path_message(UploadKind::firmware), "update System error !");
    // The parameters message differs from the firmware one only in capitalisation.
    EXPECT_STREQ(empty_path_message(UploadKind::parameters), "Update System Error !");
}

TEST(UpgradeBackup, BackupIsWrittenWholeOrNotAtAll) {
    camsim::Camera cam;
    ASSERT_TRUE(cam.start());
    ASSERT_TRUE(cam.set_http_param("alias", "saved"));
    const std::string path = backup_path(::testing::TempDir() + "config_backup_test");
    // Removes any file left by an earlier run, so the read-back below can only match what this run
    // wrote.
    std::remove(path.c_str());

    const HttpOutcome r =
        http_request_wait("/backup_params.cgi?", "admin:", "127.0.0.1", cam.port(), "GET", nullptr);
    ASSERT_EQ(r.code, HTTP_RES_BINARY);
    EXPECT_EQ(backup_result(r.code, r.body.c_str(), r.body.size(), path).first,
              "backup successfully !");
    EXPECT_EQ(read_all(path), r.body);
    // No ".part" sibling may remain after a successful backup; only the complete file is left.
    EXPECT_FALSE(exists(path + ".part"));

    // Restored through the upload of the parameters.
    ASSERT_TRUE(cam.set_http_param("alias", "changed"));
    const HttpOutcome restored =
        http_request_wait(upload_cgi(UploadKind::parameters), "admin:", "127.0.0.1", cam.port(),
                          "POST", path.c_str());
    // Uploading the backup file must restore the alias that was saved before it was changed.
    EXPECT_EQ(upload_result(restored.code, restored.body.c_str()).first, "upgrade successfully,");
    EXPECT_EQ(cam.http_param("alias"), "saved");

    // A text answer is the camera's message and writes nothing; neither does a failure.
    std::remove(path.c_str());
    EXPECT_EQ(backup_result(HTTP_RES_TEXT, "busy", 4, path).first, "busy");
    EXPECT_EQ(backup_result(HTTP_RES_NETERR, nullptr, 0, path).first, "net error");
    // Neither the text answer nor the network error may create the backup file.
    EXPECT_FALSE(exists(path));
    // A file that cannot be written says so; the folder in the way is left alone.
    const std::string folder = ::testing::TempDir() + "config_backup_folder.bin";
    ::mkdir(folder.c_str(), 0700);
    // A directory at the target path cannot be opened as a file; the directory is kept and no
    // ".part" is left beside it.
    EXPECT_EQ(backup_result(HTTP_RES_BINARY, "data", 4, folder).first, "open file failed");
    EXPECT_FALSE(exists(folder + ".part"));
    // A missing parent directory gives the same message.
    EXPECT_EQ(backup_result(HTTP_RES_BINARY, "data", 4, "/nonexistent/dir/p.bin").first,
              "open file failed");
    ::rmdir(folder.c_str());
}

TEST(UpgradeBackup, UploadWithoutAFileSendsNothing) {
    camsim::Camera cam;
    ASSERT_TRUE(cam.start());
    const HttpOutcome r = http_request_wait(upload_cgi(UploadKind::web_ui), "admin:", "127.0.0.1",
                                            cam.port(), "POST", "");
    EXPECT_EQ(r.code, HTTP_RES_FILEERR);
    EXPECT_EQ(upload_result(r.code, nullptr).first, "");
    // The camera must have received no request at all.
    EXPECT_TRUE(cam.http_requests().empty());
}

}  // namespace
}  // namespace camvoro::config
