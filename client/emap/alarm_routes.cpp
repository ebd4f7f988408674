/*
 * Keeps one lasting Route per channel address under a global lock and points the channel's alarm
 * callback at it. on_alarm runs on the camera thread and, under the route's lock, posts to the
 * board if one is set; close_route clears the board under that same lock, so once it returns no
 * report reaches the board. AlarmBoard keeps the newest state per host until take hands them over.
 */
#include "emap/alarm_routes.h"

#include <memory>
#include <unordered_map>

#include "live/live_channel.h"

namespace camvoro::emap {

namespace {

struct Route {
    std::mutex lock;
    AlarmBoard *board = nullptr;  // guarded by lock
    std::string host;             // guarded by lock
};

std::mutex routes_lock;
// One route per channel address ever routed; never freed (see the header). A channel freed and
// another made at its address reuse the route.
std::unordered_map<const live::LiveChannel *, std::unique_ptr<Route>> &routes() {
    // Never deleted, so the table is not destroyed at program exit.
    static auto *table = new std::unordered_map<const live::LiveChannel *, std::unique_ptr<Route>>;
    return *table;
}

Route &route_of(const live::LiveChannel &channel) {
    std::lock_guard guard(routes_lock);
    auto &route = routes()[&channel];
    if (!route) route = std::make_unique<Route>();
    return *route;
}

void on_alarm(int on, void *user) {
    auto *route = static_cast<Route *>(user);
    std::lock_guard guard(route->lock);
    if (route->board) route->board->post(route->host, on != 0);
}

}  // namespace

void AlarmBoard::post(const std::string &host, bool on) {
    {
        std::lock_guard guard(lock_);
        posted_[host] = on;
    }
    // wake_ runs after lock_ is released, so it may call take without deadlock.
    if (wake_) wake_();
}

std::map<std::string, bool> AlarmBoard::take() {
    std::lock_guard guard(lock_);
    // Leaves posted_ empty, so each posted state is handed out once.
    return std::exchange(posted_, {});
}

void open_route(live::LiveChannel &channel, AlarmBoard &board) {
    Route &route = route_of(channel);
    {
        std::lock_guard guard(route.lock);
        route.board = &board;
        route.host = channel.identity().host;
    }
    channel.set_alarm_callback(&on_alarm, &route);
}

void close_route(live::LiveChannel &channel) {
    // A report already past the callback still finds the route, and the null board below drops it.
    channel.set_alarm_callback(nullptr, nullptr);
    Route &route = route_of(channel);
    std::lock_guard guard(route.lock);
    route.board = nullptr;
}

}  // namespace camvoro::emap
