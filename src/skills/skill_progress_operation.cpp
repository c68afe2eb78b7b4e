/*
 * Prepares the arguments shown for a running tool call and stamps an object with the fields its
 * rows are grouped by.
 */
#include "skills/skill_progress_operation.hpp"

#include <fmt/core.h>

#include "infra/text/utf8.hpp"
#include "llm/progress/stream_progress.hpp"

namespace ostrel::skills {

std::optional<infra::Json> normalize_tool_progress_args(std::string_view tool_name,
                                                        const std::optional<infra::Json>& input, std::string_view) {
  if (!input) return std::nullopt;
  // The stream's own reading of a call's arguments: a file write shows the
  // size of its content, never the content.
  return llm::build_stream_tool_progress_args(tool_name, infra::json_dump(*input));
}

void insert_skill_progress_operation_metadata(infra::Json& args, std::string_view request_id,
                                              std::string_view operation_kind, std::string_view phase,
                                              std::string_view tool_call_id, std::uint32_t attempt_seq) {
  if (!args.is_object()) return;
  const auto attempt_id = infra::trim_whitespace(tool_call_id);
  const auto role = infra::trim_whitespace(phase);
  args["operation_kind"] = std::string(operation_kind);
  // A blank call id leaves any earlier "attempt_id" in place, while "operation_id" below is still
  // rewritten. Request "r1" with call " c7 " gives "skill-op::r1::c7"; a blank call gives
  // "skill-op::r1::".
  if (!attempt_id.empty()) args["attempt_id"] = std::string(attempt_id);
  // Zero means no sequence number was given, so one already in the object stays.
  if (attempt_seq != 0) args["attempt_seq"] = attempt_seq;
  args["operation_id"] = fmt::format("skill-op::{}::{}", request_id, attempt_id);
  if (!role.empty()) args["presentation_role"] = std::string(role);
}

}  // namespace ostrel::skills
