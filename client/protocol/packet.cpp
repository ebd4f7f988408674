/*
 * Lays out and parses the 23-byte header: magic at 0, command at 4, mask flag at 6, key at 7 to
 * 14, and the length at 15 and again at 19. The sender builds header and payload in one buffer so
 * that one send_all call writes the whole packet.
 */
#include "packet.h"

#include <cstring>
#include <vector>

#include "net/socket.h"

namespace camvoro::protocol {

void encode_header(uint8_t out[kHeaderSize], const char *magic, uint16_t command, uint32_t length) {
    std::memcpy(out, magic, 4);
    put_u16(out + 4, command);
    // Clears the flag at 6 and the 8-byte key after it, so every packet sent is unmasked.
    std::memset(out + 6, 0, 9);
    put_u32(out + 15, length);
    put_u32(out + 19, length);
}

PacketHeader decode_header(const uint8_t in[kHeaderSize]) {
    PacketHeader h{};
    std::memcpy(h.magic, in, 4);
    h.command = get_u16(in + 4);
    h.mask_flag = in[6];
    std::memcpy(h.mask_key, in + 7, 8);
    h.length = get_u32(in + 15);
    h.length_copy = get_u32(in + 19);
    return h;
}

bool has_magic(const uint8_t *bytes, const char *magic) {
    return std::memcmp(bytes, magic, 4) == 0;
}

void mask_payload(uint8_t *data, size_t size, const uint8_t key[8]) {
    // The key repeats every 8 bytes: byte 9 is XORed with key[1].
    for (size_t i = 0; i < size; ++i) data[i] ^= key[i % 8];
}

bool send_packet(const char *magic, int socket, uint16_t command, uint32_t length,
                 const void *payload) {
    if (socket <= 0) return false;
    // Small packets go through a stack buffer; talk records and larger ones through the heap.
    uint8_t small[kHeaderSize + 256];
    std::vector<uint8_t> big;
    uint8_t *buf = small;
    // A 256-byte payload still fits the stack buffer; 257 bytes or more go to the heap.
    if (length > 256) {
        big.resize(kHeaderSize + length);
        buf = big.data();
    }
    encode_header(buf, magic, command, length);
    if (length > 0 && payload != nullptr)
        std::memcpy(buf + kHeaderSize, payload, length);
    else if (length > 0)
        std::memset(buf + kHeaderSize, 0, length);
    return net::send_all(socket, buf, kHeaderSize + length);
}

void build_verify_payload(uint8_t out[kVerifyPayload], const char *user, const char *password) {
    std::memset(out, 0, kVerifyPayload);
    // Copying at most 12 characters leaves the field's 13th byte zero from the memset, so each
    // field always ends in a NUL.
    if (user) std::strncpy(reinterpret_cast<char *>(out), user, kCredentialField - 1);
    if (password)
        std::strncpy(reinterpret_cast<char *>(out + kCredentialField), password,
                     kCredentialField - 1);
}

}  // namespace camvoro::protocol
