/*
 * Typed readers for JSON members that answer a missing member, a wrong type or a non-object with
 * an empty result.
 */
#include "chat/json_members.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::chat {

// The pointer refers into the given value, so it must not outlive or survive a change to that
// member.
const std::string* text_member(const infra::Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::optional<std::string> nonblank_text_member(const infra::Json& value, std::string_view key) {
  const auto* text = text_member(value, key);
  if (text == nullptr) return std::nullopt;
  auto trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string trimmed_text_member(const infra::Json& value, std::string_view key) {
  const auto* text = text_member(value, key);
  return text ? std::string(infra::trim_whitespace(*text)) : std::string();
}

// Nothing is converted: the text "true" or the number 1 gives no value, which callers can tell
// apart from false.
std::optional<bool> bool_member(const infra::Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace ostrel::chat
