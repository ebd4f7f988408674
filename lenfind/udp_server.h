// The listener on the search port: a socket notifier on the main loop hands every datagram to
// the controller.
#pragma once

#include <netinet/in.h>

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <vector>

#include "search/udp.h"

namespace lenfind {

class UDPServer : public QObject {
    Q_OBJECT
  public:
    using DataHandler = std::function<void(const uint8_t *, size_t, const sockaddr_in &)>;
    using ErrorHandler = std::function<void(int error)>;

    // Binds the port (0: a free one) shared with other searchers. False, with error() set,
    // when it cannot.
    bool init(uint16_t port, DataHandler on_data, ErrorHandler on_error);
    camvoro::search::SearchSocket &getSocket() { return socket_; }
    int error() const { return socket_.error(); }
    void stop();
    // Pauses delivery (while a modal window is open) and resumes it.
    void set_paused(bool paused);

  private:
    void _readData();

    camvoro::search::SearchSocket socket_;
    std::unique_ptr<QSocketNotifier> notifier_;
    DataHandler on_data_;
    ErrorHandler on_error_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65536);
};

}  // namespace lenfind
