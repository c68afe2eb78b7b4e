#pragma once
// The tools of the application and the tool registry of one turn. Features
// register their tools into a `ToolHandlers` value once, when the application
// is assembled (`builtin_tool_handlers`, one line per tool); each turn builds
// its registry from the catalogue of that moment and that value
// (`ToolManager::build_registry`) and hands it to every call through
// `ToolTurnContext::tools`. Nothing here is process-wide: a test builds the
// tools and the registry it needs.
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/step_result.hpp"
#include "llm/tool_definition.hpp"

namespace ostrel::runtime {
struct SessionState;
}

namespace ostrel::chat {

struct ToolCallContext;

// A tool yields its JSON value or an error text (a plain message, or the JSON
// text of a structured error).
using ToolHandler = std::function<std::expected<infra::Json, std::string>(const ToolCallContext&)>;

// The progress item whose arguments a tool shapes: the call starts ("stage")
// or ends ("receipt").
struct ToolProgressItem {
  runtime::SessionState& session;
  std::string_view request_id;
  const llm::ToolUseRequest& call;
  std::string_view phase;
};

// What a tool adds to the turn's common handling of its calls, registered with
// its definition and handler from the tool's own folder. Every member may be
// left empty, which keeps the common behaviour written beside each.
struct ToolHooks {
  // The loop guard's key of a call after "<name>|"; empty: the whole input.
  std::function<std::string(const infra::Json& input)> loop_guard_key;
  // The hint of a loop-guard refusal; none: the common hint.
  std::function<std::optional<std::string>(const infra::Json& input)> loop_guard_hint;
  // The "action" of the call's "tool.call.done" and "tool.call.failed" events; empty: "".
  std::function<std::string(const infra::Json& input)> log_action;
  // The retry hint of a malformed call, from the model layer's action hint;
  // none: the plain retry hint.
  std::function<std::optional<std::string>(const std::optional<std::string>& action)> malformed_call_hint;
  // The arguments a progress item shows, from the stream's reading of the
  // call; empty: that reading.
  std::function<infra::Json(const ToolProgressItem& item, infra::Json args)> progress_args;
  // The arguments shown while the call streams and kept for later steps:
  // the secrets no one may see taken out; empty: as they are.
  std::function<infra::Json(infra::Json args)> shown_args;
  // The capability of its calls in the turn's diagnostics; empty: "unknown".
  std::string capability_label;
  // A line later steps of the request show about one of its result records
  // (the record as stored in the transcript); none: nothing.
  std::function<std::optional<std::string>(const infra::Json& record)> step_context_hint;

  // No member set: the tool adds nothing to the common handling.
  bool empty() const {
    return !loop_guard_key && !loop_guard_hint && !log_action && !malformed_call_hint && !progress_args &&
           !shown_args && capability_label.empty() && !step_context_hint;
  }
};

// How a tool's name is matched when its hooks are looked up.
enum class ToolNameMatch { exact, any_case };

// The registered tools. A built-in tool registers its definition and its
// handler together (`add`), from its own folder; a tool whose definition comes
// from elsewhere (a TOOL.md folder, a test's `ToolRegistration`) registers its
// handler alone (`insert_or_assign`).
class ToolHandlers {
 public:
  ToolHandlers() = default;
  ToolHandlers(std::initializer_list<std::pair<const std::string, ToolHandler>> handlers) : handlers_(handlers) {}

  // Offers `definition` to the model and runs calls of its name with
  // `handler`, its calls handled with `hooks`. A name added before keeps its
  // place and takes the new values.
  void add(llm::ToolDefinition definition, ToolHandler handler, ToolHooks hooks = {});

  // Runs calls of `name` (exact bytes) with `handler`, offering nothing.
  void insert_or_assign(std::string name, ToolHandler handler, ToolHooks hooks = {});

  // The handler registered under exactly `name`; null when there is none.
  const ToolHandler* find(std::string_view name) const;

  // The hooks of the tool registered under `name`: exactly, or with its
  // ASCII letters in any case (the exact name first); null when there is none.
  const ToolHooks* hooks(std::string_view name, ToolNameMatch match = ToolNameMatch::any_case) const;

  // The definitions given to `add`, in the order they were added.
  const std::vector<llm::ToolDefinition>& definitions() const { return definitions_; }

 private:
  std::vector<llm::ToolDefinition> definitions_;
  std::map<std::string, ToolHandler, std::less<>> handlers_;  // tool name (exact bytes) -> handler
  std::map<std::string, ToolHooks, std::less<>> hooks_;      // tool name (exact bytes) -> hooks
};

struct ToolRegistry {
  // What the turn offers the model, sorted by name bytes.
  std::vector<llm::ToolDefinition> definitions;
  std::shared_ptr<const ToolHandlers> handlers;  // null: no tool has a handler

  // The handler registered under exactly `name`; null when there is none.
  const ToolHandler* find(std::string_view name) const;
  // The hooks registered under `name`; null when there are none.
  const ToolHooks* hooks(std::string_view name, ToolNameMatch match = ToolNameMatch::any_case) const;
};

}  // namespace ostrel::chat
