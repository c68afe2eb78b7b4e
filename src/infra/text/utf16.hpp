#pragma once
// UTF-16 byte streams (files that start with a UTF-16 byte-order mark) turned
// into UTF-8 text.
#include <string>
#include <string_view>

namespace ostrel::infra {

// Decodes `bytes` (no byte-order mark) as UTF-16 in the given byte order;
// unpaired surrogates and a final odd byte become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool little_endian);

}  // namespace ostrel::infra
