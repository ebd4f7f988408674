// The search datagrams byte for byte, and which answers each program takes.
#include "search/message.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "search/found_table.h"
#include "search/name_text.h"

namespace camvoro::search {

namespace {

using Bytes = std::vector<uint8_t>;

// Dereferences the parsed value without a check, so this only serves the well-formed addresses
// used in this file.
uint32_t addr(const char *dotted) {
    return *parse_address(dotted);
}

// A camera's search answer as it goes on the wire: a payload of payload_size bytes (the 65-byte
// layout, cut or padded) behind a header whose length fields say length_field.
struct AnswerSpec {
    // Up to 13 bytes are copied, so a 13-character id fills the field without a NUL.
    std::string id = "00E0AB123456";
    std::string name = "hall";
    const char *ip = "192.168.0.20";
    uint16_t port = 8080;
    // The built payload is resized to this, cut or padded with 0xEE.
    size_t payload_size = 65;
    long length_field = -1;  // -1: the payload size
    // When set, the header carries a key and the payload is masked with mask_payload.
    bool masked = false;
    uint16_t command = MOIP_SEARCH_RESP;
    const char *magic = "MO_I";
};

// The payload has id at 0, name at 13, four addresses at 34, version bytes at 54, the port at 62
// and 63, and byte 64 left zero. The 23-byte header puts the magic at 0, the command's low byte at
// 4, and the length little-endian at 15 and again at 19.
Bytes answer_bytes(const AnswerSpec &s) {
    Bytes payload(65, 0);
    std::memcpy(payload.data(), s.id.data(), std::min<size_t>(s.id.size(), 13));
    std::memcpy(payload.data() + 13, s.name.data(), std::min<size_t>(s.name.size(), 21));
    // Order: the camera's address, mask, gateway and dns.
    const uint32_t a[4] = {addr(s.ip), addr("255.255.255.0"), addr("192.168.0.1"), addr("8.8.4.4")};
    // Copies the values as held in memory, so the byte order is that of parse_address's results.
    std::memcpy(payload.data() + 34, a, 16);
    const uint8_t versions[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(payload.data() + 54, versions, 8);
    // High byte first: 8080 is 0x1F90, so the bytes are 0x1F and 0x90.
    payload[62] = static_cast<uint8_t>(s.port >> 8);
    payload[63] = static_cast<uint8_t>(s.port);
    // With size 63 the port's low byte is cut off; with size 70, five 0xEE bytes follow byte 64.
    payload.resize(s.payload_size, 0xEE);
    Bytes out(23, 0);
    std::memcpy(out.data(), s.magic, 4);
    out[4] = static_cast<uint8_t>(s.command);
    // For the default -1 the length is the real payload size; any other value lets a test make the
    // header disagree with the datagram.
    const uint32_t length = s.length_field < 0 ? static_cast<uint32_t>(payload.size())
                                               : static_cast<uint32_t>(s.length_field);
    // A length of 65 writes 65, 0, 0, 0 at bytes 15 to 18 and again at 19 to 22.
    for (int i = 0; i < 4; ++i) out[15 + i] = out[19 + i] = static_cast<uint8_t>(length >> (8 * i));
    if (s.masked) {
        const uint8_t key[8] = {0x5A, 0x01, 0xFF, 0x80, 0x33, 0x00, 0x9C, 0x47};
        // Byte 6 set to 1 marks a masked answer, and the eight key bytes follow at 7 to 14.
        out[6] = 1;
        std::memcpy(out.data() + 7, key, 8);
        // Only the payload is masked; the header stays readable.
        mask_payload(payload.data(), payload.size(), key);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace

// The length fields at 15 and 19 both say 4, the four bytes after the 23-byte header, the last of
// which is 1.
TEST(SearchRequest, IsThe27BytesEveryCameraKnows) {
    const Bytes expected = {'M', 'O', '_', 'I', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0,   4,   0,   0,   0, 4, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(search_request(), expected);
}

TEST(SetNetRequest, Is84BytesWithAddressesAndPortInNetworkOrder) {
    struct Case {
        const char *what;
        NetSettings settings;
        Bytes addresses;  // the 16 address bytes
        Bytes port;
    };
    // Fields in order: id, user, password, ip, mask, gateway, dns and port.
    NetSettings fixed{"00E0AB123456",          "admin",          "secret",         addr("10.0.0.5"),
                      addr("255.255.255.252"), addr("10.0.0.6"), addr("10.0.0.1"), 8080};
    NetSettings dhcp = fixed;
    // Zero addresses in the dhcp case; only the port still has a value.
    dhcp.ip = dhcp.mask = dhcp.gateway = dhcp.dns = 0;
    dhcp.port = 80;
    const Case cases[] = {
        {"static",
         fixed,
         {10, 0, 0, 5, 255, 255, 255, 252, 10, 0, 0, 6, 10, 0, 0, 1},
         {0x1F, 0x90}},
        {"dhcp sends zeros and still the port", dhcp, Bytes(16, 0), {0x00, 0x50}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes m = setnet_request(c.settings);
        // 23 header bytes, 4 more like the request's, three 13-byte text fields, 16 address bytes
        // and 2 port bytes make 84.
        ASSERT_EQ(m.size(), 84u);
        // Command 2 and length 61, that is 84 minus the 23-byte header.
        const Bytes head = {'M', 'O', '_', 'I', 2, 0,  0, 0, 0, 0, 0, 0, 0, 0,
                            0,   61,  0,   0,   0, 61, 0, 0, 0, 0, 0, 0, 1};
        EXPECT_EQ(Bytes(m.begin(), m.begin() + 27), head);
        // Each text field is 13 bytes, zero-padded after the text.
        Bytes id(13, 0), user(13, 0), pwd(13, 0);
        std::memcpy(id.data(), "00E0AB123456", 12);
        std::memcpy(user.data(), "admin", 5);
        std::memcpy(pwd.data(), "secret", 6);
        EXPECT_EQ(Bytes(m.begin() + 27, m.begin() + 40), id);
        EXPECT_EQ(Bytes(m.begin() + 40, m.begin() + 53), user);
        EXPECT_EQ(Bytes(m.begin() + 53, m.begin() + 66), pwd);
        EXPECT_EQ(Bytes(m.begin() + 66, m.begin() + 82), c.addresses);
        // Port high byte first: 8080 is 0x1F 0x90, 80 is 0x00 0x50.
        EXPECT_EQ(Bytes(m.begin() + 82, m.end()), c.port);
    }
}

// The user field spans bytes 40 to 52; at most 12 bytes of text are kept, and a multi-byte UTF-8
// letter is never split. So "administrator", 13 bytes, is sent as "administrato".
TEST(SetNetRequest, AccountIsCutAtTwelveBytesOnACharacterBoundary) {
    struct Case {
        std::string typed;
        std::string sent;
    };
    const Case cases[] = {
        {"administrator",
         "administrat"
         "o"},
        {"abcdefghij\xC3\xA9", "abcdefghij\xC3\xA9"},  // 12 bytes: fits whole
        {"abcdefghijk\xC3\xA9", "abcdefghijk"},        // the 2-byte letter would be split
        {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD",
         "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD"},  // four of five 3-byte letters
    };
    for (const auto &c : cases) {
        NetSettings s;
        s.user = c.typed;
        const Bytes m = setnet_request(s);
        // Reads up to the first NUL, which the check on m[52] guarantees is inside the field.
        const std::string user(reinterpret_cast<const char *>(m.data() + 40));
        EXPECT_EQ(user, c.sent) << c.typed;
        EXPECT_EQ(m[52], 0);  // the field always ends in a NUL
    }
}

// The default rule accepts 64 and 66 payload bytes when the length field agrees, but not 63, where
// the port is cut. client_exact_65 accepts only 65. Under both rules, a length that disagrees with
// the datagram, a wrong magic or a request command is refused.
TEST(ReadAnswer, SizeMagicAndLengthDecideForBothPrograms) {
    struct Case {
        const char *what;
        AnswerSpec spec;
        bool lenfind_takes;
        bool client_takes;
    };
    AnswerSpec ok;
    // Copies the valid answer and applies one change, so each case differs from it in a single
    // field.
    auto with = [&](auto change) {
        AnswerSpec s = ok;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"65-byte answer", ok, true, true},
        {"64 bytes: the unused last byte missing", with([](AnswerSpec &s) { s.payload_size = 64; }),
         true, false},
        {"66 bytes", with([](AnswerSpec &s) { s.payload_size = 66; }), true, false},
        {"63 bytes: the port cut", with([](AnswerSpec &s) { s.payload_size = 63; }), false, false},
        {"length says 65, datagram longer",
         with([](AnswerSpec &s) { s.payload_size = 70, s.length_field = 65; }), false, false},
        {"length says 65, datagram shorter",
         with([](AnswerSpec &s) { s.payload_size = 60, s.length_field = 65; }), false, false},
        {"length field past any datagram", with([](AnswerSpec &s) { s.length_field = 0xFFFFFFFF; }),
         false, false},
        {"wrong magic", with([](AnswerSpec &s) { s.magic = "MO_O"; }), false, false},
        {"our own search request", with([](AnswerSpec &s) { s.command = MOIP_SEARCH_REQ; }), false,
         false},
        {"our own settings request", with([](AnswerSpec &s) { s.command = MOIP_SETNET_REQ; }),
         false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes d = answer_bytes(c.spec);
        EXPECT_EQ(read_answer(d.data(), d.size()).has_value(), c.lenfind_takes);
        EXPECT_EQ(read_answer(d.data(), d.size(), AnswerRule::client_exact_65).has_value(),
                  c.client_takes);
    }
    // The program's own search request is not an answer; neither is a datagram shorter than the
    // 23-byte header, nor a null buffer.
    const Bytes request = search_request();
    EXPECT_FALSE(read_answer(request.data(), request.size()));
    EXPECT_FALSE(read_answer(request.data(), 22));
    EXPECT_FALSE(read_answer(nullptr, 0));
}

// Masking must be undone before the fields are read, so both runs decode the same values.
TEST(ReadAnswer, FieldsOfPlainAndMaskedAnswersAreTheSame) {
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "plain");
        AnswerSpec spec;
        spec.masked = masked;
        const Bytes d = answer_bytes(spec);
        const auto a = read_answer(d.data(), d.size(), AnswerRule::client_exact_65);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->command, MOIP_SEARCH_RESP);
        EXPECT_EQ(a->camera.id, "00E0AB123456");
        EXPECT_EQ(a->camera.name, "hall");
        EXPECT_EQ(dotted_address(a->camera.ip), "192.168.0.20");
        EXPECT_EQ(dotted_address(a->camera.mask), "255.255.255.0");
        EXPECT_EQ(dotted_address(a->camera.gateway), "192.168.0.1");
        EXPECT_EQ(dotted_address(a->camera.dns), "8.8.4.4");
        // System version from bytes 54 to 57, app version from 58 to 61.
        EXPECT_EQ(dotted_quad(a->camera.sysver), "1.2.3.4");
        EXPECT_EQ(dotted_quad(a->camera.appver), "5.6.7.8");
        EXPECT_EQ(a->camera.port, 8080);
    }
}

// id and name fill their whole fields with no NUL; the reader stops at each field's end and does
// not run into the next.
TEST(ReadAnswer, TextFieldsWithoutTerminatorStayInsideTheirBounds) {
    AnswerSpec spec;
    spec.id = std::string(13, 'I');
    spec.name = std::string(21, 'N');
    const Bytes d = answer_bytes(spec);
    const auto a = read_answer(d.data(), d.size());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->camera.id, std::string(13, 'I'));
    EXPECT_EQ(a->camera.name, std::string(21, 'N'));
}

// A settings answer has command 3, length 2, and the result as two little-endian bytes: 0x0102 is
// sent as 0x02, 0x01.
TEST(ReadAnswer, SettingsResultIsRead) {
    for (int value : {0, 1, 0x0102}) {
        const auto result = static_cast<uint16_t>(value);
        Bytes d = {'M', 'O', '_', 'I', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
        d.push_back(static_cast<uint8_t>(result));
        d.push_back(static_cast<uint8_t>(result >> 8));
        const auto a = read_answer(d.data(), d.size());
        ASSERT_TRUE(a);
        EXPECT_EQ(a->command, MOIP_SETNET_RESP);
        EXPECT_EQ(a->result, result);
        // One byte short, the datagram no longer matches the length of 2.
        EXPECT_FALSE(read_answer(d.data(), d.size() - 1));  // size no longer matches
    }
    // Length 1 and a single result byte: too short for a result, so it is refused.
    const Bytes one_byte = {'M', 'O', '_', 'I', 3, 0, 0, 0, 0, 0, 0, 0,
                            0,   0,   0,   1,   0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(read_answer(one_byte.data(), one_byte.size()));
}

// Cameras are known by id. Adding an equal entry is unchanged, a changed one replaces the old
// entry in place, a new id is added, and a full table refuses only new ids.
TEST(FoundTable, DuplicatesReplaceInPlaceAndAFloodStopsAtTheCap) {
    auto camera = [](std::string id) {
        FoundCamera c;
        c.id = std::move(id);
        return c;
    };
    FoundTable t;
    FoundCamera a = camera("A"), b = camera("B");
    EXPECT_EQ(t.add(a), FoundTable::Added::added);
    EXPECT_EQ(t.add(b), FoundTable::Added::added);
    EXPECT_EQ(t.add(a), FoundTable::Added::unchanged);
    a.port = 81;
    EXPECT_EQ(t.add(a), FoundTable::Added::replaced);
    ASSERT_EQ(t.size(), 2u);
    // A after B in arrival, yet its replaced copy keeps the first place.
    EXPECT_EQ(t.cameras()[0].port, 81);  // still first: arrival order is kept

    // 300 new ids on top of two push the table to its limit.
    for (int i = 0; i < 300; ++i) t.add(camera("flood" + std::to_string(i)));
    EXPECT_EQ(t.size(), FoundTable::kCapacity);
    EXPECT_EQ(t.add(camera("late")), FoundTable::Added::full);
    // Known ids are still matched at the cap, so the flood cannot block updates.
    EXPECT_EQ(t.add(a), FoundTable::Added::unchanged);  // known cameras still update
    EXPECT_TRUE(t.remove("A"));
    // Removing an entry frees a place for a new id.
    EXPECT_EQ(t.add(camera("late")), FoundTable::Added::added);
}

// An address needs exactly four parts of 0 to 255 with nothing around them. A port must be 1 to
// 65535 in digits only; overflowing input is refused too.
TEST(TextInput, AddressesAndPortsAreParsedStrictly) {
    EXPECT_TRUE(parse_address("10.0.0.1"));
    for (const char *bad : {"10.1", "10.0.0.256", "10.0.0.1 ", "", "camera", "1.2.3.4.5"})
        EXPECT_FALSE(parse_address(bad)) << bad;
    EXPECT_EQ(parse_port("80"), 80);
    EXPECT_EQ(parse_port("65535"), 65535);
    for (const char *bad : {"65616", "0", "-1", "80x", "", "99999999999999999999"})
        EXPECT_FALSE(parse_port(bad)) << bad;
}

// Valid UTF-8 is kept as it is, and anything else is read as GBK. A GBK lead byte cut off at the
// end becomes the replacement character U+FFFD, EF BF BD in UTF-8.
TEST(NameText, Utf8IsKeptOtherBytesAreReadAsGbk) {
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"Front door", "Front door"},
        {"\xE5\x89\x8D\xE9\x97\xA8", "\xE5\x89\x8D\xE9\x97\xA8"},  // already UTF-8
        {"\xC7\xB0\xC3\xC5", "\xE5\x89\x8D\xE9\x97\xA8"},          // the same two letters in GBK
        {"cam\xC7", "cam\xEF\xBF\xBD"},  // a GBK letter cut by the field's end
    };
    // is_utf8 rejects overlong forms, surrogates and sequences cut short.
    for (const auto &c : cases) EXPECT_EQ(decode_name(c.bytes), c.utf8);
    EXPECT_FALSE(is_utf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(is_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(is_utf8("ab\xE5\x89"));    // cut short
}

}  // namespace camvoro::search
