/*
 * Builds and parses the MO_I datagrams: a 23-byte header (magic, little-endian command, mask flag,
 * 8-byte mask key, then the payload length twice) followed by the payload. CSend grows the payload
 * field by field and keeps the second length current, and EncodeCommand copies it into the first
 * before the bytes go out. CRecv_u checks a datagram against its first length, unmasks the payload
 * if flagged and hands out fields in order through GetNext. The request builders and answer
 * readers sit on these two classes.
 */
#include "message.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace camvoro::search {

namespace {

// Header offsets: the command sits at 4 and 5, the eight key bytes fill 7 to 14, and each length
// field is four little-endian bytes.
constexpr size_t kLengthAt = 15;
constexpr size_t kLengthCopyAt = 19;
constexpr size_t kMaskFlagAt = 6;
constexpr size_t kMaskKeyAt = 7;

uint32_t get_u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The request marker every request payload starts with: the bytes 00 00 00 01.
constexpr uint32_t kRequestMarker = 0x01000000;

// Text of a fixed field: up to its first NUL, never past the field.
std::string bounded_text(const uint8_t *field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char *>(field), n);
}

// The field is zero-filled and at most field - 1 text bytes are copied, so its last byte always
// stays NUL; a 20-byte text in a 13-byte field keeps its first 12.
void add_text_field(CSend &send, const std::string &text, size_t field) {
    std::vector<uint8_t> bytes(field, 0);
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), field - 1));
    send.AddNext(bytes.data(), bytes.size());
}

}  // namespace

bool CSend::Init(uint16_t command, const char *magic) {
    buffer_.assign(kHeaderSize, 0);
    std::memcpy(buffer_.data(), magic, 4);
    buffer_[4] = static_cast<uint8_t>(command);
    buffer_[5] = static_cast<uint8_t>(command >> 8);
    return true;
}

// Rewrites the second length field after each append, so it always equals the payload size; Init
// must run first or the append is refused.
bool CSend::AddNext(const void *bytes, size_t count) {
    if (count == 0) return true;
    if (bytes == nullptr || buffer_.size() < kHeaderSize) return false;
    const auto *p = static_cast<const uint8_t *>(bytes);
    buffer_.insert(buffer_.end(), p, p + count);
    put_u32(buffer_.data() + kLengthCopyAt, static_cast<uint32_t>(buffer_.size() - kHeaderSize));
    return true;
}

bool CSend::AddNext(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return AddNext(b, 2);
}

bool CSend::AddNext(uint32_t v) {
    uint8_t b[4];
    put_u32(b, v);
    return AddNext(b, 4);
}

void CSend::EncodeCommand() {
    if (buffer_.size() < kHeaderSize) return;
    std::memcpy(buffer_.data() + kLengthAt, buffer_.data() + kLengthCopyAt, 4);
}

int CSend::Send_u(int socket, const char *dotted_address, uint16_t port) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, dotted_address, &to.sin_addr) != 1) return -2;
    const ssize_t n = ::sendto(socket, buffer_.data(), buffer_.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr *>(&to), sizeof to);
    return n == static_cast<ssize_t>(buffer_.size()) ? 0 : -2;
}

void CRecv_u::Recv(const uint8_t *datagram, size_t size) {
    data_ = datagram;
    size_ = datagram ? size : 0;
    accepted_ = false;
    payload_ = nullptr;
    position_ = 0;
    unmasked_.clear();
}

bool CRecv_u::CheckCommand(uint16_t &command, const char *magic) {
    accepted_ = false;
    // The payload size must match the first length exactly: a 27-byte datagram passes only with
    // length 4, so trailing or missing bytes reject it.
    if (data_ == nullptr || size_ < kHeaderSize || std::memcmp(data_, magic, 4) != 0) return false;
    length_ = get_u32(data_ + kLengthAt);
    if (static_cast<uint64_t>(length_) + kHeaderSize != size_) return false;
    command = static_cast<uint16_t>(data_[4] | (data_[5] << 8));
    payload_ = data_ + kHeaderSize;
    // Only a flag of exactly 1 means masked; the received datagram stays untouched because the
    // unmasked copy lives in unmasked_.
    if (data_[kMaskFlagAt] == 1) {
        unmasked_.assign(payload_, payload_ + length_);
        mask_payload(unmasked_.data(), unmasked_.size(), data_ + kMaskKeyAt);
        payload_ = unmasked_.data();
    }
    position_ = 0;
    accepted_ = true;
    return true;
}

bool CRecv_u::GetNext(void *destination, size_t count) {
    // position_ never passes length_, so the subtraction cannot wrap; a failed call leaves
    // position_ where it was.
    if (!accepted_ || count > length_ - position_) return false;
    if (count > 0) std::memcpy(destination, payload_ + position_, count);
    position_ += count;
    return true;
}

bool CRecv_u::GetNext(uint16_t &v) {
    uint8_t b[2];
    if (!GetNext(b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

void mask_payload(uint8_t *data, size_t size, const uint8_t key[8]) {
    for (size_t i = 0; i < size; ++i) data[i] ^= key[i % 8];
}

// 23 header bytes plus the 4-byte marker give 27; EncodeCommand runs last so both length fields
// read 4.
std::vector<uint8_t> search_request() {
    CSend send;
    send.Init(MOIP_SEARCH_REQ, MOIP_INIT_FLAG);
    send.AddNext(kRequestMarker);
    send.EncodeCommand();
    return send.bytes();
}

std::vector<uint8_t> setnet_request(const NetSettings &s) {
    CSend send;
    send.Init(MOIP_SETNET_REQ, MOIP_INIT_FLAG);
    send.AddNext(kRequestMarker);
    add_text_field(send, s.device_id, kIdField);
    add_text_field(send, cut_utf8(s.user, kAccountMax), kAccountField);
    add_text_field(send, cut_utf8(s.password, kAccountMax), kAccountField);
    // Addresses are appended as their raw in-memory bytes, so network order goes out as is; the
    // port is turned to network order first, which the readers undo with port[0] << 8.
    for (uint32_t address : {s.ip, s.mask, s.gateway, s.dns}) send.AddNext(&address, 4);
    const uint16_t port = htons(s.port);
    send.AddNext(&port, 2);
    send.EncodeCommand();
    return send.bytes();
}

std::optional<NetSettings> read_setnet_request(const uint8_t *datagram, size_t size) {
    CRecv_u reader;
    reader.Recv(datagram, size);
    uint16_t command = 0;
    if (!reader.CheckCommand(command, MOIP_INIT_FLAG) || command != MOIP_SETNET_REQ)
        return std::nullopt;
    // Payload read in order: marker, ID, user, password, four addresses, port, 61 bytes in all;
    // the marker's value is not checked.
    uint8_t marker[4], id[kIdField], user[kAccountField], password[kAccountField], port[2];
    NetSettings s;
    if (!reader.GetNext(marker, 4) || !reader.GetNext(id, sizeof id) ||
        !reader.GetNext(user, sizeof user) || !reader.GetNext(password, sizeof password) ||
        !reader.GetNext(&s.ip, 4) || !reader.GetNext(&s.mask, 4) ||
        !reader.GetNext(&s.gateway, 4) || !reader.GetNext(&s.dns, 4) || !reader.GetNext(port, 2))
        return std::nullopt;
    s.device_id = bounded_text(id, sizeof id);
    s.user = bounded_text(user, sizeof user);
    s.password = bounded_text(password, sizeof password);
    s.port = static_cast<uint16_t>((port[0] << 8) | port[1]);
    return s;
}

std::optional<Answer> read_answer(const uint8_t *datagram, size_t size, AnswerRule rule) {
    CRecv_u reader;
    reader.Recv(datagram, size);
    Answer answer;
    if (!reader.CheckCommand(answer.command, MOIP_INIT_FLAG)) return std::nullopt;
    // A network-settings answer carries only its 2-byte little-endian result; further payload
    // bytes are ignored.
    if (answer.command == MOIP_SETNET_RESP) {
        if (!reader.GetNext(answer.result)) return std::nullopt;
        return answer;
    }
    if (answer.command != MOIP_SEARCH_RESP) return std::nullopt;
    if (rule == AnswerRule::client_exact_65 && reader.length_field() != kSearchAnswerPayload)
        return std::nullopt;
    // The fields total 13 + 21 + 16 + 4 + 4 + 4 + 2 = 64 bytes, so under fields_present a 64-byte
    // payload is enough and anything past it is skipped.
    uint8_t id[kIdField], name[kNameField], reserved[4], port[2];
    FoundCamera &c = answer.camera;
    if (!reader.GetNext(id, sizeof id) || !reader.GetNext(name, sizeof name) ||
        !reader.GetNext(&c.ip, 4) || !reader.GetNext(&c.mask, 4) ||
        !reader.GetNext(&c.gateway, 4) || !reader.GetNext(&c.dns, 4) ||
        !reader.GetNext(reserved, 4) || !reader.GetNext(c.sysver.data(), 4) ||
        !reader.GetNext(c.appver.data(), 4) || !reader.GetNext(port, 2))
        return std::nullopt;
    c.id = bounded_text(id, sizeof id);
    c.name = bounded_text(name, sizeof name);
    // Network byte order on the wire, so bytes 1F 90 give port 8080.
    c.port = static_cast<uint16_t>((port[0] << 8) | port[1]);
    return answer;
}

std::string dotted_quad(const std::array<uint8_t, 4> &b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

std::string dotted_address(uint32_t network_order) {
    std::array<uint8_t, 4> b;
    std::memcpy(b.data(), &network_order, 4);
    return dotted_quad(b);
}

std::optional<uint32_t> parse_address(std::string_view text) {
    if (text.size() > 15) return std::nullopt;
    const std::string s(text);
    in_addr a{};
    if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
    return a.s_addr;
}

std::optional<uint16_t> parse_port(std::string_view text, long minimum, long maximum) {
    long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be one number: "80x" leaves end short of the text and fails.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (v < minimum || v > maximum || v < 0 || v > 65535) return std::nullopt;
    return static_cast<uint16_t>(v);
}

std::string cut_utf8(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    size_t n = max_bytes;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}

}  // namespace camvoro::search
