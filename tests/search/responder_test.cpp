// A searcher and the simulated cameras over loopback: what each program takes from real answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "search/collect.h"
#include "search/found_table.h"
#include "search/message.h"
#include "search/udp.h"
#include "search_responder.h"

namespace camvoro::search {

namespace {

using camsim::SearchFaults;
using camsim::SearchIdentity;
using camsim::SearchResponder;

// Kept in network byte order, the form both start() and sin_addr take.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// Each fake camera gets password "pw", which the settings cases below match or miss. The default
// name "hall" is what the fault cases expect to read back.
SearchIdentity identity(const std::string &id, const std::string &name = "hall") {
    SearchIdentity c;
    c.device_id = id;
    c.name = name;
    c.ip = *parse_address("192.168.0.20");
    c.mask = *parse_address("255.255.255.0");
    c.gateway = *parse_address("192.168.0.1");
    c.dns = *parse_address("192.168.0.1");
    c.sysver = {1, 2, 3, 4};
    c.appver = {5, 6, 7, 8};
    c.http_port = 8080;
    c.password = "pw";
    return c;
}

// The port is given in host order, as r.port() returns it, and converted here.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = kLoopback;
    return to;
}

// Sends one request to the responder and returns the first `count` datagrams that come back
// (fewer when five seconds pass first).
std::vector<std::vector<uint8_t>> datagrams(SearchResponder &r, const std::vector<uint8_t> &request,
                                            size_t count) {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A failed open or send is recorded, and the function returns whatever arrived. Each wait
    // allows up to 5000 ms, and a receive of zero or fewer bytes is not counted.
    SearchSocket s;
    EXPECT_TRUE(s.open(0, kLoopback));
    EXPECT_TRUE(s.send_to(request, loopback(r.port())));
    std::vector<std::vector<uint8_t>> got;
    while (got.size() < count && net::wait_readable(s.fd(), 5000) == 1) {
        uint8_t buf[2048];
        const long n = s.receive(buf, sizeof buf);
        if (n > 0) got.emplace_back(buf, buf + n);
    }
    return got;
}

// Datagrams that read_answer rejects under `rule` are dropped, so the result can hold fewer than
// `count` answers.
std::vector<Answer> ask(SearchResponder &r, const std::vector<uint8_t> &request, size_t count,
                        AnswerRule rule = AnswerRule::fields_present) {
    std::vector<Answer> out;
    for (const auto &d : datagrams(r, request, count))
        if (auto a = read_answer(d.data(), d.size(), rule)) out.push_back(*a);
    return out;
}

}  // namespace

// Uses the stricter client_exact_65 rule, which still accepts both answers. The second camera's
// empty name comes through as an empty string, and the responder counts exactly one search
// request.
TEST(SearchOverLoopback, EveryCameraAnswersWithItsFields) {
    SearchResponder r({identity("CAM000000001"), identity("CAM000000002", "")});
    ASSERT_TRUE(r.start(0, kLoopback));
    auto got = ask(r, search_request(), 2, AnswerRule::client_exact_65);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].camera.id, "CAM000000001");
    EXPECT_EQ(got[0].camera.name, "hall");
    EXPECT_EQ(dotted_address(got[0].camera.ip), "192.168.0.20");
    EXPECT_EQ(got[0].camera.port, 8080);
    EXPECT_EQ(dotted_quad(got[0].camera.appver), "5.6.7.8");
    EXPECT_EQ(got[1].camera.name, "");
    EXPECT_EQ(r.search_requests(), 1);
}

// lenfind_takes is checked against read_answer's default rule and client_takes against
// client_exact_65. Lengths of 64 and 66 pass only the default rule; 40 passes neither. With
// unterminated texts, reading runs on past each field, giving a 13-character ID and a 21-character
// name ("hall" followed by 17 more 'l').
TEST(SearchOverLoopback, FaultyAnswersAreTakenOrDroppedByEachProgramsRule) {
    struct Case {
        const char *what;
        SearchFaults faults;
        bool lenfind_takes;
        bool client_takes;
        std::string id, name;
    };
    auto faults = [](auto change) {
        SearchFaults f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"masked", faults([](SearchFaults &f) { f.masked = true; }), true, true, "CAM000000001",
         "hall"},
        {"64-byte answer", faults([](SearchFaults &f) { f.payload_length = 64; }), true, false,
         "CAM000000001", "hall"},
        {"66-byte answer", faults([](SearchFaults &f) { f.payload_length = 66; }), true, false,
         "CAM000000001", "hall"},
        {"40-byte answer", faults([](SearchFaults &f) { f.payload_length = 40; }), false, false, "",
         ""},
        {"unterminated texts", faults([](SearchFaults &f) { f.unterminated = true; }), true, true,
         "CAM0000000011", "hall" + std::string(17, 'l')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SearchResponder r({identity("CAM000000001", "hall")}, c.faults);
        ASSERT_TRUE(r.start(0, kLoopback));
        // Only one datagram is needed, because every case has one camera and no duplicates.
        const auto got = datagrams(r, search_request(), 1);
        ASSERT_EQ(got.size(), 1u);
        // The same bytes are read under both rules, so any difference comes from the rule alone.
        const auto lenfind = read_answer(got[0].data(), got[0].size());
        const auto client = read_answer(got[0].data(), got[0].size(), AnswerRule::client_exact_65);
        EXPECT_EQ(lenfind.has_value(), c.lenfind_takes);
        EXPECT_EQ(client.has_value(), c.client_takes);
        if (lenfind) {
            EXPECT_EQ(lenfind->camera.id, c.id);
            EXPECT_EQ(lenfind->camera.name, c.name);
            EXPECT_EQ(lenfind->camera.port, 8080);
        }
    }
}

// Three copies from each of two cameras give six datagrams. The FoundTable keeps one entry per ID,
// in first-arrival order, so the table holds 2.
TEST(SearchOverLoopback, DuplicateAnswersGiveOneEntry) {
    SearchFaults f;
    f.copies = 3;
    SearchResponder r({identity("CAM000000001"), identity("CAM000000002")}, f);
    ASSERT_TRUE(r.start(0, kLoopback));
    auto got = ask(r, search_request(), 6);
    ASSERT_EQ(got.size(), 6u);
    FoundTable t;
    for (const auto &a : got) t.add(a.camera);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.cameras()[0].id, "CAM000000001");
    EXPECT_EQ(t.cameras()[1].id, "CAM000000002");
}

// Each case checks both the camera's reply (result 0 or 1, or silence) and the camera state
// afterwards. A rejected request leaves the address and the 8080 port unchanged.
TEST(NetworkSettingsOverLoopback, TheCameraTakesRightAccountsOnly) {
    struct Case {
        const char *what;
        std::string id, user, password;
        const char *ip;
        std::optional<uint16_t> result;  // none: the camera stays silent
        const char *ip_after;
        uint16_t port_after;
    };
    const Case cases[] = {
        {"static settings", "CAM000000001", "admin", "pw", "10.0.0.5", 0, "10.0.0.5", 81},
        {"dhcp keeps the addresses", "CAM000000001", "admin", "pw", "0.0.0.0", 0, "192.168.0.20",
         81},
        {"wrong password", "CAM000000001", "admin", "nope", "10.0.0.5", 1, "192.168.0.20", 8080},
        {"wrong user", "CAM000000001", "guest", "pw", "10.0.0.5", 1, "192.168.0.20", 8080},
        {"another camera's ID", "CAM000000009", "admin", "pw", "10.0.0.5", std::nullopt,
         "192.168.0.20", 8080},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SearchResponder r({identity("CAM000000001")});
        ASSERT_TRUE(r.start(0, kLoopback));
        NetSettings s;
        s.device_id = c.id;
        s.user = c.user;
        s.password = c.password;
        s.ip = *parse_address(c.ip);
        if (s.ip) {
            s.mask = *parse_address("255.255.255.0");
            s.gateway = s.dns = *parse_address("10.0.0.1");
        }
        s.port = 81;
        // When an answer is expected it must be a single settings response that carries the
        // expected result code.
        if (c.result) {
            auto got = ask(r, setnet_request(s), 1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].command, MOIP_SETNET_RESP);
            EXPECT_EQ(got[0].result, *c.result);
        } else {
            // The request reaches the camera; no answer comes back. A search sent after it
            // answers first in the order the camera handles them.
            SearchSocket sock;
            // Both requests go out from one socket, so the first datagram back must answer the
            // search. settings_requests() showing one entry proves the settings request did arrive
            // and was not answered.
            ASSERT_TRUE(sock.open(0, kLoopback));
            ASSERT_TRUE(sock.send_to(setnet_request(s), loopback(r.port())));
            ASSERT_TRUE(sock.send_to(search_request(), loopback(r.port())));
            ASSERT_EQ(net::wait_readable(sock.fd(), 5000), 1);
            uint8_t buf[2048];
            const long n = sock.receive(buf, sizeof buf);
            ASSERT_GT(n, 0);
            const auto a = read_answer(buf, static_cast<size_t>(n));
            ASSERT_TRUE(a);
            EXPECT_EQ(a->command, MOIP_SEARCH_RESP);
            EXPECT_EQ(r.settings_requests().size(), 1u);
        }
        // Index 0 is the only camera. Its state shows whether the request changed anything.
        const auto now = r.cameras();
        EXPECT_EQ(dotted_address(now[0].ip), c.ip_after);
        EXPECT_EQ(now[0].http_port, c.port_after);
    }
}

}  // namespace camvoro::search
