#pragma once
// Reading a tool call's argument text while it streams, each byte once: where
// the top-level object ends, and the few fields a file write's card shows
// (action, path, path_ref, write_id, sequence, the size of the content so
// far). A card is built from these while the call streams; the text is parsed
// only once the object is closed. Text that does not start as an object is
// marked unusual and left to the tolerant parse.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::llm {

// The decoded size of a JSON string's text read one byte at a time (between
// its quotes): an escape counts as what it stands for once it is complete, a
// surrogate pair as one character of four bytes.
struct DecodedStringSize {
  std::size_t chars = 0;
  std::size_t bytes = 0;
  bool escaped = false;
  int hex_left = 0;  // hex digits of a unicode escape still to come
  std::uint32_t hex = 0;

  bool operator==(const DecodedStringSize&) const = default;
};

void add_string_byte(DecodedStringSize& size, char c);

struct StreamedArgumentsScan {
  std::size_t fed = 0;  // bytes of the argument text read so far
  bool unusual = false;
  bool closed = false;  // the top-level object ended (white space may follow)
  // The first top-level value of each field, raw (undecoded), once its string closed.
  std::optional<std::string> action, path, path_ref, write_id;
  std::optional<std::uint64_t> sequence;
  bool content_started = false;  // the "content" value began as a string
  DecodedStringSize content;     // its size so far

  // Reading state between fragments.
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  bool expect_key = false;  // at depth 1: the next string is a key
  bool in_key = false;
  std::string key;          // the last top-level key, raw
  int capture = 0;          // the top-level string value being read (see the .cpp)
  std::string captured;
  bool in_sequence = false;
  std::size_t sequence_digits = 0;

  bool operator==(const StreamedArgumentsScan&) const = default;
};

// Reads what `arguments` holds past what was read; a text shorter than what
// was read starts the scan over.
void feed_streamed_arguments(StreamedArgumentsScan& scan, std::string_view arguments);

}  // namespace ostrel::llm
