/*
 * Looks up members of parsed JSON values and turns them into text, numbers or flags, answering a
 * mismatch with absence. Member lookups go through json_member, which tests the parent before
 * searching it, so the typed readers built on it only have to test the member's own type. The
 * pointers handed out lead into the caller's value and hold only while that value lives unchanged.
 */
#include "infra/text/json_members.hpp"

#include <limits>

#include "infra/text/utf8.hpp"

namespace ostrel::infra {

// Accepting null lets the result of a failed lookup go straight into the next one, which is what
// json_at_path relies on.
const Json* json_member(const Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

const Json* json_member(const Json& object, std::string_view key) { return json_member(&object, key); }

// An empty path gives the starting value itself, whatever its type. Array elements cannot be
// reached, because an array on the way counts as a parent that is not an object.
const Json* json_at_path(const Json& object, std::span<const std::string_view> path) {
  const Json* current = &object;
  for (auto key : path)
    if (current = json_member(current, key); current == nullptr) return nullptr;
  return current;
}

const Json* json_at_path(const Json& object, std::initializer_list<std::string_view> path) {
  return json_at_path(object, std::span<const std::string_view>(path.begin(), path.size()));
}

bool has_key(const Json& object, std::string_view key) { return json_member(object, key) != nullptr; }

const std::string* text_member(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::string text_member_or_empty(const Json& object, std::string_view key) {
  const std::string* text = text_member(object, key);
  return text ? *text : std::string();
}

std::string trimmed_text_member(const Json& object, std::string_view key) {
  const std::string* text = text_member(object, key);
  return text ? std::string(trim_whitespace(*text)) : std::string();
}

std::optional<std::string> nonempty_text(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  auto text = trim_whitespace(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // The trimmed view still points into the JSON string, so the result gets its own copy.
  return std::string(text);
}

std::optional<std::string> nonempty_text_member(const Json& object, std::string_view key) {
  return nonempty_text(json_member(object, key));
}

// With keys "a" and "b", {"a": "  ", "b": " x "} gives "x": a blank text does not stop the search.
std::optional<std::string> trim_nonempty_from_object_keys(const Json& object, std::span<const std::string_view> keys) {
  for (auto key : keys)
    if (auto text = nonempty_text_member(object, key)) return text;
  return std::nullopt;
}

std::optional<std::string> trim_nonempty_from_object_keys(const Json& object,
                                                          std::initializer_list<std::string_view> keys) {
  return trim_nonempty_from_object_keys(object, std::span<const std::string_view>(keys.begin(), keys.size()));
}

std::vector<std::string> nonempty_texts(const Json* array) {
  std::vector<std::string> texts;
  if (array == nullptr || !array->is_array()) return texts;
  // Skipped elements leave no gap, so [" a ", 5, "b"] gives "a", "b" and positions no longer match
  // the array's.
  for (const auto& element : *array)
    if (auto text = nonempty_text(&element)) texts.push_back(std::move(*text));
  return texts;
}

std::optional<std::uint64_t> whole_number(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // Unsigned is tested first because is_number_integer is true for it as well, and a value above
  // the signed maximum would not survive the signed read below.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    if (number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> whole_number_member(const Json& object, std::string_view key) {
  return whole_number(json_member(object, key));
}

std::optional<std::uint64_t> parse_u64_like(const Json& value) {
  if (value.is_number_integer()) return whole_number(&value);
  if (!value.is_string()) return std::nullopt;
  auto text = trim_whitespace(value.get_ref<const std::string&>());
  // Only one sign is dropped: "+5" is 5, while "++5" fails in the digit loop.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps. With 1844674407370955161 read so far, a last
    // digit 5 gives exactly the 64-bit maximum and passes; a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (parsed > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    parsed = parsed * 10 + digit;
  }
  return parsed;
}

std::optional<std::uint64_t> count_member(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  return value ? parse_u64_like(*value) : std::nullopt;
}

std::optional<bool> bool_member(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace ostrel::infra
