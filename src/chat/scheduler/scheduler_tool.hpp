#pragma once
// The `scheduler` tool: the model creates a one-time task that runs a prompt
// as a new chat after some minutes or at a local date and time. Under "Ask
// each time" (default_permissions) the user approves the task before it is
// stored, since its prompt later runs unattended; the other modes store it at
// once. A verified scheduled run never reaches the tool (the dispatcher
// refuses it there).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/chat_events.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"
#include "chat/tool_calls/tool_registry.hpp"
#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::chat {

struct SchedulerToolArgs {
  std::string action;
  std::string prompt;
  std::optional<std::string> name;
  std::string trigger_mode;
  std::optional<std::int64_t> after_minutes;
  std::optional<std::string> local_datetime;

  static constexpr infra::RecordForm form{.name = "SchedulerToolArgs", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("action", r.action);
    f.required("prompt", r.prompt);
    f.optional("name", r.name);
    f.required("trigger_mode", r.trigger_mode);
    f.optional("after_minutes", r.after_minutes);
    f.optional("local_datetime", r.local_datetime);
  }
};

// What the tool takes of its call.
struct SchedulerToolCall {
  ChatApp& app;
  ChatManager& manager;
  std::string_view request_id;
  std::string_view tool_call_id;
  std::string_view session_id;
  std::optional<std::string> ui_language;
  std::optional<std::string> model_id;
  std::optional<std::string> requested_model_id;
};

// {status "created", task, trigger_at, assistant_message}, the declined
// approval's payload, or a failure text for the model.
std::expected<infra::Json, std::string> tool_scheduler_with_language(const SchedulerToolCall& call,
                                                                     const infra::Json& arguments);

void register_scheduler_tool(ToolHandlers& handlers);

}  // namespace ostrel::chat
