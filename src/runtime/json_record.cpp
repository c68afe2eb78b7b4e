/*
 * Parses JSON text while watching for repeated keys, and reads typed fields out of the parsed
 * object. The parser's callback keeps a stack of open objects and arrays, which gives the key path
 * of the place being parsed and the keys met there so far. The required readers build on the
 * optional ones, adding the errors for a missing or null field. Failures come back as text in the
 * unexpected value.
 */
#include "runtime/json_record.hpp"

#include <set>

#include <fmt/core.h>

namespace ostrel::runtime {

namespace {

using infra::OrderedJson;

// One open object or array while parsing.
struct Frame {
  bool is_object = false;
  JsonKeyPath path;
  // The key whose value is being parsed; it becomes the last path step of an object or array
  // opened under it. Unused for arrays.
  std::string last_key;
  // Filled only for objects whose path is to be checked for repeats.
  std::set<std::string> keys;
};

}  // namespace

// Repeats have to be caught during parsing, because the finished object holds each key once and no
// longer shows them.
std::expected<OrderedJson, std::string> parse_json_record(std::string_view text,
                                                          const std::vector<JsonKeyPath>& unique_key_paths) {
  std::vector<Frame> stack;
  std::optional<std::string> duplicate;

  // Path for the container about to open, built while its parent is still on top of the stack.
  // Array elements add "[]" in place of an index: in {"a":[{"b":1}]} the inner object has the path
  // {"a","[]"}, shared by all elements of that array.
  auto child_path = [&]() {
    if (stack.empty()) return JsonKeyPath{};
    JsonKeyPath path = stack.back().path;
    path.push_back(stack.back().is_object ? stack.back().last_key : std::string("[]"));
    return path;
  };

  OrderedJson::parser_callback_t callback = [&](int, OrderedJson::parse_event_t event, OrderedJson& value) {
    switch (event) {
      case OrderedJson::parse_event_t::object_start:
        stack.push_back(Frame{true, child_path(), {}, {}});
        break;
      case OrderedJson::parse_event_t::array_start:
        stack.push_back(Frame{false, child_path(), {}, {}});
        break;
      case OrderedJson::parse_event_t::object_end:
      case OrderedJson::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case OrderedJson::parse_event_t::key:
        if (!stack.empty() && value.is_string()) {
          Frame& frame = stack.back();
          frame.last_key = value.get<std::string>();
          bool checked = false;
          for (const auto& p : unique_key_paths) checked = checked || p == frame.path;
          // The insert runs only for checked objects and fails on a key already there. The first
          // repeat is the one reported, and parsing goes on to the end.
          if (checked && !frame.keys.insert(frame.last_key).second && !duplicate) {
            duplicate = frame.last_key;
          }
        }
        break;
      case OrderedJson::parse_event_t::value:
        break;
    }
    // Returning false would make the parser discard the value, so the callback only observes.
    return true;
  };

  auto parsed = infra::parse_ordered_json_limited(text, callback);
  // A syntax error takes precedence: a repeat is reported only when the whole text parsed.
  if (parsed && duplicate) return std::unexpected(fmt::format("duplicate field `{}`", *duplicate));
  return parsed;
}

std::string invalid_type_error(std::string_view key, std::string_view expected) {
  return fmt::format("invalid type for field `{}`: expected {}", key, expected);
}

namespace {

// A value that is not an object also gives null, so the optional readers treat it as an absent
// field and the required ones report the field as missing. The pointer refers into `object` and is
// valid only while that lives unchanged.
const OrderedJson* find_member(const OrderedJson& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

}  // namespace

std::expected<std::optional<std::string>, std::string> optional_string(const OrderedJson& object,
                                                                       std::string_view key) {
  const OrderedJson* v = find_member(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(invalid_type_error(key, "a string"));
  return std::optional<std::string>{v->get<std::string>()};
}

std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const OrderedJson& object,
                                                                      std::string_view key) {
  const OrderedJson* v = find_member(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  // No conversion takes place: parsed numbers such as -1 and 1.0 are refused, while 0 and
  // 18446744073709551615 pass.
  if (!v->is_number_unsigned()) return std::unexpected(invalid_type_error(key, "an unsigned 64-bit integer"));
  return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
}

std::expected<std::optional<bool>, std::string> optional_bool(const OrderedJson& object, std::string_view key) {
  const OrderedJson* v = find_member(object, key);
  if (v == nullptr || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return std::unexpected(invalid_type_error(key, "a boolean"));
  return std::optional<bool>{v->get<bool>()};
}

// Presence is tested first because the optional reader answers the same for a missing key and a
// null. After that test an empty result can only mean null, which is reported as a wrong type. The
// other required readers follow the same steps.
std::expected<std::string, std::string> required_string(const OrderedJson& object, std::string_view key) {
  if (find_member(object, key) == nullptr) return std::unexpected(missing_field(key));
  auto value = optional_string(object, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(invalid_type_error(key, "a string"));
  return **value;
}

std::expected<std::uint64_t, std::string> required_u64(const OrderedJson& object, std::string_view key) {
  if (find_member(object, key) == nullptr) return std::unexpected(missing_field(key));
  auto value = optional_u64(object, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(invalid_type_error(key, "an unsigned 64-bit integer"));
  return **value;
}

std::expected<bool, std::string> required_bool(const OrderedJson& object, std::string_view key) {
  if (find_member(object, key) == nullptr) return std::unexpected(missing_field(key));
  auto value = optional_bool(object, key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(invalid_type_error(key, "a boolean"));
  return **value;
}

}  // namespace ostrel::runtime
