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

struct StreamedArgumentsScan {
  std::size_t fed = 0;  // bytes of the argument text read so far
  bool unusual = false;
  bool closed = false;  // the top-level object ended (white space may follow)
  // The first top-level value of each field, raw (undecoded), once its string closed.
  std::optional<std::string> action, path, path_ref, write_id;
  std::optional<std::uint64_t> sequence;
  bool content_started = false;  // the "content" value began as a string
  std::size_t content_chars = 0;  // an escape and the character after it count as one
  std::size_t content_bytes = 0;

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
