#include "tools/tool_context/tool_result_envelope_builder.hpp"

#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::tools {

// Least envelope until the builder lands: identification only.
ToolResultEnvelopeV2 build_tool_result_envelope(const runtime::SessionState&, std::string_view request_id,
                                                std::uint32_t step, const llm::ToolUseRequest& call,
                                                const infra::Json&,
                                                const std::optional<PersistedToolResultArtifact>& artifact) {
  ToolResultEnvelopeV2 envelope;
  envelope.mode = "tool_result_v2";
  envelope.schema_version = 6;
  envelope.request_id = std::string(request_id);
  envelope.artifact_ref = artifact ? artifact->artifact_ref : artifact_ref_for(request_id, step, call.id);
  envelope.tool_name = call.name;
  envelope.tool_call_id = call.id;
  envelope.status = "ok";
  envelope.coverage = "full";
  envelope.derived_confidence = "high";
  envelope.raw_available = true;
  return envelope;
}

std::optional<infra::Json> tool_result_envelope_to_json_value(const ToolResultEnvelopeV2& envelope) {
  return infra::Json::parse(infra::write_record(envelope).dump());
}

}  // namespace ostrel::tools
