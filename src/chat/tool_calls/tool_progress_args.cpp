#include "chat/tool_calls/tool_progress_args.hpp"

#include "mcp/mcp_install/mcp_install_redaction.hpp"
#include "skills/skill_progress.hpp"
#include "chat/skills/skill_mutation_interception.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

infra::Json tool_progress_display_args(runtime::SessionState& session, std::string_view request_id,
                                       const llm::ToolUseRequest& call, std::string_view phase) {
  infra::Json args = skills::normalize_tool_progress_args(call.name, call.input, std::string_view("mutation")).value_or(call.input);
  if (infra::equals_ignore_ascii_case(call.name, "mcp")) return redact_shown_tool_args(call.name, std::move(args));
  if (infra::equals_ignore_ascii_case(call.name, "skills") && args.is_object()) {
    const auto* action = infra::text_member(args, "action");
    const bool install = action != nullptr && infra::trim_whitespace(*action) == "install";
    const auto attempt = next_skill_operation_attempt_seq(session, request_id, call.id);
    skills::insert_skill_progress_operation_metadata(args, request_id, install ? "package" : "mutation", phase,
                                                     call.id, attempt);
  }
  return args;
}

infra::Json redact_shown_tool_args(std::string_view tool_name, infra::Json args) {
  if (!infra::equals_ignore_ascii_case(tool_name, "mcp")) return args;
  return mcp::redact_mcp_install_payload(args);
}

}  // namespace ostrel::chat
