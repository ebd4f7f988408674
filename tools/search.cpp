// Finding cameras on the LAN and giving one new network settings, from a shell.
#include "search.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "search/collect.h"
#include "search/found_table.h"
#include "search/message.h"
#include "search/name_text.h"
#include "search/udp.h"

namespace camvoro::camctl {

namespace {

struct Target {
    std::optional<sockaddr_in> to;  // none: broadcast by every interface
    int seconds = 3;
};

// Takes --seconds and --to from argv[i]; false (with a message) on anything else.
bool parse_target_option(int argc, char **argv, int &i, Target &t, FILE *err) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
        // parse_port serves here as a ranged integer parser, limited to 1 to 3600 seconds.
        auto v = search::parse_port(argv[i + 1], 1, 3600);
        if (!v) {
            std::fprintf(err, "camctl: bad number of seconds '%s'\n", argv[i + 1]);
            return false;
        }
        t.seconds = *v;
        ++i;
        return true;
    }
    if (a == "--to" && i + 1 < argc) {
        t.to = search::parse_destination(argv[i + 1]);
        if (!t.to) {
            std::fprintf(err, "camctl: bad address '%s' (ADDRESS or ADDRESS:PORT)\n", argv[i + 1]);
            return false;
        }
        ++i;
        return true;
    }
    std::fprintf(err, "camctl: unknown or incomplete option '%s'\n", a.c_str());
    return false;
}

// The socket the request leaves by and the answers come back to: the search port for a
// broadcast; for a unicast request a free port, since the camera answers the asking port.
bool open_socket(search::SearchSocket &s, const Target &t, FILE *err) {
    // Port 0 for a unicast request lets the system pick a free port.
    const uint16_t port = t.to ? 0 : search::kSearchPort;
    if (s.open(port)) return true;
    std::fprintf(err, "camctl: cannot bind UDP port %u: %s%s\n", port, s.error_text().c_str(),
                 port ? " (another program holds the search port without sharing it)" : "");
    return false;
}

bool send_request(search::SearchSocket &s, const Target &t, const std::vector<uint8_t> &m,
                  FILE *err) {
    // A broadcast counts as sent when at least one interface sent it; ENETUNREACH gets its own
    // message.
    const bool sent = t.to ? s.send_to(m, *t.to) : s.send_broadcast(m) > 0;
    if (!sent)
        std::fprintf(
            err, "camctl: cannot send the request: %s\n",
            s.error() == ENETUNREACH ? "no interface can broadcast" : s.error_text().c_str());
    return sent;
}

}  // namespace

int search_command(int argc, char **argv, FILE *out, FILE *err) {
    Target t;
    // Each option is parsed as a pair; any bad one ends the command with status 2.
    for (int i = 2; i < argc; ++i)
        if (!parse_target_option(argc, argv, i, t, err)) return 2;
    search::SearchSocket socket;
    if (!open_socket(socket, t, err)) return 1;
    if (!send_request(socket, t, search::search_request(), err)) return 1;
    search::FoundTable found;
    const auto end = search::collect_answers(
        socket, std::chrono::seconds(t.seconds), search::AnswerRule::fields_present,
        [&](const search::Answer &a, const sockaddr_in &) {
            // Answers to other commands are ignored.
            if (a.command != search::MOIP_SEARCH_RESP) return;
            // Cameras already in the table are skipped, so each one is printed once.
            if (found.add(a.camera) != search::FoundTable::Added::added) return;
            const auto &c = a.camera;
            std::string name = search::decode_name(c.name);
            if (name.empty()) name = "Anonymous";
            // Line fields: ID, IP, mask, gateway, DNS, port, system version, application version,
            // name; the name comes last.
            std::fprintf(
                out, "camera %s %s %s %s %s %u %s %s %s\n", c.id.c_str(),
                search::dotted_address(c.ip).c_str(), search::dotted_address(c.mask).c_str(),
                search::dotted_address(c.gateway).c_str(), search::dotted_address(c.dns).c_str(),
                c.port, search::dotted_quad(c.sysver).c_str(),
                search::dotted_quad(c.appver).c_str(), name.c_str());
            std::fflush(out);
        });
    // Only a receive failure is an error; a timeout with no cameras found still returns 0.
    if (end == search::CollectEnd::receive_failed) {
        std::fprintf(err, "camctl: receiving failed: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

int setnet_command(int argc, char **argv, FILE *out, FILE *err) {
    auto usage = [&] {
        std::fprintf(err,
                     "usage: camctl setnet DEVICE-ID USER PASSWORD (--dhcp | IP MASK GATEWAY DNS) "
                     "PORT [--to ADDRESS[:PORT]] [--seconds S]\n");
        return 2;
    };
    // Seven arguments is the shortest valid form: setnet ID USER PASSWORD --dhcp PORT.
    if (argc < 7) return usage();
    search::NetSettings s;
    s.device_id = argv[2];
    if (s.device_id.empty() || s.device_id.size() > 12) {
        std::fprintf(err, "camctl: a device ID has 1 to 12 characters\n");
        return 2;
    }
    // User and password are cut to kAccountMax by cut_utf8 rather than rejected.
    s.user = search::cut_utf8(argv[3], search::kAccountMax);
    s.password = search::cut_utf8(argv[4], search::kAccountMax);
    int i = 5;
    // With --dhcp the four address fields keep their NetSettings defaults.
    if (std::string(argv[i]) == "--dhcp") {
        ++i;
    } else {
        // Four addresses plus the port need argv[i] through argv[i + 4].
        if (argc < i + 5) return usage();
        uint32_t *fields[] = {&s.ip, &s.mask, &s.gateway, &s.dns};
        for (uint32_t *field : fields) {
            auto a = search::parse_address(argv[i]);
            if (!a) {
                std::fprintf(err, "camctl: bad address '%s'\n", argv[i]);
                return 2;
            }
            *field = *a;
            ++i;
        }
    }
    if (i >= argc) return usage();
    auto port = search::parse_port(argv[i]);
    if (!port) {
        std::fprintf(err, "camctl: bad port '%s'\n", argv[i]);
        return 2;
    }
    s.port = *port;
    Target t;
    // The first ++i steps past the port to the optional flags.
    for (++i; i < argc; ++i)
        if (!parse_target_option(argc, argv, i, t, err)) return 2;

    search::SearchSocket socket;
    if (!open_socket(socket, t, err)) return 1;
    if (!send_request(socket, t, search::setnet_request(s), err)) return 1;
    std::optional<uint16_t> result;
    // Handed to collect_answers and cleared by the handler at the first setnet reply, so
    // collection can end before the timeout.
    std::atomic<bool> waiting{true};
    search::collect_answers(
        socket, std::chrono::seconds(t.seconds), search::AnswerRule::fields_present,
        [&](const search::Answer &a, const sockaddr_in &) {
            if (a.command != search::MOIP_SETNET_RESP) return;
            // If several replies arrive before collection stops, the last one is kept.
            result = a.result;
            waiting = false;
        },
        &waiting);
    if (!result) {
        std::fprintf(out, "setnet %s no answer\n", s.device_id.c_str());
        return 1;
    }
    std::fprintf(out, "setnet %s result %u%s\n", s.device_id.c_str(), *result,
                 *result == 0 ? "" : " Incorrect user or password !");
    // A nonzero result is printed with the login message and gives exit status 1.
    return *result == 0 ? 0 : 1;
}

}  // namespace camvoro::camctl
