#pragma once
// JSON conventions: `Json` keeps object keys sorted, `OrderedJson` keeps them
// in insertion order (declared record order, or the order a passed-through
// value arrived in). Dumping never throws: invalid UTF-8 becomes U+FFFD.
//
// Every JSON read is parsed here, and nesting deeper than `max_json_depth` is
// refused: copying and dumping a value recurse once per level, so unbounded
// nesting would overflow the stack. Text from outside the core (a server's or
// a model's answer, what a tool or a run printed or wrote, a download) is read
// by json_parse_within alone, which also bounds what the value takes.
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
// Text from outside nests at most this deep, so a value read from it still
// reads back under max_json_depth once a record of the core's keeps it inside
// levels of its own (a server's tool schema in the server list, a result in
// a stored chat).
inline constexpr int max_outside_json_depth = max_json_depth - 64;

// indent < 0 gives the compact form. An indented dump puts each member and
// item on a line of its own down to `max_indented_json_depth` levels and
// writes what lies deeper compact, so its text stays within a small multiple
// of the compact one however deep the value.
std::string json_dump(const Json& value, int indent = -1);
std::string json_dump(const OrderedJson& value, int indent = -1);

inline constexpr std::size_t max_indented_json_depth = 32;

// The text json_dump(value, indent) gives, handed to `put` part by part as
// it is written: punctuation a few bytes at a time, a text's run of plain
// characters in one part that views the value. For writers that pass the
// text on in pieces (infra/text/streamed_dump.hpp).
using JsonTextPart = std::function<void(std::string_view part)>;
void write_json_text(const Json& value, int indent, const JsonTextPart& put);
void write_json_text(const OrderedJson& value, int indent, const JsonTextPart& put);
// The text json_dump(Json(text)) gives, handed on the same way.
void write_json_string_text(std::string_view text, const JsonTextPart& put);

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

// Strict parse of one JSON value, for the core's own records and the
// interface's frames (text from outside goes to json_parse_within). The error
// is the parser's message, or "JSON nested deeper than 512 levels".
// `callback`, when given, sees the parse events as nlohmann's parser callback
// does (and may drop values).
std::expected<Json, std::string> parse_json_limited(std::string_view text);
std::expected<OrderedJson, std::string> parse_ordered_json_limited(
    std::string_view text, const OrderedJson::parser_callback_t& callback = nullptr);

// The error of a document nested deeper than `depth` levels.
std::string json_too_deep_error(int depth = max_json_depth);

// The same parses when the reason of a failure does not matter.
std::optional<Json> json_parse(std::string_view text);
std::optional<OrderedJson> ordered_json_parse(std::string_view text);

// The bound for a value read from what another program printed or answered
// (a script's standard output, a server's message): its value's share of the
// core's memory, which its copies in a tool result keep a few times over.
inline constexpr std::size_t max_output_json_tree_bytes = 16u << 20;

// What the parts of a value take on the heap, added up as a reader builds
// them, with the bound the sum may not pass: a value takes many times its
// text in memory (ten to thirty times for small numbers, objects and arrays).
// Every reader of outside text (JSON, JSON5) counts through one of these.
class JsonTreeBudget {
 public:
  explicit JsonTreeBudget(std::size_t max_tree_bytes = SIZE_MAX) : max_(max_tree_bytes) {}
  // Each answers false once the sum is past the bound.
  bool scalar();
  bool string(std::size_t length);
  bool binary(std::size_t length);
  bool key(std::size_t length);
  bool object();
  bool array();
  std::size_t bytes() const { return bytes_; }
  bool passed() const { return bytes_ > max_; }

 private:
  bool take(std::size_t bytes);
  std::size_t max_;
  std::size_t bytes_ = 0;
};

// The one reader of JSON text from outside the core: nesting deeper than
// `max_outside_json_depth` and a value that would take more than `max_tree_bytes`
// (as a JsonTreeBudget counts it) are refused while the value is built, so
// no more than that is ever held.
struct BoundedJsonParse {
  std::optional<Json> value;  // none: not one JSON value, too deep or too large
  bool too_large = false;
  bool too_deep = false;
  std::size_t tree_bytes = 0;  // what the value takes, as counted
  // Without a value: the parser's message, "JSON nested deeper than 448
  // levels" or "JSON too large to hold".
  std::string error;
  bool passed_a_bound() const { return too_large || too_deep; }
};
BoundedJsonParse json_parse_within(std::string_view text, std::size_t max_tree_bytes = max_output_json_tree_bytes);
// The same bound on what the value takes, for a large record of the core's
// own that keeps an outside value inside levels of its own (a stored tool
// result): nesting to `max_json_depth` reads.
BoundedJsonParse own_record_json_parse_within(std::string_view text, std::size_t max_tree_bytes);
// What a value already built takes, counted as json_parse_within counts it.
std::size_t json_tree_bytes(const Json& value);

// Why a text that passed a bound of json_parse_within (or of the JSON5
// reader) was not read, for the warning of a result that keeps it as text:
// "it is nested deeper than 448 levels" (`too_deep`), else "its value would
// take more than the 16 MiB the core holds of one" (the bound it was read within).
std::string json_bound_passed_reason(bool too_deep, std::size_t max_tree_bytes);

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
