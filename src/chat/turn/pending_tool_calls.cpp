#include "chat/turn/pending_tool_calls.hpp"

#include <map>
#include <mutex>

#include "infra/clock.hpp"
#include "infra/text/utf8.hpp"
#include "llm/transport/stream_errors.hpp"
#include "telemetry/event.hpp"

namespace ostrel::chat::turn_pending {

namespace {

using infra::Json;

struct Handlers {
  std::mutex mutex;
  std::map<std::string, ToolHandler> by_name;
};

Handlers& handlers() {
  static Handlers instance;
  return instance;
}

std::optional<ToolHandler> handler_for(const std::string& name) {
  auto& all = handlers();
  std::lock_guard lock(all.mutex);
  auto found = all.by_name.find(name);
  if (found == all.by_name.end()) return std::nullopt;
  return found->second;
}

ToolCallPhaseOutcome outcome_of(const llm::ToolUseRequest& call, Json result, bool is_error,
                                std::optional<std::string> blocked) {
  return ToolCallPhaseOutcome{.tool_use = call,
                              .blocked_reason = std::move(blocked),
                              .raw_result = result,
                              .result = std::move(result),
                              .is_error = is_error};
}

}  // namespace

ToolHandlerRegistration::ToolHandlerRegistration(std::string name, ToolHandler handler) : name_(std::move(name)) {
  auto& all = handlers();
  std::lock_guard lock(all.mutex);
  all.by_name[name_] = std::move(handler);
}

ToolHandlerRegistration::~ToolHandlerRegistration() {
  auto& all = handlers();
  std::lock_guard lock(all.mutex);
  all.by_name.erase(name_);
}

std::expected<ToolCallPhaseOutcome, std::string> execute_tool_call_phase(const ToolCallPhaseInput& input) {
  if (auto running = llm::ensure_stream_not_cancelled(input.token); !running) return std::unexpected(running.error());
  const llm::ToolUseRequest& call = input.tool_use;
  if (auto blocked = tool_loop_guard_block_result(input.loop_failures, call))
    return outcome_of(call, std::move(*blocked), true, "tool_loop");
  if (call.input.is_object() && call.input.value("__malformed_tool_call", false) == true)
    return outcome_of(call, Json{{"error", "Malformed tool call: " + call.input.value("__reason", std::string("unknown"))}},
                      true, "malformed");
  auto handler = input.enabled_tools.contains(call.name) ? handler_for(call.name) : std::nullopt;
  if (!handler) return outcome_of(call, Json{{"error", "Unknown tool: " + call.name}}, true, std::nullopt);
  auto value = (*handler)(call, input.token);
  if (!value && value.error() == llm::request_cancelled_error) return std::unexpected(value.error());
  if (!value) return outcome_of(call, Json{{"error", value.error()}}, true, std::nullopt);
  return outcome_of(call, std::move(*value), false, std::nullopt);
}

bool is_approval_rejected_payload(const Json& result) {
  return result.is_object() && result.value("success", true) == false && result.value("status", "") == "rejected";
}

std::string build_approval_rejected_final_response(std::string_view language, const Json&) {
  if (language == "cn") return "已取消：你拒绝了这次操作。";
  if (language == "ja") return "操作は拒否されたため、実行しませんでした。";
  return "Cancelled: you declined this action.";
}

std::optional<std::string> error_text_from_result(const Json& result) {
  if (!result.is_object()) return std::nullopt;
  auto error = result.find("error");
  if (error == result.end()) return std::nullopt;
  std::string text = error->is_string() ? error->get<std::string>() : infra::json_dump(*error);
  auto trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string envelope_status_from_result(const Json&, bool is_error) { return is_error ? "error" : "ok"; }

ToolCompletion finalize_tool_completion_common(std::string_view request_id, std::uint32_t step,
                                               const llm::ToolUseRequest& call, const Json& result,
                                               std::string_view status, bool failed) {
  app::StepProgress progress{.type = "tool_result",
                             .tool_name = call.name,
                             .status = failed ? "failed" : "completed",
                             .result = infra::OrderedJson(result),
                             .tool_call_id = call.id,
                             .step = step,
                             .timestamp = infra::now_unix_millis()};
  ToolContinuityRecord continuity{.request_id = std::string(request_id),
                                  .step = step,
                                  .tool_call_id = call.id,
                                  .tool_name = call.name,
                                  .status = std::string(status),
                                  .input = call.input,
                                  .result_digest = Json::object(),
                                  .created_at = telemetry::rfc3339_utc(infra::now())};
  return {std::move(progress), std::move(continuity)};
}

llm::ToolResultBlock build_tool_result_content_block(const llm::ToolUseRequest& call, const Json& result,
                                                     bool is_error) {
  return llm::ToolResultBlock{.tool_use_id = call.id,
                              .content = result,
                              .is_error = is_error ? std::optional<bool>(true) : std::nullopt};
}

std::vector<std::string> summarize_current_request_tool_results_from_messages(const std::vector<llm::AnthropicMessage>&,
                                                                              std::string_view) {
  return {};
}

}  // namespace ostrel::chat::turn_pending
