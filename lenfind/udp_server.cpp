#include "udp_server.h"

#include <cerrno>

namespace lenfind {

bool UDPServer::init(uint16_t port, DataHandler on_data, ErrorHandler on_error) {
    on_data_ = std::move(on_data);
    on_error_ = std::move(on_error);
    if (!socket_.open(port)) return false;
    notifier_ = std::make_unique<QSocketNotifier>(socket_.fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { _readData(); });
    return true;
}

void UDPServer::stop() {
    notifier_.reset();
    socket_.close();
}

void UDPServer::set_paused(bool paused) {
    if (notifier_) notifier_->setEnabled(!paused);
}

void UDPServer::_readData() {
    // Everything that waits, so that one notification does not leave datagrams behind. Empty
    // datagrams and would-block results are not errors.
    for (int i = 0; i < 256; ++i) {
        sockaddr_in from{};
        const long n = socket_.receive(buffer_.data(), buffer_.size(), &from);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            if (errno == ECONNREFUSED) continue;  // an earlier unicast request was not taken
            if (on_error_) on_error_(errno);
            return;
        }
        if (n == 0) continue;
        if (on_data_) on_data_(buffer_.data(), static_cast<size_t>(n), from);
        if (!notifier_) return;  // stopped by the handler
    }
}

}  // namespace lenfind
