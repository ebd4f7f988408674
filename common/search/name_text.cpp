/*
 * Checks whether camera name bytes are already well-formed UTF-8 and, if not, converts them from
 * GBK with iconv, putting U+FFFD in place of each byte it cannot convert and carrying on after it.
 */
#include "name_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace camvoro::search {

bool is_utf8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        size_t more = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1, cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2, cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3, cp = b & 0x07u;
        } else {
            return false;
        }
        if (i + more >= n) return false;  // cut short
        for (size_t k = 1; k <= more; ++k) {
            const auto c = static_cast<uint8_t>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // E2 82 AC builds 0x20AC, which passes; E0 80 80 builds 0 and is refused as overlong.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += more + 1;
    }
    return true;
}

std::string decode_name(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    iconv_t cd = ::iconv_open("UTF-8", "GBK");
    std::string out;
    // Without a GBK converter, ASCII bytes are kept and every other byte becomes '?'.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (char c : bytes) out += static_cast<uint8_t>(c) < 0x80 ? c : '?';
        return out;
    }
    std::string in(bytes);
    char *src = in.data();
    size_t src_left = in.size();
    char buf[256];
    while (src_left > 0) {
        char *dst = buf;
        size_t dst_left = sizeof buf;
        const size_t r = ::iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buf, static_cast<size_t>(dst - buf));
        // E2BIG only means buf filled up; its bytes are already appended, so the loop simply calls
        // iconv again.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // Not GBK here (or cut short at the end): one replacement character, then go on.
            out += "\xEF\xBF\xBD";
            ++src;
            --src_left;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(cd);
    return out;
}

}  // namespace camvoro::search
