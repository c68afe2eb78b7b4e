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

}  // namespace ostrel::tools
