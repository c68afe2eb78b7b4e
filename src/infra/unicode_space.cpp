/*
 * Trims by decoding each character forward and testing it against the White_Space code points,
 * then returns a view into the caller's text, which must outlive it.
 */
#include "infra/unicode_space.hpp"

#include <cstdint>

#include "infra/utf8.hpp"

namespace ostrel::infra {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the valid character of `length` bytes starting at `pos`.
char32_t decode(std::string_view text, std::size_t pos, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[pos + i])); };
  // The masks strip the length bits of the lead and the marker bits of the rest: E3 80 80 gives
  // 0x3000, the ideographic space. `length` must be right for the bytes at `pos`, as nothing is
  // checked here.
  switch (length) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

bool white_space_at(std::string_view text, std::size_t pos, std::size_t length) {
  // Without this, a stray byte 0x85 or 0xA0 would be taken for U+0085 or U+00A0 and trimmed away.
  if (length == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) return false;  // invalid byte
  return is_white_space(decode(text, pos, length));
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = utf8_char_length(text, begin);
    if (!white_space_at(text, begin, length)) break;
    begin += length;
  }
  // Walk forward, remembering where the last non-space character ended.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    std::size_t length = utf8_char_length(text, pos);
    // For " a b " `begin` is 1 and `end` finishes at 4, so the inner space is kept. A wholly blank
    // text leaves both at its end, giving an empty view.
    if (!white_space_at(text, pos, length)) end = pos + length;
    pos += length;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

}  // namespace ostrel::infra
