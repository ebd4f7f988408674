// The "MO_I" search datagrams: the search request, the network-settings request and the one
// reader of the cameras' answers that both programs use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvoro::search {

constexpr char MOIP_INIT_FLAG[] = "MO_I";
constexpr char MOIP_INIT_IP[] = "255.255.255.255";
constexpr uint16_t kSearchPort = 10000;
constexpr size_t kHeaderSize = 23;

constexpr uint16_t MOIP_SEARCH_REQ = 0;
constexpr uint16_t MOIP_SEARCH_RESP = 1;
constexpr uint16_t MOIP_SETNET_REQ = 2;
constexpr uint16_t MOIP_SETNET_RESP = 3;

constexpr size_t kIdField = 13;
constexpr size_t kNameField = 21;
constexpr size_t kAccountField = 13;         // user name and password of a network-settings request
constexpr size_t kAccountMax = 12;           // bytes of an account text that fit with the NUL
constexpr size_t kSearchAnswerPayload = 65;  // what a camera sends
constexpr size_t kSearchAnswerMinimum = 64;  // what the reader needs (the last byte is unused)
constexpr size_t kSetNetPayload = 61;

// Builds one message (header, payload, both length fields). Payloads always leave unmasked.
class CSend {
  public:
    bool Init(uint16_t command, const char *magic);
    bool AddNext(const void *bytes, size_t count);
    bool AddNext(uint8_t v) { return AddNext(&v, 1); }
    bool AddNext(uint16_t v);  // little-endian
    bool AddNext(uint32_t v);  // little-endian
    // Sets the first length field from the second; called last, before sending.
    void EncodeCommand();
    // One datagram of the whole message; 0 when every byte was accepted, -2 otherwise.
    int Send_u(int socket, const char *dotted_address, uint16_t port) const;

    const std::vector<uint8_t> &bytes() const { return buffer_; }

  private:
    std::vector<uint8_t> buffer_;
};

// Reads one received datagram (not copied; it must outlive the reader).
class CRecv_u {
  public:
    void Recv(const uint8_t *datagram, size_t size);
    // Takes the datagram only when it is at least a header, starts with the magic and its size
    // is 23 + its length field. A masked payload is unmasked into the reader's own copy, once.
    bool CheckCommand(uint16_t &command, const char *magic);
    // Copies the next count bytes and advances; fails, copying nothing, past the end.
    bool GetNext(void *destination, size_t count);
    bool GetNext(uint16_t &v);  // little-endian
    uint32_t length_field() const { return length_; }

  private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    bool accepted_ = false;
    uint32_t length_ = 0;
    std::vector<uint8_t> unmasked_;
    const uint8_t *payload_ = nullptr;
    size_t position_ = 0;
};

// XORs payload byte i with key[i % 8]; the same call restores it.
void mask_payload(uint8_t *data, size_t size, const uint8_t key[8]);

// The 27-byte search request.
std::vector<uint8_t> search_request();

// Addresses are in network order (as in in_addr::s_addr); the port in host order.
struct NetSettings {
    std::string device_id;
    std::string user;      // cut to 12 bytes on a UTF-8 character boundary when built
    std::string password;  // the same
    uint32_t ip = 0;       // all four zero: take the settings from a DHCP server
    uint32_t mask = 0;
    uint32_t gateway = 0;
    uint32_t dns = 0;
    uint16_t port = 80;
};

// The 84-byte network-settings request.
std::vector<uint8_t> setnet_request(const NetSettings &settings);

// One camera as its search answer describes it. Addresses in network order, the port in host
// order; texts as the camera sent them (the name undecoded), each cut at its field's bound.
struct FoundCamera {
    std::string id;
    std::string name;
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    uint32_t dns = 0;
    std::array<uint8_t, 4> sysver{};
    std::array<uint8_t, 4> appver{};
    uint16_t port = 0;

    bool operator==(const FoundCamera &) const = default;
};

struct Answer {
    uint16_t command = 0;  // MOIP_SEARCH_RESP or MOIP_SETNET_RESP
    FoundCamera camera;    // for MOIP_SEARCH_RESP
    uint16_t result = 0;   // for MOIP_SETNET_RESP: 0 accepted, other values refused
};

// Which search answers a program takes: Lenfind reads any answer long enough for its fields; the
// client takes a search answer only when its length field is exactly 65.
enum class AnswerRule { fields_present, client_exact_65 };

// Reads a network-settings request (the camera's side).
std::optional<NetSettings> read_setnet_request(const uint8_t *datagram, size_t size);

// Reads a camera's answer. Anything that is not a well-formed search or network-settings answer
// (our own requests included) gives nothing.
std::optional<Answer> read_answer(const uint8_t *datagram, size_t size,
                                  AnswerRule rule = AnswerRule::fields_present);

// "a.b.c.d" of four bytes in order.
std::string dotted_quad(const std::array<uint8_t, 4> &bytes);
// Dotted form of an address in network order.
std::string dotted_address(uint32_t network_order);
// Strict dotted-quad parse (inet_pton): "10.1" and names are refused.
std::optional<uint32_t> parse_address(std::string_view text);
// A port given as text, checked whole before it is narrowed (65616 is refused, not taken as 80).
std::optional<uint16_t> parse_port(std::string_view text, long minimum = 1, long maximum = 65535);

// At most max_bytes of text, cut before a UTF-8 character that would not fit whole.
std::string cut_utf8(std::string_view text, size_t max_bytes);

}  // namespace camvoro::search
