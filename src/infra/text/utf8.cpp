/*
 * Finds character bounds in UTF-8 text by walking forward from lead bytes, and builds counting,
 * cutting, trimming, repair and encoding on that. The walks step by `utf8_char_length`, which
 * gives 1 for an invalid byte, so they move on even through broken text. Validation and repair use
 * `first_utf8_fault` instead, which also tells a broken sequence from one the end cut off. Both
 * functions hold the same byte ranges and must change together, or character counts and repaired
 * text would disagree.
 */
#include "infra/text/utf8.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/core.h>

namespace ostrel::infra {

std::size_t utf8_char_length(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The byte at `pos` is read without a check, so `pos` must lie inside the text.
  unsigned char lead = byte(pos);
  std::size_t length;
  unsigned char min_second = 0x80, max_second = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrowed second-byte ranges shut out overlong forms such as E0 80 80, and with F4 the
    // values above U+10FFFF.
    if (lead == 0xE0) min_second = 0xA0;
    if (lead == 0xED) max_second = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) min_second = 0x90;
    if (lead == 0xF4) max_second = 0x8F;
  } else {
    return 1;
  }
  // A character cut off by the end counts byte by byte: a final E2 82 is two characters of length
  // 1.
  if (pos + length > text.size()) return 1;
  if (byte(pos + 1) < min_second || byte(pos + 1) > max_second) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 1;
  }
  return length;
}

namespace {

// True when the eight bytes at `pos` are all ASCII (eight characters).
bool ascii_word_at(std::string_view text, std::size_t pos) {
  // `pos` must not be greater than the size, or this unsigned subtraction wraps round.
  if (text.size() - pos < 8) return false;
  std::uint64_t word = 0;
  // `memcpy` allows any alignment, and byte order does not matter because the mask tests the top
  // bit of all eight bytes.
  std::memcpy(&word, text.data() + pos, 8);
  return (word & 0x8080808080808080ULL) == 0;
}
}  // namespace

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    if (ascii_word_at(text, pos)) {
      pos += 8;
      // The loop's own `++count` adds the eighth.
      count += 7;
    } else {
      pos += utf8_char_length(text, pos);
    }
  }
  return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
    // The eight-byte step needs eight characters still wanted, or the prefix would grow too long:
    // 10 characters of a long ASCII text are taken as 8 at once and then 2 singly.
    if (max_chars - n >= 8 && ascii_word_at(text, pos)) {
      pos += 8;
      n += 7;
    } else {
      pos += utf8_char_length(text, pos);
    }
  }
  return text.substr(0, pos);
}

std::string_view utf8_suffix(std::string_view text, std::size_t max_chars) {
  const std::size_t chars = utf8_char_count(text);
  if (chars <= max_chars) return text;
  // The cut is found from the front, since only a forward walk knows the character bounds: of 10
  // characters with `max_chars` 3, the first 7 are skipped.
  return text.substr(utf8_prefix(text, chars - max_chars).size());
}

bool is_valid_utf8(std::string_view text) { return !first_utf8_fault(text); }

// Relies on `native()` being a narrow string, as it is on POSIX.
std::string path_text(const std::filesystem::path& path) { return utf8_sanitize(path.native()); }

// Gives one U+FFFD for each invalid byte, so `utf8_char_count` is the same before and after. A
// final E2 82 becomes two marks here but one in `utf8_decode_lossy`.
std::string utf8_sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Valid runs are copied whole; the byte a strict decode stops at is not a
  // character start, so it alone becomes U+FFFD.
  for (std::size_t pos = 0; pos < text.size();) {
    std::string_view rest = text.substr(pos);
    std::optional<Utf8Fault> fault = first_utf8_fault(rest);
    std::size_t valid = fault ? fault->valid_up_to : rest.size();
    out.append(rest.substr(0, valid));
    pos += valid;
    if (fault) {
      out.append("\xEF\xBF\xBD");
      pos += 1;
    }
  }
  return out;
}

std::string utf8_decode_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::string_view rest = text.substr(pos);
    std::optional<Utf8Fault> fault = first_utf8_fault(rest);
    if (!fault) {
      out.append(rest);
      break;
    }
    out.append(rest.substr(0, fault->valid_up_to));
    out.append("\xEF\xBF\xBD");
    // An incomplete sequence has no length and reaches to the end of the text, so the whole rest
    // is consumed and the loop ends.
    pos += fault->valid_up_to + fault->invalid_length.value_or(rest.size() - fault->valid_up_to);
  }
  return out;
}

char32_t utf8_code_point_at(std::string_view text, std::size_t pos) {
  std::size_t length = utf8_char_length(text, pos);
  auto lead = static_cast<unsigned char>(text[pos]);
  if (length == 1) return lead < 0x80 ? char32_t{lead} : char32_t{0xFFFD};
  // The shift leaves the lead's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4. E2
  // 82 AC builds up as 0x2, 0x82, 0x20AC.
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  return value;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Only the start is walked: a text with anything left after it is not blank.
bool is_all_whitespace(std::string_view text) { return trim_whitespace_start(text).empty(); }

std::string_view trim_whitespace_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // An ASCII byte is a whole character and needs no decoding.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!is_unicode_whitespace(byte)) break;
      ++pos;
      continue;
    }
    // An invalid byte decodes to U+FFFD, which is not white space, so it ends the trim and is
    // kept.
    if (!is_unicode_whitespace(utf8_code_point_at(text, pos))) break;
    pos += utf8_char_length(text, pos);
  }
  return text.substr(pos);
}

std::string_view trim_whitespace_end(std::string_view text) {
  // An ASCII last byte is a whole character: ASCII white space comes off
  // without decoding the text, and any other ASCII character ends the trim.
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
    if (!is_unicode_whitespace(static_cast<char32_t>(text.back()))) return text;
    text.remove_suffix(1);
  }
  // Walk forward so that multi-byte characters are decoded from their lead byte.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = utf8_char_length(text, pos);
    // `end` moves only past characters that are not blank, so inner spaces stay and a wholly blank
    // text leaves it at 0.
    if (!is_unicode_whitespace(utf8_code_point_at(text, pos))) end = pos + length;
    pos += length;
  }
  return text.substr(0, end);
}

std::string_view trim_whitespace(std::string_view text) {
  return trim_whitespace_end(trim_whitespace_start(text));
}

std::size_t leading_non_whitespace_length(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && !is_unicode_whitespace(utf8_code_point_at(text, pos))) pos += utf8_char_length(text, pos);
  return pos;
}

std::optional<Utf8Fault> first_utf8_fault(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Eight ASCII bytes at a time: most of a stream's text is ASCII.
    for (std::uint64_t word = 0; text.size() - pos >= 8; pos += 8) {
      std::memcpy(&word, text.data() + pos, 8);
      if (word & 0x8080808080808080ULL) break;
    }
    // The eight-byte steps can stop exactly at the end, where reading a lead byte would run past
    // the text.
    if (pos == text.size()) break;
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    std::size_t width = (lead >= 0xC2 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3
                        : (lead >= 0xF0 && lead <= 0xF4)                                   ? 4
                                                                                            : 0;
    // Stray continuation bytes, C0, C1 and F5 to FF cannot start a character.
    if (width == 0) return Utf8Fault{pos, 1};
    unsigned char min_second = 0x80, max_second = 0xBF;
    if (lead == 0xE0) min_second = 0xA0;
    if (lead == 0xED) max_second = 0x9F;  // no surrogates
    if (lead == 0xF0) min_second = 0x90;
    if (lead == 0xF4) max_second = 0x8F;
    // The invalid length is the longest prefix that could still have begun a
    // character: the lead plus the continuation bytes accepted so far.
    for (std::size_t i = 1; i < width; ++i) {
      // What is there so far fits, so more input could still complete it; a caller reading in
      // pieces can tell this from a real fault.
      if (pos + i >= text.size()) return Utf8Fault{pos, std::nullopt};
      const unsigned char b = byte(pos + i);
      const bool fits = i == 1 ? (b >= min_second && b <= max_second) : continuation(b);
      // The byte that does not fit is left out of the length, so decoding can resume at it: E2 82
      // 7A gives length 2 and the "z" survives.
      if (!fits) return Utf8Fault{pos, i};
    }
    pos += width;
  }
  return std::nullopt;
}

std::string describe_utf8_fault(const Utf8Fault& fault) {
  if (!fault.invalid_length) return fmt::format("incomplete utf-8 byte sequence from index {}", fault.valid_up_to);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *fault.invalid_length, fault.valid_up_to);
}

// A surrogate passed in comes out as three bytes that `first_utf8_fault` rejects, so callers must
// filter them first. As an example of the three-byte branch, U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace ostrel::infra
