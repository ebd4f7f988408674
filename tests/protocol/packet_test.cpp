// The bytes that go on the wire, read back from the other end of a socket pair.
#include "protocol/packet.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "net/socket.h"

namespace camvoro::protocol {

namespace {

// Sends one packet into one end of a fresh socket pair and returns every byte that comes out of
// the other end, so a test compares the exact wire image. The read begins only after send_packet
// has returned, so the packet must fit in the pair's buffer.
std::vector<uint8_t> sent_bytes(uint16_t command, const std::vector<uint8_t> &payload,
                                const char *magic = protocol::kMagicCommand) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // An empty payload goes out as nullptr with length 0 rather than as the data pointer of an
    // empty vector.
    EXPECT_TRUE(protocol::send_packet(magic, sv[0], command, static_cast<uint32_t>(payload.size()),
                                  payload.empty() ? nullptr : payload.data()));
    ::close(sv[0]);
    // The sending end is already closed, so read returns 0 once the packet is drained and the loop
    // ends.
    std::vector<uint8_t> out;
    uint8_t buf[512];
    long n;
    while ((n = ::read(sv[1], buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    ::close(sv[1]);
    return out;
}

TEST(Packet, CommandWithoutPayloadIsExactly23Bytes) {
    auto bytes = sent_bytes(protocol::MOIP_KEEPALIVE, {});
    // Four magic characters and 19 more bytes with nothing after them; the length fields at
    // offsets 15 and 19 are zero because no payload follows.
    const std::vector<uint8_t> expected = {'M', 'O', '_', 'O', 0xff, 0x00, 0, 0, 0, 0, 0, 0,
                                           0,   0,   0,   0,   0,    0,    0, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
}

TEST(Packet, VerifyRequestFieldsAreCutToTwelveCharactersAndPadded) {
    struct Case {
        const char *user;
        const char *password;
        std::vector<uint8_t> user_field;
        std::vector<uint8_t> password_field;
    };
    auto field = [](const char *s) {
        // Builds the expected 13-byte field: at most 12 characters and zeros after them, so the
        // last byte stays zero even for the 16-character name.
        std::vector<uint8_t> f(13, 0);
        for (size_t i = 0; s[i] && i < 12; ++i) f[i] = static_cast<uint8_t>(s[i]);
        return f;
    };
    const Case cases[] = {
        {"abcdefghijkl", "", field("abcdefghijkl"), std::vector<uint8_t>(13, 0)},
        {"abcdefghijklmnop", "secret", field("abcdefghijkl"), field("secret")},
        {"", "", std::vector<uint8_t>(13, 0), std::vector<uint8_t>(13, 0)},
    };
    for (const Case &c : cases) {
        uint8_t payload[protocol::kVerifyPayload];
        protocol::build_verify_payload(payload, c.user, c.password);
        auto bytes = sent_bytes(protocol::MOIP_VERIFY_REQ, {payload, payload + sizeof payload});
        // A 23-byte header plus two 13-byte fields, 26 bytes of payload.
        ASSERT_EQ(bytes.size(), 23u + 26u);
        EXPECT_EQ(bytes[4], 2);
        // Both four-byte fields, at offsets 15 and 19, carry the payload length of 26.
        EXPECT_EQ(protocol::get_u32(bytes.data() + 15), 26u);
        EXPECT_EQ(protocol::get_u32(bytes.data() + 19), 26u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 23, bytes.begin() + 36), c.user_field)
            << c.user;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 36, bytes.end()), c.password_field)
            << c.password;
    }
}

TEST(Packet, MaskedHeaderIsReadLikeAPlainOne) {
    uint8_t h[protocol::kHeaderSize];
    protocol::encode_header(h, protocol::kMagicMedia, protocol::MOIP_VIDEO_DATA, 1234);
    // Sets the byte after the command and fills the eight bytes after it; command and length must
    // still decode as they were encoded.
    h[6] = 1;
    for (int i = 7; i < 15; ++i) h[i] = static_cast<uint8_t>(0xa0 + i);
    auto d = protocol::decode_header(h);
    EXPECT_TRUE(protocol::has_magic(h, protocol::kMagicMedia));
    EXPECT_EQ(d.command, protocol::MOIP_VIDEO_DATA);
    EXPECT_EQ(d.length, 1234u);
}

TEST(Packet, MaskingIsItsOwnInverse) {
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> data(20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    auto copy = data;
    protocol::mask_payload(data.data(), data.size(), key);
    // Byte 9 is XORed with key byte 9 mod 8 = 1, so the eight-byte key repeats along the data.
    EXPECT_EQ(data[9], copy[9] ^ key[1]);
    protocol::mask_payload(data.data(), data.size(), key);
    EXPECT_EQ(data, copy);
}

TEST(Packet, SendToAClosedPeerFailsWithoutSignal) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ::close(sv[1]);
    // With the peer closed the write fails; if SIGPIPE kept its default action it would end the
    // test process instead of returning false.
    EXPECT_FALSE(protocol::send_packet(protocol::kMagicCommand, sv[0], protocol::MOIP_LOGIN_REQ, 0, nullptr));
    ::close(sv[0]);
}

}  // namespace

}  // namespace camvoro::protocol
