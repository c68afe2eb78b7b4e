#pragma once
// The failure a model is expected to act on: the compact JSON text of
// {"error", "error_code", "hint", "reason", "retryable": false} plus any
// tool-specific fields, and the reverse step that finds the error code in any
// failure text (structured, or "CODE: message").
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::llm {

// Code, reason and hint are kept exactly as given. The members of `extra`
// (when it is an object; anything else is ignored) are merged over the base
// fields, so an extra may set "retryable" true or replace the reason.
std::string structured_runtime_error_with_extra(std::string_view error_code, std::string_view reason,
                                                std::string_view hint,
                                                const std::optional<infra::Json>& extra = std::nullopt);

// The code of a failure text: "error_code" (or "code" when there is no
// "error_code" key), then "error", of a JSON object; else the code token at
// the start of the text.
std::optional<std::string> extract_runtime_error_code(std::string_view text);

// The upper snake case word (with at least one "_") before the first white
// space or ":" of the trimmed text.
std::optional<std::string> runtime_error_code_token(std::string_view text);

}  // namespace ostrel::llm
