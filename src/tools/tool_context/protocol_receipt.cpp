#include "tools/tool_context/protocol_receipt.hpp"

#include <array>
#include <string>
#include <utility>

#include "infra/records/record.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_context/tool_result_envelope_builder.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_results/followup_contract.hpp"
#include "tools/tool_results/model_context_compaction.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::size_t receipt_summary_compaction_depth = 2;
constexpr std::array<std::string_view, 3> regrouped_summary_keys{"receipt_header", "followup_contract",
                                                                 "preview_digest"};

bool summary_was_regrouped(const Json& summary) {
  for (auto key : regrouped_summary_keys) {
    if (summary.contains(key)) return true;
  }
  return false;
}

Json receipt_header(const ToolResultEnvelopeV2& envelope) {
  Json header = {{"status", envelope.status}, {"coverage", envelope.coverage}};
  if (envelope.display_ref) header["display_ref"] = *envelope.display_ref;
  if (envelope.recovery_entry_ref) header["recovery_entry_ref"] = *envelope.recovery_entry_ref;
  if (envelope.returned_count) header["returned_count"] = *envelope.returned_count;
  if (envelope.total_count) header["total_count"] = *envelope.total_count;
  if (envelope.exact_read_plan) {
    auto plan = infra::json_parse(infra::json_dump(infra::write_record(*envelope.exact_read_plan)));
    header["exact_read_plan"] = plan && plan->is_object() ? std::move(*plan) : Json(nullptr);
  }
  return header;
}

Json regrouped_summary(const Json& summary, const ToolResultEnvelopeV2& envelope) {
  Json out = Json::object();
  Json contract = Json::object();
  Json preview = Json::object();
  for (const auto& [key, value] : summary.items()) {
    if (protocol_receipt_contract_key(key)) {
      contract[key] = value;
    } else if (protocol_receipt_preview_key(key)) {
      preview[key] = compact_value_for_model_context(value, receipt_summary_compaction_depth);
    } else {
      out[key] = value;
    }
  }
  if (!contract.empty()) out["followup_contract"] = std::move(contract);
  if (!preview.empty()) out["preview_digest"] = std::move(preview);
  out["receipt_header"] = receipt_header(envelope);
  return out;
}

std::optional<Json> receipt_summary(const ToolResultEnvelopeV2& envelope) {
  if (!envelope.result_summary) return std::nullopt;
  const Json& summary = *envelope.result_summary;
  if (!summary.is_object()) return compact_value_for_model_context(summary, receipt_summary_compaction_depth);
  if (summary_was_regrouped(summary)) return summary;
  return regrouped_summary(summary, envelope);
}

}  // namespace

ToolResultProtocolReceiptV2 protocol_receipt_from_envelope(const ToolResultEnvelopeV2& envelope) {
  ToolResultProtocolReceiptV2 receipt;
  static_cast<ToolResultCommonFieldsV2&>(receipt) = envelope;
  receipt.payload_tier = "protocol_receipt";
  receipt.result_summary = receipt_summary(envelope);
  return receipt;
}

std::optional<Json> tool_result_protocol_receipt_to_json_value(const ToolResultProtocolReceiptV2& receipt) {
  // Read back from the very text that is sized, so the two forms cannot drift
  // apart; a summary nested deeper than the reader allows fails here.
  auto value = infra::json_parse(infra::json_dump(write_tool_result_protocol_receipt(receipt)));
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

Json tool_result_serialize_failure_payload(std::string_view request_id, std::uint32_t step,
                                           const llm::ToolUseRequest& call, const Json& result,
                                           std::string_view error) {
  return Json{
      {"artifact_ref", artifact_ref_for(request_id, step, call.id)},
      {"available_capabilities", Json::array()},
      {"coverage", "summary"},
      {"derived_confidence", "low"},
      {"error", error},
      {"json_pointer_supported", true},
      {"mode", "tool_result_v2"},
      {"preferred_read_mode", "json_pointer"},
      {"preferred_read_quality", "exact_structured"},
      {"preferred_read_source", "wire_result"},
      {"primary_payload_kind", "none"},
      {"raw_available", true},
      {"raw_shape", "structured_json"},
      {"raw_size_chars", infra::json_compact_chars(result)},
      {"raw_source", "wire_result"},
      {"raw_source_quality", "exact_structured"},
      {"raw_truncated", true},
      {"request_id", request_id},
      {"schema_version", 6},
      {"status", "error"},
      {"tool_call_id", call.id},
      {"tool_name", call.name},
      {"unknown_fields_possible", true},
  };
}

Json tool_result_protocol_receipt_fallback(std::string_view request_id, std::uint32_t step,
                                           const llm::ToolUseRequest& call, const Json& result) {
  Json fallback =
      tool_result_serialize_failure_payload(request_id, step, call, result, "tool_result_receipt_serialize_failed");
  fallback["payload_tier"] = "protocol_receipt";
  return fallback;
}

Json build_tool_result_protocol_receipt_content(const runtime::ToolSessionState& session, std::string_view request_id,
                                                std::uint32_t step, const llm::ToolUseRequest& call,
                                                const Json& result,
                                                const std::optional<PersistedToolResultArtifact>& artifact) {
  const auto receipt =
      protocol_receipt_from_envelope(build_tool_result_envelope(session, request_id, step, call, result, artifact));
  if (auto value = tool_result_protocol_receipt_to_json_value(receipt)) return std::move(*value);
  return tool_result_protocol_receipt_fallback(request_id, step, call, result);
}

}  // namespace ostrel::tools
