#pragma once
// The status of a finished tool call: failed when the call failed, else what
// the result's own "status" text says (trimmed, ASCII case ignored): "error"
// and "failed" are failures, "partial" is partial, anything else (or no text)
// is a success. The artifact manifest and the envelope word it differently.
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// "completed", "partial" or "failed".
std::string tool_result_artifact_status(const infra::Json& result, bool is_error);

// "ok", "partial" or "error".
std::string envelope_status_from_result(const infra::Json& result, bool is_error);

// Whether the result itself says the call failed: an "error" that is not null
// or blank, "success": false, or a failing "status". The tool-call phase writes
// every failure it sees (a tool's error text, a refusal, a guard's block) as a
// result with an "error", so this reads a call's own outcome from its result.
bool result_reports_failure(const infra::Json& result);

}  // namespace ostrel::tools
