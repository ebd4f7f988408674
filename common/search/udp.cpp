/*
 * Enumerates usable IPv4 interfaces and wraps one UDP socket for the search: open binds it,
 * send_broadcast sends a copy of a request out of each broadcast-capable interface by pinning
 * interface and source address with IP_PKTINFO, send_to reaches one address, and receive reads
 * single datagrams. Opening and sending record errno in error_ so callers can report why they
 * failed. parse_destination and same_subnet help callers pick and check addresses against the
 * listed interfaces.
 */
#include "udp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "message.h"

namespace camvoro::search {

std::vector<Interface> list_interfaces() {
    std::vector<Interface> out;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs *a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr) continue;
        if (a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        Interface i;
        i.name = a->ifa_name ? a->ifa_name : "";
        // if_nametoindex gives 0 when the name cannot be looked up; send_broadcast skips such
        // entries.
        i.index = ::if_nametoindex(i.name.c_str());
        i.address = reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr;
        i.mask = reinterpret_cast<const sockaddr_in *>(a->ifa_netmask)->sin_addr.s_addr;
        i.broadcast = (a->ifa_flags & IFF_BROADCAST) != 0;
        out.push_back(i);
    }
    ::freeifaddrs(list);
    return out;
}

bool same_subnet(const std::vector<Interface> &interfaces, uint32_t address, uint32_t mask) {
    for (const auto &i : interfaces)
        if (i.mask == mask && (i.address & mask) == (address & mask)) return true;
    return false;
}

std::optional<sockaddr_in> parse_destination(const std::string &text) {
    std::string host = text;
    uint16_t port = kSearchPort;
    // Splits at the first colon; the host part must then be a strict dotted quad, so names are
    // refused.
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        auto p = parse_port(std::string_view(text).substr(colon + 1));
        if (!p) return std::nullopt;
        port = *p;
    }
    auto address = parse_address(host);
    if (!address) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = *address;
    return to;
}

bool SearchSocket::open(uint16_t port, uint32_t address) {
    socket_ = net::Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_.valid()) {
        error_ = errno;
        return false;
    }
    int one = 1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = address;
    if (::setsockopt(socket_.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::setsockopt(socket_.fd(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
        ::bind(socket_.fd(), reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        error_ = errno;
        socket_.close();
        return false;
    }
    error_ = 0;
    return true;
}

uint16_t SearchSocket::port() const {
    return socket_.valid() ? net::local_port(socket_.fd()) : 0;
}

std::string SearchSocket::error_text() const {
    return error_ == 0 ? std::string() : std::string(std::strerror(error_));
}

int SearchSocket::send_broadcast(const std::vector<uint8_t> &message, uint16_t port) {
    // Interfaces are listed afresh on every call, so addresses changed since the last search are
    // used.
    return send_broadcast(message, list_interfaces(), port);
}

int SearchSocket::send_broadcast(const std::vector<uint8_t> &message,
                                 const std::vector<Interface> &by, uint16_t port) {
    if (!socket_.valid()) {
        error_ = EBADF;
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    int sent = 0;
    int last_error = ENETUNREACH;
    std::set<unsigned> done;
    for (const auto &i : by) {
        // An interface with several IPv4 addresses appears once per address in the list; the index
        // set makes it send one copy, from the first address listed.
        if (!i.broadcast || i.index == 0 || !done.insert(i.index).second) continue;
        iovec iov{const_cast<uint8_t *>(message.data()), message.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg{};
        msg.msg_name = &to;
        msg.msg_namelen = sizeof to;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(i.index);
        // ipi_ifindex picks the outgoing interface and ipi_spec_dst the source address.
        info.ipi_spec_dst.s_addr = i.address;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        const ssize_t n = ::sendmsg(socket_.fd(), &msg, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(message.size()))
            ++sent;
        else
            last_error = errno;
    }
    // Any success clears the error; only when every copy failed does the last errno, or
    // ENETUNREACH when none was tried, remain.
    error_ = sent > 0 ? 0 : last_error;
    return sent;
}

bool SearchSocket::send_to(const std::vector<uint8_t> &message, const sockaddr_in &to) {
    const ssize_t n = ::sendto(socket_.fd(), message.data(), message.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr *>(&to), sizeof to);
    if (n == static_cast<ssize_t>(message.size())) {
        error_ = 0;
        return true;
    }
    // A send that wrote fewer bytes than asked records EMSGSIZE, since errno says nothing there.
    error_ = n < 0 ? errno : EMSGSIZE;
    return false;
}

long SearchSocket::receive(uint8_t *buf, size_t size, sockaddr_in *from) {
    sockaddr_in sender{};
    socklen_t len = sizeof sender;
    for (;;) {
        const ssize_t n =
            ::recvfrom(socket_.fd(), buf, size, 0, reinterpret_cast<sockaddr *>(&sender), &len);
        // A signal that interrupts the call is retried instead of being reported as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0 && from) *from = sender;
        return static_cast<long>(n);
    }
}

}  // namespace camvoro::search
