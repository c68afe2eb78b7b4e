#pragma once
// The record the turn keeps of each finished tool call, appended to the
// session's continuity index by the step loop. Stands here until the context
// packs bring their own record of the same name and fields.
#include <cstdint>
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::chat {

struct ToolContinuityRecord {
  std::string request_id;
  std::string tool_call_id;
  std::string tool_name;
  std::string status;  // "completed", "partial" or "failed"
  infra::Json input;
  infra::Json result_digest;
  std::vector<std::string> key_refs;
  std::string created_at;  // UTC, RFC 3339
  std::uint32_t step = 0;
};

}  // namespace ostrel::chat
