/*
 * Turns one finished tool call into the envelope that describes it: where its raw value is read
 * from, what is shown inline, its status, counts, summary, attachments and how to read the rest
 * back. A source is chosen first, from the stored artifact if there is one and otherwise from the
 * live result, and its quality and shape steer the later steps. The builder fills the envelope in
 * dependency order, since counts, confidence and the read plan need to know whether the raw value
 * was cut, and the attachments need the output paths. The writers at the end turn the envelope
 * into JSON and leave out empty lists.
 */
#include "tools/tool_context/tool_result_envelope_builder.hpp"

#include <array>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/tool_result_shapes.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "tools/tool_context/envelope_counts.hpp"
#include "tools/tool_context/exact_read_plan.hpp"
#include "tools/tool_context/output_paths.hpp"
#include "tools/tool_context/per_tool_context.hpp"
#include "tools/tool_context/prompt_view.hpp"
#include "tools/tool_context/result_error.hpp"
#include "tools/tool_context/raw_context_limit.hpp"
#include "tools/tool_context/result_category.hpp"
#include "tools/tool_context/result_summary.hpp"
#include "tools/tool_context/tool_result_attachments.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/followup_contract.hpp"
#include "tools/tool_results/followup_handles.hpp"
#include "tools/tool_results/result_status.hpp"
#include "tools/tool_results/source_characteristics.hpp"
#include "tools/tool_results/value_excerpt.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Bounds a whole-source read plan when the inline value was not cut.
constexpr std::uint64_t fallback_read_plan_char_limit = 16000;
// Results of these tools get "high" confidence whatever their quality and even when cut.
constexpr std::array<std::string_view, 4> exactly_read_tools{"ask", "files", "skills", "tool_result_read"};

// The value read in place: the result, the stored primary payload, or the
// live result's primary payload, which `live` keeps.
struct ChosenSource {
  ToolResultRawSource source = ToolResultRawSource::wire_result;
  // Does not own the value. It points into the caller's result, into the stored artifact or at the
  // payload held through `live`, so it must not outlive them; value() needs it to be set.
  const Json* in_place = nullptr;
  McpPrimaryPayloadKind kind = McpPrimaryPayloadKind::none;
  mcp::McpPrimaryPayloadView live;

  const Json& value() const { return *in_place; }
};

// Only a structured or text payload is read in place of the result. With another kind, such as a
// text preview, or with no payload, the whole wire result is the source and the kind stays `none`.
ChosenSource source_of_live_result(const Json& result) {
  auto primary = mcp::view_mcp_primary_payload(result);
  if (primary.get() &&
      (primary.kind() == McpPrimaryPayloadKind::structured || primary.kind() == McpPrimaryPayloadKind::text)) {
    // The pointer and the kind are taken before the view is moved into `live`. Initialisers in
    // braces run from left to right, so `.live` has to stay last.
    const Json* payload = primary.get();
    return {.source = ToolResultRawSource::primary_payload, .in_place = payload, .kind = primary.kind(),
            .live = std::move(primary)};
  }
  return {.source = ToolResultRawSource::wire_result, .in_place = &result};
}

// A manifest may point at a payload that was never stored; the stored wire
// result (the call's own result) then stands in.
ChosenSource source_of_stored_result(const PersistedToolResultArtifact& artifact, const Json& result) {
  const auto& manifest = artifact.manifest;
  McpPrimaryPayloadKind kind = manifest.primary_payload_kind;
  // An explicit quality in the manifest wins; only an unknown one is worked out from the payload
  // kind.
  const ToolResultSourceQuality quality = manifest.preferred_read_quality == ToolResultSourceQuality::unknown
                                              ? quality_of_payload_kind(kind)
                                              : manifest.preferred_read_quality;
  // A preference for the payload is firm only when its quality is better than a derived summary.
  // For a text preview this decides alone: marked `derived_summary` it yields to the wire result,
  // marked `exact_structured` it is read.
  const bool prefers_payload_firmly = manifest.preferred_read_source == ToolResultRawSource::primary_payload &&
                                      quality != ToolResultSourceQuality::derived_summary;
  // A payload must really be stored, whatever the manifest says. Without a firm preference it is
  // still used if the manifest marks it present and it is not just a text preview.
  const bool use_payload =
      artifact.primary_payload &&
      (prefers_payload_firmly || (kind != McpPrimaryPayloadKind::text_preview && manifest.primary_payload_present));
  if (!use_payload) return {.source = ToolResultRawSource::wire_result, .in_place = &result};
  // A manifest that names no kind gets one from the shape of the stored payload: a text blob is
  // text, everything else counts as structured.
  if (kind == McpPrimaryPayloadKind::none)
    kind = tool_result_raw_shape(*artifact.primary_payload) == ToolResultRawShape::text_blob
               ? McpPrimaryPayloadKind::text
               : McpPrimaryPayloadKind::structured;
  return {.source = ToolResultRawSource::primary_payload, .in_place = &*artifact.primary_payload, .kind = kind};
}

// The result's own warnings, and the one of a text holding JSON that was kept as text.
std::optional<Json> result_warnings(const Json& result) {
  std::optional<Json> found;
  const Json* warnings = infra::json_member(result, "warnings");
  // Null, an empty array and a blank string count as no warning. Other values, an empty object
  // among them, are kept as they are.
  const bool blank = warnings == nullptr || warnings->is_null() || (warnings->is_array() && warnings->empty()) ||
                     (warnings->is_string() && infra::trim_whitespace(warnings->get_ref<const std::string&>()).empty());
  if (!blank) found = *warnings;
  const auto primary = mcp::view_mcp_primary_payload(result);
  if (const std::string* kept = primary.kept_as_text()) {
    if (!found) return Json::array({*kept});
    // Appending needs an array, so a single warning is wrapped first: "slow" with a kept-text
    // warning k becomes ["slow", k]. Without k it stays the plain string "slow".
    if (!found->is_array()) found = Json::array({std::move(*found)});
    found->push_back(*kept);
  }
  return found;
}

bool is_exactly_read_tool(std::string_view tool_name) {
  for (auto name : exactly_read_tools)
    if (infra::equals_ignore_ascii_case(tool_name, name)) return true;
  return false;
}

// The checks run from the tool to the result. A cut result is "high" from the files tool, "low"
// from an MCP alias and "medium" from another tool, while an uncut one that is not a derived
// summary is "high" for all of them.
std::string derived_confidence(std::string_view tool_name, ToolResultSourceQuality raw_quality, bool raw_truncated) {
  if (is_exactly_read_tool(tool_name)) return "high";
  if (raw_quality != ToolResultSourceQuality::derived_summary && !raw_truncated) return "high";
  return mcp::looks_like_mcp_tool_alias(tool_name) ? "low" : "medium";
}

// A plan without a pointer or a limit asks for the whole source. envelope_read_plan relies on this
// when it replaces a narrower plan.
ToolResultPreferredReadRequest whole_source_plan(const std::string& artifact_ref, ToolResultRawSource source) {
  ToolResultPreferredReadRequest plan;
  plan.artifact_ref = artifact_ref;
  plan.source = source;
  return plan;
}

// Starts from the plan that fits the value itself, falls back to reading the whole source, and
// lets a summary with a follow-up contract override both. Returns none when the value gave no
// plan, a JSON pointer can already read it and no such contract applies.
std::optional<ToolResultPreferredReadRequest> envelope_read_plan(const std::string& artifact_ref,
                                                                 const ToolResultSourceCharacteristics& source,
                                                                 const Json& raw_value,
                                                                 const std::optional<Json>& summary,
                                                                 bool raw_cut) {
  const bool exact_structured = source.preferred_read_quality == ToolResultSourceQuality::exact_structured;
  auto plan = exact_read_plan_for_value(artifact_ref, source.preferred_read_source, !exact_structured, raw_value);
  if (!plan) {
    // All three conditions must hold for the pointer to be enough: the source is better than a
    // derived summary, it supports pointers, and pointers are its preferred way of reading.
    const bool pointer_reads_it = source.raw_source_quality != ToolResultSourceQuality::derived_summary &&
                                  source.json_pointer_supported &&
                                  source.preferred_read_mode == ToolResultReadMode::json_pointer;
    if (!pointer_reads_it) {
      plan = whole_source_plan(artifact_ref, source.preferred_read_source);
      // A value cut inline is read back whole; a bounded read would show no more than the cut.
      if (!raw_cut) plan->char_limit = fallback_read_plan_char_limit;
    }
  }
  // A summary that carries its own follow-up contract is read back whole.
  if (summary && tool_result_summary_has_followup_contract(*summary) && exact_structured &&
      (!plan || plan->json_pointer || plan->array_limit || plan->char_limit))
    plan = whole_source_plan(artifact_ref, source.preferred_read_source);
  return plan;
}

// Overwrites a member of the same name. Does nothing when there is no summary, the summary is not
// an object or the value is missing, so callers need no checks of their own.
void set_summary_member(std::optional<Json>& summary, std::string_view key, const std::optional<std::string>& value) {
  if (summary && summary->is_object() && value) (*summary)[std::string(key)] = *value;
}

}  // namespace

ToolResultEnvelopeV2 build_tool_result_envelope(const runtime::ToolSessionState& session, std::string_view request_id,
                                                std::uint32_t step, const llm::ToolUseRequest& call,
                                                const Json& result,
                                                const std::optional<PersistedToolResultArtifact>& artifact) {
  const std::string& tool_name = call.name;
  const Json& input = call.input;
  ToolResultEnvelopeV2 envelope;
  envelope.mode = "tool_result_v2";
  envelope.schema_version = 6;
  envelope.request_id = std::string(request_id);
  // The stored copy's reference wins. Without one, the reference is made from the request, the
  // step and the call id, so the envelope still has one to give its attachments.
  envelope.artifact_ref = artifact ? artifact->artifact_ref : artifact_ref_for(request_id, step, call.id);
  envelope.tool_name = tool_name;
  envelope.tool_call_id = call.id;

  // Nothing of the result is copied: a large one is held once, read in place.
  const ChosenSource chosen = artifact ? source_of_stored_result(*artifact, result) : source_of_live_result(result);
  // Both the source and the value must come from `chosen`, so that the quality, shape and read
  // mode describe the value that is really read.
  const auto source = resolve_source_characteristics(chosen.source, chosen.value(), chosen.kind);
  envelope.raw_source = source.raw_source;
  envelope.raw_source_quality = source.raw_source_quality;
  envelope.raw_shape = source.raw_shape;
  envelope.primary_payload_kind = source.primary_payload_kind;
  envelope.json_pointer_supported = source.json_pointer_supported;
  envelope.preferred_read_source = source.preferred_read_source;
  envelope.preferred_read_quality = source.preferred_read_quality;
  envelope.preferred_read_mode = source.preferred_read_mode;

  // Declared outside the call so that a reference into it would stay valid: `raw_value` is used
  // again far below, for the read plan.
  std::optional<Json> compacted_run;
  const Json& raw_value = envelope_raw_value(tool_name, result, chosen.value(), compacted_run);
  envelope.prompt_view = build_prompt_view_data(tool_name, input, result);

  const std::size_t limit = tool_result_raw_context_max_chars();
  // Both conditions are needed. Without a stored copy the raw value would be lost if only the view
  // were kept, so it then goes inline next to the view.
  if (artifact && envelope.prompt_view) {
    // The view stands in for the raw value, which stays in the stored copy.
    envelope.raw_size_chars = llm::json_chars(raw_value);
    // Here "truncated" means that the value would not have fitted inline; a size equal to the
    // limit still fits.
    envelope.raw_truncated = envelope.raw_size_chars > limit;
  } else {
    auto excerpt = value_excerpt(raw_value, limit);
    envelope.raw_payload = std::move(excerpt.payload);
    envelope.raw_excerpt = std::move(excerpt.excerpt);
    envelope.raw_truncated = excerpt.truncated;
    envelope.raw_size_chars = excerpt.total_chars;
  }

  // Set before the status, which counts an error text as a failure even when neither the MCP check
  // nor the result's own report shows one.
  envelope.error = result_error_text(result);
  if (envelope.error) envelope.error_details = result_error_details(result);
  envelope.warnings = result_warnings(result);
  envelope.status = envelope_status_from_result(
      result, mcp::mcp_result_has_error(result) || envelope.error || result_reports_failure(result));
  envelope.derived = build_derived_context_block(tool_name, input, result, envelope.prompt_view.has_value());

  // Needs `raw_truncated`, so it has to come after the inline value has been settled.
  const auto counts = build_envelope_counts(tool_name, input, result, envelope.raw_truncated);
  envelope.returned_count = counts.returned_count;
  envelope.total_count = counts.total_count;
  envelope.coverage = std::string(tool_result_coverage_name(counts.coverage));

  envelope.result_summary = build_result_summary(tool_name, input, result);
  envelope.result_category = classify_tool_result_category(tool_name, input, result);
  // Copies the category into the summary as text, so that both places agree; a summary that is
  // missing or not an object is left alone.
  set_summary_member(envelope.result_summary, "result_category",
                     std::string(infra::enum_name(envelope.result_category)));

  envelope.available_capabilities = build_available_capabilities(tool_name, input, result, source.raw_source_quality);

  // With a stored copy, the handles and paths recorded in its manifest are used as they are;
  // otherwise they are collected from the live result.
  if (artifact) {
    envelope.path_handles = artifact->manifest.path_handles;
    envelope.output_paths = artifact->manifest.output_paths;
  } else {
    envelope.path_handles = collect_path_handle_texts(result);
    envelope.output_paths = extract_output_paths(tool_name, input, result);
  }
  // A reference recorded in the manifest wins over a fresh choice. The choice reads the envelope's
  // paths and handles, so both must be filled by now.
  envelope.display_ref = artifact && artifact->manifest.display_ref
                             ? artifact->manifest.display_ref
                             : select_display_ref(session, envelope.output_paths, envelope.path_handles,
                                                  collect_path_handle_paths(result));
  set_summary_member(envelope.result_summary, "display_ref", envelope.display_ref);

  // Takes the final output paths and the envelope's own artifact reference, so it runs after both
  // are set.
  envelope.artifacts = build_tool_result_attachments(session, result, envelope.output_paths, envelope.artifact_ref);

  // The envelope admits gaps when the source is only a derived summary, when the raw value was
  // cut, or when an MCP alias offers no known capabilities.
  envelope.unknown_fields_possible =
      envelope.raw_source_quality == ToolResultSourceQuality::derived_summary || envelope.raw_truncated ||
      (mcp::looks_like_mcp_tool_alias(tool_name) && envelope.available_capabilities.empty());
  envelope.derived_confidence = derived_confidence(tool_name, envelope.raw_source_quality, envelope.raw_truncated);

  // Built before the recovery reference is added below, so the contract test sees the summary
  // without that member.
  auto plan = envelope_read_plan(envelope.artifact_ref, source, raw_value, envelope.result_summary,
                                 envelope.raw_truncated);
  // The plan is kept only when a stored copy exists, since there is otherwise nothing to read
  // back. The hint on the next line depends on it too: a cut value without a stored copy gets
  // neither.
  if (artifact) envelope.exact_read_plan = std::move(plan);
  if (envelope.raw_truncated && envelope.exact_read_plan) envelope.rehydration_hint = std::string(llm::kCutToolResultHint);

  // The same reference as `display_ref`, so it is missing whenever that one is.
  envelope.recovery_entry_ref = envelope.display_ref;
  set_summary_member(envelope.result_summary, "recovery_entry_ref", envelope.recovery_entry_ref);

  // True for a stored copy even when nothing is inline, as when the prompt view took the raw
  // value's place.
  envelope.raw_available = artifact || envelope.raw_payload || envelope.raw_excerpt;
  return envelope;
}

// The record is written in full first; an empty request id and empty lists are then erased, so a
// reader must take a missing member as empty. Erasing from the ordered form keeps the order of the
// other members.
infra::OrderedJson write_tool_result_envelope(const ToolResultEnvelopeV2& envelope) {
  infra::OrderedJson written = infra::write_record(envelope);
  if (envelope.request_id.empty()) written.erase("request_id");
  if (envelope.available_capabilities.empty()) written.erase("available_capabilities");
  if (envelope.path_handles.empty()) written.erase("path_handles");
  if (envelope.output_paths.empty()) written.erase("output_paths");
  if (envelope.artifacts.empty()) written.erase("artifacts");
  return written;
}

// Goes through the writer above, so empty members are left out here as well. The returned optional
// always holds a value.
std::optional<Json> tool_result_envelope_to_json_value(const ToolResultEnvelopeV2& envelope) {
  return Json(write_tool_result_envelope(envelope));
}

}  // namespace ostrel::tools
