#pragma once
// What every form of a tool result tells the model about a failed call: the
// short error text and the structured details beside it (code, reason, hint,
// schema issues, retryable).
#include <optional>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// The result's "error" (trimmed, non-text values as compact JSON) cut to 220
// characters; for a result that reports a failure without one, its "message"
// or "reason". None for a result that neither has an error nor reports one.
std::optional<std::string> result_error_text(const infra::Json& result);

// The result's "error_code", "reason", "hint", "issues" and "retryable" that
// are present and not null; none when it has none of them.
std::optional<infra::Json> result_error_details(const infra::Json& result);

}  // namespace ostrel::tools
