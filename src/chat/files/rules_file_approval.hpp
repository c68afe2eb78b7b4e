#pragma once
// A files call that changes a rules file asks first: the global rules
// (`@ostrel_rules`) and a mounted folder's OSTREL.md become instructions of
// the system prompt of every later session, so writing, moving or removing
// either is the user's decision, whatever the folder's own write access says.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

struct RulesFileTarget {
  std::string reference;  // as the call names it
  std::filesystem::path path;
  bool global = false;  // the user-wide rules, else a mounted folder's
};

// The rules file a changing files action (write, append, begin_write, touch,
// mkdir, rm, mv, cp, materialize) would change, through its `path_ref` or
// `dest_ref`, links followed; none for any other call.
std::optional<RulesFileTarget> rules_file_target_of_call(const runtime::ToolSessionState& session,
                                                         const infra::Json& input);

// Asks for the change when the call targets a rules file: none to go on (no
// rules file, or approved), else the call's answer: the declined-approval
// value, or the approval's error.
std::optional<std::expected<infra::Json, std::string>> ask_before_changing_rules(const ToolCallContext& context);

}  // namespace ostrel::chat
