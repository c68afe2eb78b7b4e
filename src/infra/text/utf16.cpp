/*
 * Reads the bytes as 16-bit units, joins surrogate pairs into one code point and passes each
 * result to `append_utf8`, which checks nothing, so lone surrogates have to be replaced here.
 */
#include "infra/text/utf16.hpp"

#include <cstdint>

#include "infra/text/utf8.hpp"

namespace ostrel::infra {

std::string utf16_to_utf8(std::string_view bytes, bool little_endian) {
  constexpr char32_t replacement = 0xFFFD;
  auto unit_at = [&](std::size_t i) -> std::uint16_t {
    auto lo = static_cast<unsigned char>(bytes[little_endian ? i : i + 1]);
    auto hi = static_cast<unsigned char>(bytes[little_endian ? i + 1 : i]);
    return static_cast<std::uint16_t>(hi << 8 | lo);
  };
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    std::uint16_t unit = unit_at(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        std::uint16_t low = unit_at(i);
        // Only a matching low half is consumed; any other unit stays for the next round and is
        // decoded on its own.
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
          continue;
        }
      }
      append_utf8(out, replacement);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, replacement);
    } else {
      append_utf8(out, unit);
    }
  }
  if (i < bytes.size()) append_utf8(out, replacement);
  return out;
}

}  // namespace ostrel::infra
