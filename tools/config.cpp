// camctl cgi and camctl config: one CGI request as the client sends it, and the camera settings
// pages read, changed and set from a shell with the pages' own checks and messages.
#include "config.h"

#include <cstdlib>
#include <map>
#include <string>

#include "cgi_text.h"
#include "http_client.h"
#include "messaging_pages.h"
#include "network_pages.h"
#include "page.h"
#include "system_pages.h"
#include "upgrade_backup.h"

namespace camvoro::camctl {

namespace {

using config::HttpOutcome;

// Connection arguments for one camera. `credentials` is joined once and passed unchanged with
// every request.
struct Camera {
    std::string host;
    uint16_t port = 0;
    std::string credentials;  // "user:password"
};

// Reads argv[2] host, argv[3] port, argv[4] user and argv[5] password. It returns false without a
// message when arguments are missing, and callers then print usage.
bool parse_camera(int argc, char **argv, Camera &cam, FILE *err) {
    if (argc < 6) return false;
    cam.host = argv[2];
    char *end = nullptr;
    const long port = std::strtol(argv[3], &end, 10);
    // The whole port string must be decimal and in 1..65535. "8080" passes; "", "80x" and "0" are
    // refused.
    if (end == argv[3] || *end != '\0' || port < 1 || port > 65535) {
        std::fprintf(err, "camctl: bad port '%s'\n", argv[3]);
        return false;
    }
    cam.port = static_cast<uint16_t>(port);
    // An empty password still yields the separator, e.g. "admin:".
    cam.credentials = std::string(argv[4]) + ":" + argv[5];
    return true;
}

HttpOutcome get(const Camera &cam, const std::string &path) {
    return config::http_request_wait(path, cam.credentials.c_str(), cam.host, cam.port, "GET",
                                     nullptr);
}

// The log page prints its rows numbered from 1 as log.N. It relies on a page named "log" being a
// `LogPage`. Other pages print PAGE.FIELD=VALUE, and a secret field with a value prints six
// asterisks, while an empty secret stays empty so an unset value remains visible.
void print_page(const config::Page &page, FILE *out) {
    if (page.name() == "log") {
        const auto &rows = static_cast<const config::LogPage &>(page).rows();
        for (size_t i = 0; i < rows.size(); ++i)
            std::fprintf(out, "log.%zu=%s\n", i + 1, rows[i].c_str());
        return;
    }
    for (const config::Field &f : page.fields())
        std::fprintf(out, "%s.%s=%s\n", page.name().c_str(), f.name.c_str(),
                     f.secret && !f.value.empty() ? "******" : f.value.c_str());
}

// Reads a page from the camera; answers are shared between pages that read the same CGI.
bool refresh(const Camera &cam, config::Page &page, std::map<std::string, HttpOutcome> &answers,
             FILE *err) {
    // Outcomes are keyed by CGI path: the first page using a path sends the request, and later
    // pages reuse the stored answer. So `show` for all pages sends each CGI once.
    auto it = answers.find(page.refresh_cgi());
    if (it == answers.end())
        it = answers.emplace(page.refresh_cgi(), get(cam, page.refresh_cgi())).first;
    const HttpOutcome &a = it->second;
    // Only a text answer passes its body to the page, while other codes pass null with the body
    // size. A refusal prints the page's own failure message.
    if (page.refresh(a.code, a.code == config::HTTP_RES_TEXT ? a.body.c_str() : nullptr,
                     a.body.size()))
        return true;
    std::fprintf(err, "%s\n", page.refresh_failed().c_str());
    return false;
}

// argv[7] selects a single page; without it, every name from `page_names` is shown in that order.
int show(const Camera &cam, int argc, char **argv, FILE *out, FILE *err) {
    std::vector<std::string> names;
    if (argc > 7)
        names.push_back(argv[7]);
    else
        names = config::page_names();
    std::map<std::string, HttpOutcome> answers;
    int status = 0;
    for (const std::string &name : names) {
        auto page = config::make_page(name);
        // An unknown name stops at once with 2.
        if (!page) {
            std::fprintf(err, "camctl: no page '%s'\n", name.c_str());
            return 2;
        }
        // A page that cannot be read sets status 1, but the loop goes on so the remaining pages
        // still print.
        if (refresh(cam, *page, answers, err))
            print_page(*page, out);
        else
            status = 1;
    }
    return status;
}

// Needs PAGE and at least one NAME=VALUE, hence argc of at least 9. The log page is refused as a
// target.
int set(const Camera &cam, int argc, char **argv, FILE *err) {
    if (argc < 9) {
        std::fprintf(err, "camctl: set needs PAGE NAME=VALUE...\n");
        return 2;
    }
    auto page = config::make_page(argv[7]);
    if (!page || page->name() == "log") {
        std::fprintf(err, "camctl: no page '%s' to set\n", argv[7]);
        return 2;
    }
    std::map<std::string, HttpOutcome> answers;
    // The page is read first, so the changes apply on top of the camera's current values.
    if (!refresh(cam, *page, answers, err)) return 1;
    for (int i = 8; i < argc; ++i) {
        const std::string a = argv[i];
        // The split is at the first '=', so "ssid=a=b" sets ssid to "a=b".
        const size_t eq = a.find('=');
        if (eq == std::string::npos) {
            std::fprintf(err, "camctl: '%s' is not NAME=VALUE\n", a.c_str());
            return 2;
        }
        // An empty reason means the change was accepted. The first refusal stops with 2 before
        // anything is sent to the camera.
        const std::string why = page->change(a.substr(0, eq), a.substr(eq + 1));
        if (!why.empty()) {
            std::fprintf(err, "camctl: %s\n", why.c_str());
            return 2;
        }
    }
    // `build_set` can refuse the whole set with a message, and then no request goes out.
    const config::SetRequest request = page->build_set();
    if (!request.message.empty()) {
        std::fprintf(err, "%s\n", request.message.c_str());
        return 1;
    }
    // The set query is sent as a GET. Its body reaches `set_result` only for codes 1..4, and an
    // empty message means success.
    const HttpOutcome r = get(cam, request.query);
    const std::string message =
        page->set_result(r.code, r.code >= 1 && r.code <= 4 ? r.body.c_str() : nullptr);
    if (!message.empty()) {
        std::fprintf(err, "%s\n", message.c_str());
        return 1;
    }
    return 0;
}

// The mail test can give two lines and the ftp test one. Exit 0 only when the first line is
// exactly "success".
int test(const Camera &cam, const std::string &what, FILE *out, FILE *err) {
    const bool mail = what == "mail";
    if (!mail && what != "ftp") {
        std::fprintf(err, "camctl: test mail or test ftp\n");
        return 2;
    }
    const HttpOutcome r = get(cam, mail ? "/test_mail.cgi" : "/test_ftp.cgi");
    const char *text = r.code == config::HTTP_RES_TEXT ? r.body.c_str() : nullptr;
    std::string first;
    std::string second;
    if (mail)
        std::tie(first, second) = config::MailPage::test_message(r.code, text);
    else
        first = config::FtpPage::test_message(r.code, text);
    if (!first.empty()) std::fprintf(out, "%s\n", first.c_str());
    if (!second.empty()) std::fprintf(out, "%s\n", second.c_str());
    return first == "success" ? 0 : 1;
}

int scan(const Camera &cam, FILE *out, FILE *err) {
    // The scan is started first and its result fetched straight after. A failed start, a non-text
    // result, or a result `read_scan_result` cannot read all end in "Get wifi failed".
    const HttpOutcome started = get(cam, "/wifi_scan.cgi");
    std::optional<std::vector<config::ScannedAccessPoint>> aps;
    if (started.code >= 1 && started.code <= 4) {
        const HttpOutcome r = get(cam, "/get_wifi_scan_result.cgi");
        if (r.code == config::HTTP_RES_TEXT) aps = config::read_scan_result(r.body);
    }
    if (!aps) {
        std::fprintf(err, "Get wifi failed\n");
        return 1;
    }
    // Access points are numbered from 1. An empty list prints nothing and still returns 0.
    for (size_t i = 0; i < aps->size(); ++i) {
        const auto &ap = (*aps)[i];
        // The SSID comes from a foreign access point: it is shown encoded.
        std::fprintf(out, "ap.%zu=%s %s %s %s\n", i + 1, config::url_encode(ap.ssid).c_str(),
                     ap.bssid.c_str(), config::security_text(ap.security).c_str(),
                     config::mode_text(ap.mode).c_str());
    }
    return 0;
}

// Prints up to two lines; the caller decides success by comparing the first line against an exact
// text.
int print_strip(const config::StripMessage &m, bool ok, FILE *out) {
    if (!m.first.empty()) std::fprintf(out, "%s\n", m.first.c_str());
    if (!m.second.empty()) std::fprintf(out, "%s\n", m.second.c_str());
    return ok ? 0 : 1;
}

int backup(const Camera &cam, const std::string &chosen, FILE *out) {
    // The answer's body goes to `backup_result` only for codes 1..4, together with the path
    // derived from FILE. Success is the exact line "backup successfully !".
    const std::string path = config::backup_path(chosen);
    const HttpOutcome r = get(cam, "/backup_params.cgi?");
    const auto m = config::backup_result(
        r.code, r.code >= 1 && r.code <= 4 ? r.body.c_str() : nullptr, r.body.size(), path);
    return print_strip(m, m.first == "backup successfully !", out);
}

int upload(const Camera &cam, const std::string &what, const std::string &file, FILE *out,
           FILE *err) {
    // FILE is passed as the POST argument to the kind's upload CGI. Success is the exact first
    // line "upgrade successfully,".
    config::UploadKind kind;
    if (what == "firmware")
        kind = config::UploadKind::firmware;
    else if (what == "webui")
        kind = config::UploadKind::web_ui;
    else if (what == "params")
        kind = config::UploadKind::parameters;
    else {
        std::fprintf(err, "camctl: upload firmware, webui or params\n");
        return 2;
    }
    // An empty FILE prints the kind's empty-path message first.
    if (file.empty()) std::fprintf(out, "%s\n", config::empty_path_message(kind));
    const HttpOutcome r =
        config::http_request_wait(config::upload_cgi(kind), cam.credentials.c_str(), cam.host,
                                  cam.port, "POST", file.c_str());
    const auto m =
        config::upload_result(r.code, r.code >= 1 && r.code <= 4 ? r.body.c_str() : nullptr);
    return print_strip(m, m.first == "upgrade successfully,", out);
}

}  // namespace

// Sends one raw request to argv[6] and prints "code N" before anything else.
int cgi_command(int argc, char **argv, FILE *out, FILE *err) {
    Camera cam;
    // `parse_camera` prints its own bad-port line before this usage text.
    if (argc < 7 || !parse_camera(argc, argv, cam, err)) {
        std::fprintf(err,
                     "usage: camctl cgi HOST PORT USER PASSWORD PATH [--post FILE] [--out FILE]\n");
        return 2;
    }
    const std::string path = argv[6];
    std::string post;
    std::string out_file;
    bool posting = false;
    for (int i = 7; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option needs a following value, so a trailing "--post" or "--out" is reported as
        // incomplete. A repeated option keeps its last value.
        if (a == "--post" && i + 1 < argc) {
            post = argv[++i];
            posting = true;
        } else if (a == "--out" && i + 1 < argc) {
            out_file = argv[++i];
        } else {
            std::fprintf(err, "camctl: unknown or incomplete option '%s'\n", a.c_str());
            return 2;
        }
    }
    // `--post` switches the method to POST, and its value is passed as the POST argument.
    const HttpOutcome r =
        config::http_request_wait(path, cam.credentials.c_str(), cam.host, cam.port,
                                  posting ? "POST" : "GET", posting ? post.c_str() : nullptr);
    std::fprintf(out, "code %d\n", r.code);
    // A code outside 1..4 ends with 1 and no body output.
    if (r.code < 1 || r.code > 4) return 1;
    // With `--out`, the whole body is written to the file whatever the code's kind.
    if (!out_file.empty()) {
        if (!config::write_file_whole(out_file, r.body.data(), r.body.size())) {
            std::fprintf(err, "open file failed\n");
            return 1;
        }
        std::fprintf(out, "%zu bytes written to %s\n", r.body.size(), out_file.c_str());
        return 0;
    }
    // Without `--out`, only a text answer is written to `out`; other answers print just their
    // size.
    if (r.code == config::HTTP_RES_TEXT)
        std::fwrite(r.body.data(), 1, r.body.size(), out);
    else
        std::fprintf(out, "%zu bytes (use --out FILE)\n", r.body.size());
    return 0;
}

int config_command(int argc, char **argv, FILE *out, FILE *err) {
    Camera cam;
    if (argc < 7 || !parse_camera(argc, argv, cam, err)) {
        std::fprintf(
            err,
            "usage: camctl config HOST PORT USER PASSWORD show [PAGE] | set PAGE "
            "NAME=VALUE... | test mail|ftp | scan | backup FILE | upload firmware|webui|params "
            "FILE\n");
        return 2;
    }
    // `test` and `backup` need argv[7`], and `upload` needs argv[7] and argv[8]. When those are
    // missing, the command falls through to the general message. `show`, `set` and `scan` check
    // their own arguments.
    const std::string what = argv[6];
    if (what == "show") return show(cam, argc, argv, out, err);
    if (what == "set") return set(cam, argc, argv, err);
    if (what == "test" && argc > 7) return test(cam, argv[7], out, err);
    if (what == "scan") return scan(cam, out, err);
    if (what == "backup" && argc > 7) return backup(cam, argv[7], out);
    if (what == "upload" && argc > 8) return upload(cam, argv[7], argv[8], out, err);
    std::fprintf(err, "camctl: config show, set, test or scan\n");
    return 2;
}

}  // namespace camvoro::camctl
