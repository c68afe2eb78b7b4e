/*
 * Tests a JSON value's type before reading it, so a wrong type yields null, empty text or zero
 * instead of an exception.
 */
#include "llm/wire_members.hpp"

#include <charconv>

namespace ostrel::llm {

const infra::Json* json_member(const infra::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  // The pointer leads into the object itself, so it must not outlive the object or a change that
  // removes the member.
  return found == object.end() ? nullptr : &*found;
}

std::string json_string_member(const infra::Json& object, std::string_view key) {
  const infra::Json* value = json_member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::uint64_t wire_usage_count(const infra::Json* value) {
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // The sign is tested first because -1 read as unsigned would become 2^64 - 1.
  if (value->is_number_integer()) return value->get<std::int64_t>() < 0 ? 0 : value->get<std::uint64_t>();
  if (!value->is_string()) return 0;
  const auto& text = value->get_ref<const std::string&>();
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Digits must fill the whole text: "12a" stops at the "a" and gives 0.
  return !text.empty() && error == std::errc() && end == text.data() + text.size() ? number : 0;
}

}  // namespace ostrel::llm
