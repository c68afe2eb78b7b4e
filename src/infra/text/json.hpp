#pragma once
// JSON conventions: `Json` keeps object keys sorted, `OrderedJson` keeps them
// in insertion order (declared record order, or the order a passed-through
// value arrived in). Dumping never throws: invalid UTF-8 becomes U+FFFD.
//
// Every JSON read from outside (bridge frames, stored files, answers of other
// programs) is parsed here, and nesting deeper than `max_json_depth` is refused:
// copying and dumping a value recurse once per level, so unbounded nesting
// would overflow the stack.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel::infra {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Objects and arrays nested inside one another; deeper documents are refused.
inline constexpr int max_json_depth = 512;

// indent < 0 gives the compact form.
std::string json_dump(const Json& value, int indent = -1);
std::string json_dump(const OrderedJson& value, int indent = -1);

// What json_dump writes for a string or an unsigned integer, appended to
// `out`: for writers of a fixed shape of record, without building the value.
void append_json_string(std::string& out, std::string_view text);
void append_json_integer(std::string& out, std::uint64_t number);

// The text json_dump(value, indent) gives (indent >= 0), made from the
// compact text json_dump(value) without building the value again.
std::string indented_json_text(std::string_view compact, int indent);

// Characters (Unicode scalar values) of the compact dump, counted as it is
// written, without building the text.
std::uint64_t json_compact_chars(const Json& value);
std::uint64_t json_compact_chars(const OrderedJson& value);
// The same count with the ASCII characters among them, as a token estimate
// of the compact dump needs it.
struct JsonTextMeasure {
  std::uint64_t chars = 0;
  std::uint64_t ascii = 0;
  std::uint64_t bytes = 0;
};
JsonTextMeasure json_compact_measure(const Json& value);
JsonTextMeasure json_compact_measure(const OrderedJson& value);

// Strict parse of one JSON value. The error is the parser's message, or
// "JSON nested deeper than 512 levels". `callback`, when given, sees the parse
// events as nlohmann's parser callback does (and may drop values).
std::expected<Json, std::string> parse_json_limited(std::string_view text);
std::expected<OrderedJson, std::string> parse_ordered_json_limited(
    std::string_view text, const OrderedJson::parser_callback_t& callback = nullptr);

// The error of a document nested deeper than `max_json_depth`.
std::string json_too_deep_error();

// The same parses when the reason of a failure does not matter.
std::optional<Json> json_parse(std::string_view text);
std::optional<OrderedJson> ordered_json_parse(std::string_view text);

// A parsed value takes many times its text in memory (ten to thirty times
// for small numbers, objects and arrays), so the output of another program
// is parsed within a bound on what its value takes: the memory each part
// takes (every value's slot, the room of each object, array, member and
// string, the text of long strings and keys) is added up while the value is
// built, and the parse stops once the sum passes `max_tree_bytes`, so no
// more than that is ever held.
struct BoundedJsonParse {
  std::optional<Json> value;  // none: not one JSON value, or too large
  bool too_large = false;
  std::size_t tree_bytes = 0;  // what the value takes, as counted
  std::string error;           // without a value: the parser's message, or "JSON too large to hold"
};
BoundedJsonParse json_parse_within(std::string_view text, std::size_t max_tree_bytes);
// What a value already built takes, counted as json_parse_within counts it.
std::size_t json_tree_bytes(const Json& value);

// The bound for a value read from what another program printed or answered
// (a script's standard output, a server's message): its value's share of the
// core's memory, which its copies in a tool result keep a few times over.
inline constexpr std::size_t max_output_json_tree_bytes = 16u << 20;

// Objects and arrays nested inside one another in `value` (0 for a scalar);
// stops counting past `max_json_depth` + 1.
int json_depth(const OrderedJson& value);

// An optional field as JSON: null when absent, else the value, passed through
// `to_json` first when one is given.
template <class T, class ToJson = std::identity>
OrderedJson json_or_null(const std::optional<T>& value, ToJson to_json = {}) {
  return value ? OrderedJson(std::invoke(to_json, *value)) : OrderedJson(nullptr);
}

}  // namespace ostrel::infra
