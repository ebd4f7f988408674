/*
 * Runs a camera's page operations as asynchronous HTTP requests and routes each answer back to the
 * page that asked. camera_ counts assignments; each request's Context records the count at its
 * start, and on_result drops an answer whose count no longer matches, which is how a camera change
 * or the destructor cuts off old answers. running_ keeps at most one request per page and
 * operation. Replaced requests are destroyed outside lock_, because abandoning one may wait for
 * its callback, which itself takes lock_. Events are collected under the lock and reported after
 * it is released.
 */
#include "parameter_manager.h"

#include "messaging_pages.h"
#include "system_pages.h"

namespace camvoro::config {

ParameterManager::ParameterManager(Listener listener, HttpLimits limits)
    : listener_(std::move(listener)), limits_(limits) {
    // Every listed page is created once here and lives as long as the manager; assign() only
    // clears them.
    for (const std::string &name : page_names()) pages_.emplace(name, make_page(name));
}

ParameterManager::~ParameterManager() {
    std::map<Key, Running> running;
    {
        std::lock_guard g(lock_);
        running.swap(running_);
        // Setting 0 makes any callback that still gets the lock see a different camera and return
        // without reporting, since started requests carry a count of at least 1.
        camera_ = 0;
    }
    running.clear();  // abandons and waits for callbacks in progress, outside the lock
}

uint64_t ParameterManager::camera() const {
    std::lock_guard g(lock_);
    return camera_;
}

void ParameterManager::report(const PageEvent &event) {
    if (listener_) listener_(event);
}

void ParameterManager::assign(const CameraAccount &camera) {
    std::map<Key, Running> old;
    {
        std::lock_guard g(lock_);
        old.swap(running_);
        ++camera_;
        account_ = camera;
        // The pages are cleared before any request for the new camera starts, so they refill only
        // from its answers; a later refresh keeps values its answer omits.
        for (auto &[name, page] : pages_) page->clear();
    }
    old.clear();  // the previous camera's answers are abandoned here
    start("misc", PageOperation::refresh, "/get_misc.cgi");
    start("log", PageOperation::refresh, "/get_log.cgi");
    // The empty page name makes on_result hand this one answer to every page whose refresh CGI is
    // the parameters CGI, instead of one request per page.
    start("", PageOperation::refresh, "/get_params.cgi");
}

void ParameterManager::refresh(const std::string &page) {
    std::string cgi;
    // The refusal is built under the lock but reported after the lock is released, as in set,
    // command and refuse_without_camera.
    PageEvent refused{page, PageOperation::refresh, false, {}, 0, {}};
    {
        std::lock_guard g(lock_);
        auto it = pages_.find(page);
        if (it == pages_.end()) return;
        if (camera_ == 0)
            refused.message = it->second->no_device_message();
        else
            cgi = it->second->refresh_cgi();
    }
    if (!refused.message.empty()) {
        report(refused);
        return;
    }
    start(page, PageOperation::refresh, cgi);
}

void ParameterManager::set(const std::string &page) {
    SetRequest request;
    PageEvent refused{page, PageOperation::set, false, {}, 0, {}};
    {
        std::lock_guard g(lock_);
        auto it = pages_.find(page);
        if (it == pages_.end()) return;
        refused.camera = camera_;
        if (camera_ == 0)
            refused.message = it->second->no_device_message();
        else
            request = it->second->build_set();
        // A check failure from build_set is reported the same way as a missing camera, and nothing
        // is sent.
        if (refused.message.empty()) refused.message = request.message;
    }
    if (!refused.message.empty()) {
        report(refused);
        return;
    }
    start(page, PageOperation::set, request.query);
}

std::string ParameterManager::change(const std::string &page, const std::string &name,
                                     const std::string &value) {
    std::lock_guard g(lock_);
    auto it = pages_.find(page);
    if (it == pages_.end()) return "no page " + page;
    return it->second->change(name, value);
}

std::vector<Field> ParameterManager::fields(const std::string &page) const {
    std::lock_guard g(lock_);
    auto it = pages_.find(page);
    return it == pages_.end() ? std::vector<Field>() : it->second->fields();
}

std::string ParameterManager::log_export_text() const {
    std::lock_guard g(lock_);
    auto it = pages_.find("log");
    const auto *log =
        it == pages_.end() ? nullptr : dynamic_cast<const LogPage *>(it->second.get());
    return log ? log->export_text() : std::string();
}

void ParameterManager::command(PageOperation operation) {
    const char *query = operation == PageOperation::reboot          ? "/reboot.cgi"
                        : operation == PageOperation::factory_reset ? "/restore_factory.cgi"
                                                                    : nullptr;
    if (!query) return;
    PageEvent refused{"system", operation, false, {}, 0, {}};
    {
        std::lock_guard g(lock_);
        if (camera_ == 0) refused.message = pages_.at("system")->no_device_message();
    }
    if (!refused.message.empty()) {
        report(refused);
        return;
    }
    start("system", operation, query);
}

bool ParameterManager::refuse_without_camera(const std::string &page, PageOperation operation) {
    PageEvent refused{page, operation, false, {}, 0, {}};
    {
        std::lock_guard g(lock_);
        auto it = pages_.find(page);
        if (it == pages_.end()) return true;
        if (camera_ != 0) return false;
        refused.message = it->second->no_device_message();
    }
    report(refused);
    return true;
}

void ParameterManager::test(const std::string &page) {
    if (page != "mail" && page != "ftp") return;
    if (refuse_without_camera(page, PageOperation::test)) return;
    start(page, PageOperation::test, page == "mail" ? "/test_mail.cgi" : "/test_ftp.cgi");
}

void ParameterManager::scan() {
    // access_points_ is emptied before the scan starts, so access_points() shows nothing until
    // this scan's list is read.
    if (refuse_without_camera("wireless", PageOperation::scan)) return;
    {
        std::lock_guard g(lock_);
        access_points_.clear();
    }
    start("wireless", PageOperation::scan, "/wifi_scan.cgi");
}

std::vector<ScannedAccessPoint> ParameterManager::access_points() const {
    std::lock_guard g(lock_);
    return access_points_;
}

std::vector<std::string> ParameterManager::log_rows() const {
    std::lock_guard g(lock_);
    auto it = pages_.find("log");
    const auto *log =
        it == pages_.end() ? nullptr : dynamic_cast<const LogPage *>(it->second.get());
    return log ? log->rows() : std::vector<std::string>();
}

void ParameterManager::start(const std::string &page, PageOperation operation,
                             const std::string &query, uint64_t for_camera) {
    Running previous;
    auto context = std::make_unique<Context>();
    CameraAccount account;
    {
        std::lock_guard g(lock_);
        // for_camera serves the second scan step: if another camera was assigned while the first
        // answer was handled, the list is not asked for.
        if (for_camera != 0 && for_camera != camera_) return;
        auto it = running_.find(Key{page, operation});
        if (it != running_.end()) {
            previous = std::move(it->second);
            running_.erase(it);
        }
        context->self = this;
        context->page = page;
        context->operation = operation;
        context->camera = camera_;
        account = account_;
    }
    previous = Running();  // abandoned outside the lock: its callback may be waiting for it
    const std::string credentials = account.user + ":" + account.password;
    Context *raw = context.get();
    auto request = http_request(query, credentials.c_str(), account.host, account.port, "GET",
                                nullptr, &ParameterManager::on_result, raw, limits_);
    // A request that another start() left here for the same operation is abandoned once the
    // lock is given up (its callback may be waiting for the lock).
    Running replaced;
    // g is declared after replaced, request and context, so it unlocks before any of them is
    // destroyed; on the early return below, the new request is also abandoned outside the lock.
    std::lock_guard g(lock_);
    if (raw->camera != camera_) return;  // another camera came meanwhile: its answer is dropped
    // The slot is normally empty here, since previous was taken out above; another start() for the
    // same key between the two locked sections would have filled it.
    Running &slot = running_[Key{page, operation}];
    replaced = std::move(slot);
    slot.context = std::move(context);
    slot.request = std::move(request);
}

void ParameterManager::on_result(int code, const char *body, size_t length, void *context) {
    auto *ctx = static_cast<Context *>(context);
    ParameterManager *self = ctx->self;
    std::vector<PageEvent> events;
    uint64_t scan_result_for = 0;
    {
        std::lock_guard g(self->lock_);
        if (ctx->camera != self->camera_) return;  // an answer for an earlier camera
        // Only a text answer's body is read as page text; every other code is passed with no text.
        const char *text = code == HTTP_RES_TEXT ? body : nullptr;
        auto refresh_page = [&](Page &page, const std::string &name) {
            PageEvent e{
                name, PageOperation::refresh, page.refresh(code, text, length), {}, ctx->camera,
                {}};
            if (!e.ok) e.message = page.refresh_failed();
            events.push_back(std::move(e));
        };
        if (ctx->page.empty()) {
            for (auto &[name, page] : self->pages_)
                if (page->refresh_cgi() == "/get_params.cgi") refresh_page(*page, name);
        } else if (auto it = self->pages_.find(ctx->page); it != self->pages_.end()) {
            Page &page = *it->second;
            if (ctx->operation == PageOperation::refresh) {
                refresh_page(page, ctx->page);
            } else if (ctx->operation == PageOperation::test) {
                PageEvent e{ctx->page, PageOperation::test, false, {}, ctx->camera, {}};
                if (ctx->page == "mail")
                    std::tie(e.message, e.second) = MailPage::test_message(code, text);
                else
                    e.message = FtpPage::test_message(code, text);
                // A test counts as ok only when its message is exactly "success".
                e.ok = e.message == "success";
                events.push_back(std::move(e));
            } else if (ctx->operation == PageOperation::scan) {
                // The camera has scanned: its list is asked for next (outside the lock).
                if (text)
                    scan_result_for = ctx->camera;
                else
                    events.push_back({"wireless",
                                      PageOperation::scan,
                                      false,
                                      "Get wifi failed",
                                      ctx->camera,
                                      {}});
            } else if (ctx->operation == PageOperation::scan_result) {
                auto aps = text ? read_scan_result(std::string_view(text, length))
                                : std::optional<std::vector<ScannedAccessPoint>>();
                // The list is reported as the scan operation, so listeners see one scan event
                // whether it fails at the first or the second step.
                PageEvent e{"wireless", PageOperation::scan, aps.has_value(), {}, ctx->camera, {}};
                if (aps)
                    self->access_points_ = std::move(*aps);
                else
                    e.message = "Get wifi failed";
                events.push_back(std::move(e));
            } else {
                PageEvent e{ctx->page, ctx->operation, false, {}, ctx->camera, {}};
                // Set, reboot and factory reset end here. The body reaches set_result only for
                // codes 1 to 4, and ok needs such a code and an empty message, so an unknown code
                // is neither ok nor given a message.
                e.message = page.set_result(code, code >= 1 && code <= 4 ? body : nullptr);
                e.ok = e.message.empty() && code >= 1 && code <= 4;
                events.push_back(std::move(e));
            }
        }
    }
    // Events are reported in the order collected, after the lock is released. A successful first
    // scan step reports nothing and only then starts the list request.
    for (const PageEvent &e : events) self->report(e);
    if (scan_result_for != 0)
        self->start("wireless", PageOperation::scan_result, "/get_wifi_scan_result.cgi",
                    scan_result_for);
}

}  // namespace camvoro::config
