/*
 * Runs a small JSON state machine over growing argument text, rereading from the start only when
 * the text became shorter. feed_streamed_arguments hands each new byte to string_byte or
 * structure_byte, depending on whether a string is open. structure_byte follows depth, keys and
 * the sequence number, while string_byte collects keys and values or passes content bytes to
 * add_string_byte, which keeps only sizes. The whole reading state lives in the scan, so a
 * fragment may end anywhere, even inside an escape.
 */
#include "llm/progress/streamed_arguments_scan.hpp"

namespace ostrel::llm {
namespace {

// Stored in the scan as a plain int whose default is 0, so `none` must stay 0.
enum Capture : int { none = 0, action, path, path_ref, write_id, content };

// Keys are compared raw, so a key spelled with escapes is not recognised.
Capture capture_for(std::string_view key) {
  if (key == "action") return action;
  if (key == "path") return path;
  if (key == "path_ref") return path_ref;
  if (key == "write_id") return write_id;
  if (key == "content") return content;
  return none;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<std::string>* field_of(StreamedArgumentsScan& scan, int capture) {
  switch (capture) {
    case action: return &scan.action;
    case path: return &scan.path;
    case path_ref: return &scan.path_ref;
    case write_id: return &scan.write_id;
    default: return nullptr;
  }
}

void end_string(StreamedArgumentsScan& scan) {
  scan.in_string = false;
  if (scan.in_key) {
    scan.in_key = false;
    return;
  }
  // The first value wins; a repeated field is read and dropped. `field` is null for content and
  // for keys that are not captured.
  if (auto* field = field_of(scan, scan.capture); field && !*field) *field = std::move(scan.captured);
  scan.capture = none;
  scan.captured.clear();
}

void string_byte(StreamedArgumentsScan& scan, char c) {
  // Escapes are followed at every depth and before the quote test, or an escaped quote would end
  // the string and later text would be read as structure.
  if (scan.escaped) {
    scan.escaped = false;
  } else if (c == '\\') {
    scan.escaped = true;
  } else if (c == '"') {
    end_string(scan);
    return;
  }
  if (scan.depth != 1) return;
  if (scan.in_key) {
    scan.key += c;
  } else if (scan.capture == content) {
    add_string_byte(scan.content, c);
  } else if (scan.capture != none) {
    scan.captured += c;
  }
}

void structure_byte(StreamedArgumentsScan& scan, char c) {
  if (scan.in_sequence && !(c >= '0' && c <= '9')) scan.in_sequence = false;
  if (is_space(c)) return;
  if (scan.closed) {
    scan.unusual = true;  // something after the object: left to the tolerant parse
    return;
  }
  // Past this check the depth is at least 1, so the decrement below cannot wrap.
  if (scan.depth == 0 && c != '{') {
    scan.unusual = true;
    return;
  }
  switch (c) {
    case '{':
    case '[':
      if (++scan.depth == 1) scan.expect_key = true;
      return;
    case '}':
    case ']':
      if (--scan.depth == 0) scan.closed = true;
      return;
    case '"':
      scan.in_string = true;
      if (scan.depth != 1) return;
      if (scan.expect_key) {
        scan.in_key = true;
        scan.key.clear();
        scan.expect_key = false;
      } else {
        scan.capture = capture_for(scan.key);
        if (scan.capture == content && !scan.content_started) scan.content_started = true;
        else if (scan.capture == content) scan.capture = none;  // a repeated "content": the first counts
      }
      return;
    case ',':
      if (scan.depth == 1) scan.expect_key = true;
      return;
    case ':':
      return;
    default:
      // Digits arrive one at a time: 1 then 2 gives 1 * 10 + 2 = 12. `in_sequence` lets a number
      // continue across fragments, and any other byte ends it. Reading stops at 18 digits, which
      // always fit in 64 bits.
      if (scan.depth == 1 && c >= '0' && c <= '9' && scan.key == "sequence" && (scan.in_sequence || !scan.sequence)) {
        if (scan.sequence_digits < 18) {
          scan.sequence = scan.sequence.value_or(0) * 10 + static_cast<std::uint64_t>(c - '0');
          ++scan.sequence_digits;
        }
        scan.in_sequence = true;
      }
      return;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t utf8_bytes_of_escape(std::uint32_t unit) {
  if (unit < 0x80) return 1;
  if (unit < 0x800) return 2;
  if (unit >= 0xD800 && unit < 0xDC00) return 4;  // with the low half that follows
  if (unit >= 0xDC00 && unit < 0xE000) return 0;
  return 3;
}

}  // namespace

void add_string_byte(DecodedStringSize& size, char c) {
  if (size.hex_left > 0) {
    int digit = hex_value(c);
    if (digit < 0) {
      size.hex_left = 0;  // not an escape the parse accepts; what follows still counts
      return;
    }
    size.hex = size.hex * 16 + static_cast<std::uint32_t>(digit);
    if (--size.hex_left > 0) return;
    size.bytes += utf8_bytes_of_escape(size.hex);
    if (size.hex >= 0xDC00 && size.hex < 0xE000 && size.chars > 0) --size.chars;  // the pair is one character
    return;
  }
  if (size.escaped) {
    size.escaped = false;
    if (c == 'u') {
      size.hex_left = 4;
      size.hex = 0;
    } else {
      ++size.bytes;
    }
    return;
  }
  if (c == '\\') {
    size.escaped = true;
    // The character is counted at the backslash; the rest of the escape adds only bytes.
    ++size.chars;
    return;
  }
  ++size.bytes;
  if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++size.chars;  // a lead byte starts a character
}

void feed_streamed_arguments(StreamedArgumentsScan& scan, std::string_view arguments) {
  if (arguments.size() < scan.fed) scan = StreamedArgumentsScan{};
  for (std::size_t at = scan.fed; at < arguments.size() && !scan.unusual; ++at) {
    const char c = arguments[at];
    if (scan.in_string)
      string_byte(scan, c);
    else
      structure_byte(scan, c);
  }
  // Set to the full size even when an unusual byte stopped the loop, so longer text is not read
  // again.
  scan.fed = arguments.size();
}

}  // namespace ostrel::llm
