#pragma once
// Lenient readers of the members of a model's JSON answer, shared by the
// router and curator parsers: a wrong type or an unreadable value reads as
// missing, never as an error.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// A copy of the member, none when the key is missing.
std::optional<infra::Json> answer_member(const infra::Json& object, std::string_view key);

// A string member trimmed, its ASCII letters lower-cased and every "-" made
// "_"; none for a missing or non-string member.
std::optional<std::string> answer_token(const infra::Json& object, std::string_view key);

// A JSON number, or a string holding a decimal number (trimmed), clamped to
// 0..1; 0 when missing or unreadable.
double answer_confidence(const infra::Json& object, std::string_view key);

}  // namespace ostrel::llm
