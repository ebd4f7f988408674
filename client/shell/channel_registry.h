// The process-wide table of live channels by a 32-bit id. The `device` table keeps a channel's id
// in its memAddr column, so that the group view can find the very object the area view made.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace camvoro::live {
class LiveChannel;
}

namespace camvoro::shell {

class ChannelRegistry {
  public:
    static ChannelRegistry &instance();

    // A new nonzero id for the channel, never one in use; ids stay below 2^31 so that the
    // column reads them back unchanged.
    std::uint32_t add(live::LiveChannel *channel);
    void remove(std::uint32_t id);
    // The channel of that id, or nothing (0 and unknown ids).
    live::LiveChannel *find(std::uint32_t id) const;

  private:
    ChannelRegistry();

    mutable std::mutex lock_;
    std::unordered_map<std::uint32_t, live::LiveChannel *> channels_;  // guarded by lock_
    std::uint32_t next_;                                               // guarded by lock_
};

}  // namespace camvoro::shell
