// The parameter manager's core: every settings page of one camera, the camera's answers handed
// to the pages that read them, one running request per page operation, and a camera change that
// abandons everything still running for the previous camera. The window over it shows the
// events it reports.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_client.h"
#include "network_pages.h"
#include "page.h"

namespace camvoro::config {

struct CameraAccount {
    std::string user;
    std::string password;
    std::string host;  // used whole
    uint16_t port = 0;
};

// reboot and factory_reset are the system page's commands ("/reboot.cgi",
// "/restore_factory.cgi"), answered like a set; test is the mail or FTP page's test; scan the
// wireless page's search for access points ("/wifi_scan.cgi", then its result), reported once
// the list is read.
enum class PageOperation { refresh, set, reboot, factory_reset, test, scan, scan_result };

// What happened to one operation of a page.
struct PageEvent {
    std::string page;
    PageOperation operation = PageOperation::refresh;
    bool ok = false;
    std::string message;  // for the notification strip; empty when there is nothing to say
    uint64_t camera = 0;  // which assignment it belongs to (counts from 1)
    std::string second;   // the message's second line, if any
};

class ParameterManager {
  public:
    // listener runs on request worker threads (and on the caller's thread for refusals); it must
    // not call back into the manager.
    using Listener = std::function<void(const PageEvent &)>;
    explicit ParameterManager(Listener listener, HttpLimits limits = {});
    // Abandons every running request; no event is reported after it returns.
    ~ParameterManager();
    ParameterManager(const ParameterManager &) = delete;
    ParameterManager &operator=(const ParameterManager &) = delete;

    // Gives every page this camera: running requests of the previous one are abandoned (their
    // answers can no longer reach a page), the pages are cleared, and the miscellaneous page,
    // the log page and every page that reads the parameters CGI are refreshed. No event of an
    // earlier camera is reported after this returns.
    void assign(const CameraAccount &camera);
    uint64_t camera() const;

    // Starts a page's refresh or set; an operation of the page that is still running is
    // abandoned first. Refusals (no camera, a check) are reported at once.
    void refresh(const std::string &page);
    void set(const std::string &page);
    // Sends one of the system page's commands; refused like a set without a camera.
    void command(PageOperation operation);
    // Asks the camera to test its mail ("mail") or FTP ("ftp") settings.
    void test(const std::string &page);
    // Asks the camera for the access points it sees; reported as the wireless page's scan.
    void scan();
    // The access points of the last scan of this camera.
    std::vector<ScannedAccessPoint> access_points() const;

    // Changes a value of a page as the operator would; empty when taken.
    std::string change(const std::string &page, const std::string &name, const std::string &value);
    // A copy of a page's values.
    std::vector<Field> fields(const std::string &page) const;
    // The rows of the camera's log as the log page last read them.
    std::vector<std::string> log_rows() const;
    // The log as a text file: each entry on a line of its own.
    std::string log_export_text() const;

  private:
    struct Context {
        ParameterManager *self = nullptr;
        std::string page;  // empty: the parameters answer for every page that reads it
        PageOperation operation = PageOperation::refresh;
        uint64_t camera = 0;
    };
    struct Running {
        std::unique_ptr<Context> context;
        std::unique_ptr<HttpRequest> request;  // destroyed first: abandons before the context goes
    };
    using Key = std::pair<std::string, PageOperation>;

    static void on_result(int code, const char *body, size_t length, void *context);
    // for_camera: start only while this camera is still assigned (0: whichever is).
    void start(const std::string &page, PageOperation operation, const std::string &query,
               uint64_t for_camera = 0);
    bool refuse_without_camera(const std::string &page, PageOperation operation);
    void report(const PageEvent &event);

    const Listener listener_;
    const HttpLimits limits_;
    mutable std::mutex lock_;
    // Guarded by lock_.
    std::map<std::string, std::unique_ptr<Page>> pages_;
    CameraAccount account_;
    uint64_t camera_ = 0;
    std::map<Key, Running> running_;
    std::vector<ScannedAccessPoint> access_points_;
};

}  // namespace camvoro::config
