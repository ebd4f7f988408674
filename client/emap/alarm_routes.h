// How alarm reports of live channels reach a map view. The channel calls its alarm callback on a
// camera thread; the callback only posts the camera's new state to the view's board and wakes the
// view, which takes the states on the UI thread.
//
// Each channel gets one route for the life of the program: the route's address is the callback's
// user data, and a report already on its way when the route is closed may still arrive, so the
// route must stay valid. Closing a route (under its lock) makes every later report go nowhere.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace camvoro::live {
class LiveChannel;
}

namespace camvoro::emap {

// What one view receives: the last state posted for each host.
class AlarmBoard {
  public:
    // `wake` is called (on the reporting thread) after every post; it must not block.
    explicit AlarmBoard(std::function<void()> wake) : wake_(std::move(wake)) {}
    void post(const std::string &host, bool on);
    // The states posted since the last call, by host as the channel names it.
    std::map<std::string, bool> take();

  private:
    std::mutex lock_;
    // One entry per host, the newest state winning: bounded by the number of cameras.
    std::map<std::string, bool> posted_;  // guarded by lock_
    const std::function<void()> wake_;
};

// Sends the channel's alarm reports to `board` under the channel's host text.
void open_route(live::LiveChannel &channel, AlarmBoard &board);
// Takes the channel's alarm callback away; reports still on their way are dropped.
void close_route(live::LiveChannel &channel);

}  // namespace camvoro::emap
