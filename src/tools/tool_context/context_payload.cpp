/*
 * Decides in which of three forms a tool result goes into the context and builds it: a full
 * envelope, a protocol receipt or a runtime state record. The call's name and input and the result
 * together choose the form, and one builder then produces the JSON. The envelope and runtime state
 * builders replace a value that cannot be serialised to an object with a fixed fallback, so a
 * payload still comes out. The runtime state form also carries a one-line summary, written here
 * from the tool's status, message or failure.
 */
#include "tools/tool_context/context_payload.hpp"

#include <fmt/format.h>

#include <utility>

#include "infra/records/record.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "llm/tool_argument_recovery.hpp"
#include "tools/tool_context/protocol_receipt.hpp"
#include "tools/tool_context/result_category.hpp"
#include "tools/tool_context/result_error.hpp"
#include "tools/tool_context/runtime_state_payload.hpp"
#include "tools/tool_context/tool_result_envelope_builder.hpp"
#include "tools/tool_results/request_summaries.hpp"
#include "tools/tool_results/result_status.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Internal choice between the three builders; payload_form makes it and
// build_tool_result_context_payload_for_request acts on it.
enum class PayloadForm { envelope, receipt, runtime_state };

// Limits on text copied from a result into a summary, so that a long message or name cannot swell
// the one-line text.
constexpr std::size_t message_summary_max_chars = 220;
constexpr std::size_t user_name_max_chars = 160;

PayloadForm payload_form(const llm::ToolUseRequest& call, const Json& result) {
  // A call refused because its arguments did not parse never ran: the model
  // gets the refusal and its hint, whatever form the tool's results take.
  if (llm::is_malformed_tool_input(call.input)) return PayloadForm::envelope;
  // From here the order matters. Code execution, by exec, python or a skill run that executes
  // code, is given the envelope before the general classification is asked, so its category cannot
  // turn it into a receipt or a state record.
  const std::string canonical = canonical_tool_name(call.name);
  if (canonical == "exec" || canonical == "python") return PayloadForm::envelope;
  if (canonical == "skills" && skill_run_is_code_execution(result)) return PayloadForm::envelope;
  // The switch has no default, which lets the compiler warn when a new category is not handled.
  // The return after it covers a value outside the enumerators and picks the receipt, the same
  // form as for an unknown category.
  switch (classify_tool_result_category(call.name, call.input, result)) {
    case ToolResultCategory::unknown:
    case ToolResultCategory::workspace_artifact:
      return PayloadForm::receipt;
    case ToolResultCategory::state_result:
      return PayloadForm::runtime_state;
    case ToolResultCategory::skill_resource_context_load:
    case ToolResultCategory::semantic_source:
    case ToolResultCategory::derivative_read:
      return PayloadForm::envelope;
  }
  return PayloadForm::receipt;
}

// Words the summary by the result's status. The artifact type is taken from the result, then from
// the call's input, then as "office", so the sentence reads well with sparse results.
std::string office_state_summary(const llm::ToolUseRequest& call, const Json& result) {
  const std::string artifact_type =
      infra::nonempty_text_member(result, "artifact_type")
          .or_else([&] { return infra::nonempty_text_member(call.input, "artifact_type"); })
          .value_or("office");
  const std::string skill = infra::nonempty_text_member(result, "skill").value_or("Office skill");
  const std::string status = infra::nonempty_text_member(result, "status").value_or("");
  const auto workspace_ref = infra::nonempty_text_member(result, "workspace_ref");

  // Only this status looks for the place in the nested "final" object; the built, QA and planned
  // texts use workspace_ref. Without a reference the sentence simply ends earlier.
  if (status == "final_ready") {
    const Json* final_object = infra::json_member(result, "final");
    const auto ref = final_object != nullptr ? infra::nonempty_text_member(*final_object, "ref") : std::nullopt;
    return ref ? fmt::format("Final {} artifact ready via {} at {}.", artifact_type, skill, *ref)
               : fmt::format("Final {} artifact ready via {}.", artifact_type, skill);
  }
  if (status == "runtime_ready") return fmt::format("Open-source Office runtime ready for {} via {}.", artifact_type, skill);
  if (status == "qa_succeeded") {
    return workspace_ref ? fmt::format("QA completed for {} artifact via {} at {}.", artifact_type, skill, *workspace_ref)
                         : fmt::format("QA completed for {} artifact via {}.", artifact_type, skill);
  }
  if (status == "builder_succeeded") {
    return workspace_ref ? fmt::format("Built {} artifact via {} at {}.", artifact_type, skill, *workspace_ref)
                         : fmt::format("Built {} artifact via {}.", artifact_type, skill);
  }
  // Reached for any status not matched above, including a missing one, so "Planned" is the general
  // wording for a call that did not fail.
  return workspace_ref ? fmt::format("Planned {} workspace via {} at {}.", artifact_type, skill, *workspace_ref)
                       : fmt::format("Planned {} workspace via {}.", artifact_type, skill);
}

// A failed call is summarised as the failure, whatever state it would have reported.
std::optional<std::string> failure_summary(const llm::ToolUseRequest& call, const Json& result) {
  if (!result_reports_failure(result)) return std::nullopt;
  const std::string canonical = canonical_tool_name(call.name);
  // Uses the canonical tool name, so calls made under different names of one tool read alike: an
  // error text "disk full" from exec gives "exec call failed: disk full".
  if (const auto error = result_error_text(result)) return fmt::format("{} call failed: {}", canonical, *error);
  return fmt::format("{} call failed.", canonical);
}

// Gives none for a missing or empty message, which lets each caller go on to its next source of
// text.
std::optional<std::string> cut_message(const Json& result) {
  const auto message = infra::nonempty_text_member(result, "message");
  if (!message) return std::nullopt;
  return infra::truncate_chars(*message, message_summary_max_chars);
}

Json runtime_state_payload(std::string_view request_id, const llm::ToolUseRequest& call, const Json& result) {
  ToolRuntimeStatePayloadV1 payload;
  payload.request_id = std::string(request_id);
  payload.tool_name = call.name;
  payload.tool_call_id = call.id;
  // The failure flag is worked out once and drives both the status and the error fields. A
  // successful result leaves `error` and `error_details` unset, whatever error-like members it
  // has.
  const bool failed = result_reports_failure(result);
  payload.status = envelope_status_from_result(result, failed);
  payload.state_kind = tool_runtime_state_kind(call, result);
  payload.state_summary = tool_runtime_state_summary(call, result);
  payload.state = build_tool_runtime_state_value(call.name, result);
  if (failed) {
    payload.error = result_error_text(result);
    payload.error_details = result_error_details(result);
  }
  // The text form read back, as for the other forms: what cannot be read back
  // (nesting past the reader's limit) takes the fallback.
  auto value = infra::json_parse(infra::json_dump(infra::write_json(payload)));
  if (value && value->is_object()) return std::move(*value);
  // The fallback keeps the ids, the state kind and the raw state, but sets the status to "error"
  // and replaces the summary with a marker. Moving the state out of the payload is fine at this
  // point, because the payload has already been written and is not read again.
  return Json{
      {"mode", "tool_runtime_state_v1"},
      {"schema_version", 1},
      {"request_id", request_id},
      {"tool_name", call.name},
      {"tool_call_id", call.id},
      {"result_category", "state_result"},
      {"status", "error"},
      {"state_kind", payload.state_kind},
      {"state_summary", "tool_runtime_state_serialize_failed"},
      {"state", std::move(payload.state)},
  };
}

// Builds the envelope and converts it to JSON in one go; a failed conversion and a value that is
// not an object both lead to the shared fallback, which is rebuilt from the call and result and
// not from the envelope.
Json envelope_payload(const runtime::ToolSessionState& session, std::string_view request_id, std::uint32_t step,
                      const llm::ToolUseRequest& call, const Json& result,
                      const std::optional<PersistedToolResultArtifact>& artifact) {
  auto value =
      tool_result_envelope_to_json_value(build_tool_result_envelope(session, request_id, step, call, result, artifact));
  if (value && value->is_object()) return std::move(*value);
  return tool_result_envelope_fallback(request_id, step, call, result);
}

}  // namespace

Json tool_result_envelope_fallback(std::string_view request_id, std::uint32_t step, const llm::ToolUseRequest& call,
                                   const Json& result) {
  Json fallback =
      tool_result_serialize_failure_payload(request_id, step, call, result, "tool_result_envelope_serialize_failed");
  // Set on every fallback, so that readers of the envelope find "artifacts" as an array, here an
  // empty one, even though any persisted artifact is not named in it.
  fallback["artifacts"] = Json::array();
  return fallback;
}

// Picks the first text that applies: the failure, then the tool's own wording, then the result's
// message, and last a generic sentence. Failure has to come first, since an office result could
// otherwise be summed up as "Planned" although the call failed.
std::string tool_runtime_state_summary(const llm::ToolUseRequest& call, const Json& result) {
  if (auto failure = failure_summary(call, result)) return std::move(*failure);
  const std::string canonical = canonical_tool_name(call.name);
  if (canonical == "office") return office_state_summary(call, result);
  if (canonical == "skills") {
    // When no action can be determined, control falls through to the general message and the
    // generic sentence at the end. A "list" action reports the number of entries, or 0 when
    // "skills" is missing or not an array.
    if (const auto action = skills_tool_action_from_values(call.input, result)) {
      if (*action != "list") return fmt::format("Skills {} state updated.", *action);
      const Json* skills = infra::json_member(result, "skills");
      return fmt::format("Loaded {} skill entries.", skills != nullptr && skills->is_array() ? skills->size() : 0);
    }
  }
  // A message wins over the name; with neither present, the call is described as a change of
  // preferences.
  if (canonical == "user") {
    if (auto message = cut_message(result)) return std::move(*message);
    if (const auto name = infra::nonempty_text_member(result, "name"))
      return "User name available: " + infra::truncate_chars(*name, user_name_max_chars);
    return "User preferences updated.";
  }
  if (auto message = cut_message(result)) return std::move(*message);
  return fmt::format("{} state updated.", canonical);
}

ToolResultContextPayload build_tool_result_context_payload_for_request(
    const runtime::ToolSessionState& session, std::string_view request_id, std::uint32_t step,
    const llm::ToolUseRequest& call, const Json& result, const std::optional<PersistedToolResultArtifact>& artifact) {
  // Each form returns from its own case. The receipt after the switch serves a value outside the
  // enumerators, matching the default choice in payload_form. The runtime state form takes no
  // session, step or artifact, so a persisted artifact is not mentioned in it by this path.
  switch (payload_form(call, result)) {
    case PayloadForm::envelope:
      return envelope_payload(session, request_id, step, call, result, artifact);
    case PayloadForm::receipt:
      return build_tool_result_protocol_receipt_content(session, request_id, step, call, result, artifact);
    case PayloadForm::runtime_state:
      return runtime_state_payload(request_id, call, result);
  }
  return build_tool_result_protocol_receipt_content(session, request_id, step, call, result, artifact);
}

}  // namespace ostrel::tools
