// The parameter manager's core against simulated cameras: what an assignment asks, how the
// answers reach the pages, refusals without a camera, and a camera change that leaves no answer
// of the previous camera to a page.
#include "parameter_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "camsim.h"
#include "net/socket.h"

namespace camvoro::config {
namespace {

using camsim::Camera;

// Collects the manager's events from whatever thread reports them.
class Events {
  public:
    // Appends under the lock and wakes every waiter. The manager's callback may run on another
    // thread, so every access to events_ takes lock_.
    void add(const PageEvent &e) {
        std::lock_guard g(lock_);
        events_.push_back(e);
        changed_.notify_all();
    }
    // Waits until every page of names has a refresh event of this camera.
    bool wait_refreshed(const std::vector<std::string> &names, uint64_t camera) {
        // The predicate is rechecked after every add, and the wait returns false after 10 seconds.
        // Only refresh events with the given camera number count, so events left from an earlier
        // camera cannot satisfy it.
        std::unique_lock g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(10), [&] {
            return std::all_of(names.begin(), names.end(), [&](const std::string &n) {
                return std::any_of(events_.begin(), events_.end(), [&](const PageEvent &e) {
                    return e.page == n && e.camera == camera &&
                           e.operation == PageOperation::refresh;
                });
            });
        });
    }
    // Unlike wait_refreshed, this matches a set event of the page for any camera.
    bool wait_set(const std::string &page) {
        std::unique_lock g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(10), [&] {
            return std::any_of(events_.begin(), events_.end(), [&](const PageEvent &e) {
                return e.page == page && e.operation == PageOperation::set;
            });
        });
    }
    // Returns a copy, so callers can iterate over it without holding the lock.
    std::vector<PageEvent> all() const {
        std::lock_guard g(lock_);
        return events_;
    }
    void clear() {
        std::lock_guard g(lock_);
        events_.clear();
    }

  private:
    // mutable so that the const all() can lock it.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<PageEvent> events_;  // guarded by lock_
};

// The eleven pages filled from the single /get_params.cgi answer. misc and log come from their own
// CGIs, which is why the first test expects exactly three paths.
const std::vector<std::string> kParamsPages = {"network", "wireless", "datetime", "users",
                                               "pppoe",   "upnp",     "ddns",     "mail",
                                               "msn",     "ftp",      "alarm"};

std::string field(const ParameterManager &m, const std::string &page, const std::string &name) {
    for (const Field &f : m.fields(page))
        if (f.name == name) return f.value;
    return "<none>";
}

// The first assignment gets camera number 1. Filling all thirteen pages takes exactly three
// requests, one per CGI, so the eleven parameter pages share one answer.
TEST(ParameterManager, AssigningACameraFillsEveryPage) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    Events events;
    ParameterManager m([&](const PageEvent &e) { events.add(e); });
    m.assign({"admin", "", "127.0.0.1", cam.port()});
    std::vector<std::string> all = kParamsPages;
    all.push_back("misc");
    all.push_back("log");
    ASSERT_TRUE(events.wait_refreshed(all, 1));
    std::multiset<std::string> paths;
    for (const auto &r : cam.http_requests()) paths.insert(r.path);
    EXPECT_EQ(paths,
              (std::multiset<std::string>{"/get_misc.cgi", "/get_log.cgi", "/get_params.cgi"}));
    for (const PageEvent &e : events.all()) EXPECT_TRUE(e.ok) << e.page << " " << e.message;
    EXPECT_EQ(field(m, "network", "ip"), "192.168.1.88");
    EXPECT_EQ(field(m, "users", "user1_name"), "admin");
    EXPECT_EQ(field(m, "misc", "ptz_speed"), "90");

    // Cleared so that front() below is the set's own event.
    events.clear();
    EXPECT_EQ(m.change("network", "port", "8081"), "");
    m.set("network");
    ASSERT_TRUE(events.wait_set("network"));
    EXPECT_TRUE(events.all().front().ok);
    EXPECT_EQ(cam.http_param("port"), "8081");
}

// Without an assigned camera, set and refresh report through the callback before they return,
// since events.all() is read with no wait. network's text has one "!", and the users and log texts
// have two.
TEST(ParameterManager, RefusesWithoutACameraAndAfterAFailedRefresh) {
    Events events;
    {
        ParameterManager m([&](const PageEvent &e) { events.add(e); });
        m.set("network");
        m.set("users");
        m.refresh("log");
        const auto e = events.all();
        ASSERT_EQ(e.size(), 3u);
        EXPECT_EQ(e[0].message, "Select device first !");
        EXPECT_EQ(e[1].message, "Select device first ! !");
        EXPECT_EQ(e[2].message, "Select device first ! !");

        // An unreachable camera: each page says its refresh failure, and the users page will
        // not send eight empty accounts.
        net::Socket held = net::listen_loopback(0);
        const uint16_t port = net::local_port(held.fd());
        held.close();
        events.clear();
        m.assign({"admin", "", "127.0.0.1", port});
        ASSERT_TRUE(events.wait_refreshed(kParamsPages, 1));
        for (const PageEvent &ev : events.all()) {
            EXPECT_FALSE(ev.ok);
            if (ev.page == "network") {
                EXPECT_EQ(ev.message, "refresh failed");
            } else if (ev.page == "alarm") {
                EXPECT_EQ(ev.message, "Refresh Failed");
            }
        }
        events.clear();
        // After a failed refresh the users set is refused before it returns: one event, read
        // without waiting.
        m.set("users");
        ASSERT_EQ(events.all().size(), 1u);
        EXPECT_EQ(events.all()[0].message, "refresh failed");
    }
}

TEST(ParameterManager, AnotherCameraNeverGetsThePreviousCamerasAnswers) {
    Camera a;
    Camera b;
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(b.set_http_param("ip", "10.0.0.2"));
    a.set_http_fault(camsim::HttpFault::stall);  // a answers nothing while it is assigned
    Events events;
    ParameterManager m([&](const PageEvent &e) { events.add(e); });
    m.assign({"admin", "", "127.0.0.1", a.port()});
    // Waits until all three of a's requests have arrived and are stalled, so they are still in
    // flight when b is assigned.
    ASSERT_TRUE(Camera::wait_until([&] { return a.http_requests().size() == 3; },
                                   std::chrono::seconds(10)));
    m.assign({"admin", "", "127.0.0.1", b.port()});
    ASSERT_TRUE(events.wait_refreshed(kParamsPages, 2));
    // Every event recorded carries camera number 2; none of a's stalled requests ever reported.
    for (const PageEvent &e : events.all()) EXPECT_EQ(e.camera, 2u) << e.page;
    EXPECT_EQ(field(m, "network", "ip"), "10.0.0.2");

    // Answers racing the change: once assign returns nothing of the earlier camera comes.
    a.set_http_fault(camsim::HttpFault::none);
    for (int i = 0; i < 10; ++i) {
        m.assign({"admin", "", "127.0.0.1", a.port()});
        m.assign({"admin", "", "127.0.0.1", b.port()});
        // m.camera() is the number of the latest assignment. Every event recorded from index seen
        // onward must carry it, so an answer from a that arrives after assign returned is never
        // delivered.
        const uint64_t current = m.camera();
        const size_t seen = events.all().size();
        ASSERT_TRUE(events.wait_refreshed(kParamsPages, current));
        const auto after = events.all();
        for (size_t k = seen; k < after.size(); ++k) EXPECT_EQ(after[k].camera, current);
        EXPECT_EQ(field(m, "network", "ip"), "10.0.0.2");
    }
}

}  // namespace
}  // namespace camvoro::config
