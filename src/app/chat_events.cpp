/*
 * Builds the JSON objects for chat events, running-request snapshots and model entries, with one
 * `to_payload` overload per record. Each overload starts from an empty object and adds keys one by
 * one, so the order of the statements is the order of the keys in the output. Plain members are
 * assigned directly and appear even when zero, false or empty. Optional members go through
 * `put_if_present`, which leaves the key out, or `put_or_null`, which keeps the key with a null.
 */
#include "app/chat_events.hpp"

namespace ostrel::app {

using infra::IpcJson;
using infra::payload_value;
using infra::put_if_present;
using infra::put_or_null;

// An item holding only the text "hi" and timestamp 5 becomes {"text":"hi","timestamp":5}. The keys
// are spelled here and again in `StepProgress::describe`, so a renamed key has to change in both
// places.
IpcJson to_payload(const StepProgress& progress) {
  IpcJson out = IpcJson::object();
  put_if_present(out, "type", progress.type);
  put_if_present(out, "textRole", progress.text_role);
  put_if_present(out, "toolName", progress.tool_name);
  put_if_present(out, "status", progress.status);
  put_if_present(out, "args", progress.args);
  put_if_present(out, "result", progress.result);
  put_if_present(out, "toolCallId", progress.tool_call_id);
  put_if_present(out, "mcpServerName", progress.mcp_server_name);
  put_if_present(out, "mcpOriginalName", progress.mcp_original_name);
  put_if_present(out, "mcpRole", progress.mcp_role);
  put_if_present(out, "step", progress.step);
  put_if_present(out, "text", progress.text);
  out["timestamp"] = progress.timestamp;
  put_if_present(out, "skills", progress.skills);
  put_if_present(out, "question", progress.question);
  put_if_present(out, "options", progress.options);
  // The list is a plain vector, not an optional, so emptiness is tested here to stand for absence.
  if (!progress.artifacts.empty()) out["artifacts"] = payload_value(progress.artifacts);
  return out;
}

IpcJson to_payload(const ProgressEvent& event) {
  IpcJson out = IpcJson::object();
  out["request_id"] = event.request_id;
  // The item is nested, not merged, so its camel case keys stay apart from the snake case
  // `request_id` beside it.
  out["progress"] = to_payload(event.progress);
  return out;
}

IpcJson to_payload(const ContextUsageEvent& event) {
  IpcJson out = IpcJson::object();
  out["request_id"] = event.request_id;
  out["step"] = event.step;
  out["attempt"] = event.attempt;
  out["usage_pct"] = event.usage_pct;
  out["display_usage_pct"] = event.display_usage_pct;
  out["budget_tokens"] = event.budget_tokens;
  out["trigger_tokens"] = event.trigger_tokens;
  out["estimated_tokens_before"] = event.estimated_tokens_before;
  out["estimated_tokens_after"] = event.estimated_tokens_after;
  out["estimated_total_tokens_before"] = event.estimated_total_tokens_before;
  out["estimated_total_tokens_after"] = event.estimated_total_tokens_after;
  out["tool_schema_estimated_tokens"] = event.tool_schema_estimated_tokens;
  out["autocompact_triggered"] = event.autocompact_triggered;
  out["autocompact_status"] = event.autocompact_status;
  out["total_prompt_over_budget"] = event.total_prompt_over_budget;
  return out;
}

IpcJson to_payload(const AskOption& option) {
  IpcJson out = IpcJson::object();
  out["id"] = option.id;
  out["label"] = option.label;
  return out;
}

IpcJson to_payload(const AskEventPayload& payload) {
  IpcJson out = IpcJson::object();
  out["request_id"] = payload.request_id;
  out["tool_call_id"] = payload.tool_call_id;
  out["question"] = payload.question;
  // Without options the key stays with a null, while an absent `kind` in the next line drops its
  // key altogether.
  put_or_null(out, "options", payload.options);
  put_if_present(out, "kind", payload.kind);
  return out;
}

IpcJson to_payload(const ApprovalRememberOption& option) {
  IpcJson out = IpcJson::object();
  out["key"] = option.key;
  out["scope"] = option.scope;
  // Only `family` can be missing; `key` and `scope` are written even as empty strings.
  put_if_present(out, "family", option.family);
  return out;
}

IpcJson to_payload(const ApprovalEventPayload& payload) {
  IpcJson out = IpcJson::object();
  out["request_id"] = payload.request_id;
  out["tool_call_id"] = payload.tool_call_id;
  out["tool_name"] = payload.tool_name;
  out["question"] = payload.question;
  // The proposal is already JSON and goes in as it is, whatever its shape.
  out["proposal"] = payload.proposal;
  put_if_present(out, "remember_option", payload.remember_option);
  return out;
}

IpcJson to_payload(const DoneEvent& event) {
  IpcJson out = IpcJson::object();
  out["request_id"] = event.request_id;
  out["content"] = event.content;
  return out;
}

IpcJson to_payload(const ErrorEvent& event) {
  IpcJson out = IpcJson::object();
  out["request_id"] = event.request_id;
  out["error"] = event.error;
  return out;
}

IpcJson to_payload(const RunningRequestSnapshot& snapshot) {
  IpcJson out = IpcJson::object();
  out["request_id"] = snapshot.request_id;
  out["session_id"] = snapshot.session_id;
  out["started_at"] = snapshot.started_at;
  // The two pending entries are tested independently, so a snapshot can carry both, one or
  // neither.
  put_if_present(out, "pending_ask", snapshot.pending_ask);
  put_if_present(out, "pending_approval", snapshot.pending_approval);
  return out;
}

IpcJson to_payload(const LlmModelEntry& entry) {
  IpcJson out = IpcJson::object();
  out["id"] = entry.id;
  // A model without an owner still has the key, as in {"id":"m1","owned_by":null}.
  put_or_null(out, "owned_by", entry.owned_by);
  return out;
}

}  // namespace ostrel::app
