// Camera names arrive as bytes in whatever code page the camera was set up with.
#pragma once

#include <string>
#include <string_view>

namespace camvoro::search {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_utf8(std::string_view bytes);

// The name as UTF-8: taken as it is when it is valid UTF-8, otherwise read as GBK; bytes that are
// not GBK either become U+FFFD.
std::string decode_name(std::string_view bytes);

}  // namespace camvoro::search
