// The cameras Lenfind lists: one record per camera that answered, kept while it keeps answering.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "search/message.h"
#include "search/udp.h"

namespace lenfind {

struct IPCamera {
    camvoro::search::FoundCamera found;  // as the camera answered (name undecoded)
    std::string alias;                   // the name as UTF-8
    bool same_subnet = false;            // reachable from one of this computer's interfaces
    bool updated = false;                // answered since the last search request

    bool has_web_ui() const;
    bool operator==(const IPCamera &) const = default;
};

// "http://ADDRESS" for port 80, otherwise "http://ADDRESS:PORT".
std::string camera_url(const camvoro::search::FoundCamera &camera);

// What a double click on the camera's row does.
enum class RowAction { open_browser, upgrade, network_settings };
RowAction row_action(const IPCamera &camera);

class CameraList {
  public:
    static constexpr size_t kCapacity = 256;

    // Receives the list's diagnostic lines ("Camera Removed: 2", …); none when empty.
    std::function<void(const std::string &)> log;

    // A search request goes out: cameras that did not answer since the last one are dropped,
    // the others wait for their next answer. True when any was dropped.
    bool begin_cycle();
    // A search answer: replaces the camera with its ID in place, or appends it while there is
    // room. True when the list changed.
    bool take_answer(const camvoro::search::FoundCamera &camera,
                     const std::vector<camvoro::search::Interface> &interfaces);
    bool remove(const std::string &id);

    const std::vector<IPCamera> &cameras() const { return cameras_; }
    const IPCamera *at(int row) const;

  private:
    void say(const std::string &line) const;

    std::vector<IPCamera> cameras_;
};

}  // namespace lenfind
