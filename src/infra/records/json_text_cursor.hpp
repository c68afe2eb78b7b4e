#pragma once
// A strict JSON reader over text that knows where it is: records read from
// text (record_stream.hpp) pull their keys and values from it one at a time,
// so each error names the line and column where it was noticed.
//
// Errors are one line: the message, then " at line L column C" (the line
// counted from 1, the column as the bytes read on that line). Values parse as
// `parse_json_limited` does: integers that fit 64 bits stay integers, a key
// given twice keeps its last value, nesting deeper than `max_json_depth` fails.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::infra {

class JsonTextCursor {
 public:
  explicit JsonTextCursor(std::string_view text) : text_(text) {}
  // A reader with a nesting limit of its own: opening one more level than
  // `max_depth` fails with `too_deep`.
  JsonTextCursor(std::string_view text, int max_depth, std::string_view too_deep)
      : text_(text), max_depth_(max_depth), too_deep_(too_deep) {}

  // Skips white space and shows the next byte, none at the end of the text.
  std::optional<char> peek();
  // Consumes one byte.
  void bump();
  // Skips white space and consumes `expected`, else fails naming `what` ("`:`").
  std::expected<void, std::string> expect(char expected, std::string_view what);

  // The string starting at the next byte (a quote).
  std::expected<std::string, std::string> read_string();
  // The whole value starting at the next byte.
  std::expected<OrderedJson, std::string> read_value();
  // Nothing but white space may follow the value.
  std::expected<void, std::string> expect_end();

  // After the opening bracket of an array or object: whether another element
  // or member follows, consuming the comma before it or the closing bracket.
  // `first` is true before the first one.
  std::expected<bool, std::string> next_item(char close, bool first);

  // Objects and arrays open around the cursor, for the depth limit.
  std::expected<void, std::string> enter();
  void leave() { --depth_; }

  // `message` followed by the current position.
  std::string error(std::string_view message) const;

 private:
  std::expected<OrderedJson, std::string> read_number();
  std::expected<OrderedJson, std::string> read_literal(std::string_view word, OrderedJson value);
  std::expected<char32_t, std::string> read_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
  int depth_ = 0;
  int max_depth_ = max_json_depth;
  std::string_view too_deep_;  // empty: json_too_deep_error()
};

}  // namespace ostrel::infra
