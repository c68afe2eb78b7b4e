#pragma once
// Reading members of tool arguments and results, the one way the chat code
// does it.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::chat {

// The member's text when `value` is an object and the member is a string.
const std::string* text_member(const infra::Json& value, std::string_view key);

// The member's text trimmed, when that is not empty.
std::optional<std::string> nonblank_text_member(const infra::Json& value, std::string_view key);

// The member's text trimmed; empty when it is missing or not a string.
std::string trimmed_text_member(const infra::Json& value, std::string_view key);

// The member's bool when it is one.
std::optional<bool> bool_member(const infra::Json& value, std::string_view key);

}  // namespace ostrel::chat
