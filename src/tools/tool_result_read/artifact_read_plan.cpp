/*
 * Finds the request that reads a stored result back exactly by walking from artifact to artifact.
 * Each round loads the manifest, settles text-only artifacts from it alone, and otherwise loads
 * one stored source; that value may carry a ready plan, point to another artifact to visit next,
 * or have a plan worked out from its own content. The order matters: a carried plan ends the walk
 * before a pointer is followed.
 */
#include "tools/tool_result_read/artifact_read_plan.hpp"

#include <set>
#include <string>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_result_read/read_payload_kind.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "tools/tool_context/exact_read_plan.hpp"
#include "tools/tool_results/source_characteristics.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::uint64_t kWholeTextChars = 16000;

ToolResultPreferredReadRequest whole_text_plan(const std::string& artifact_ref, ToolResultRawSource source) {
  return ToolResultPreferredReadRequest{.artifact_ref = artifact_ref, .source = source, .char_limit = kWholeTextChars};
}

// The primary payload is chosen when the manifest prefers it and its quality is not a derived
// summary, or when it is present and not a text preview. So a present payload of kind text wins
// even where the manifest prefers the wire result, while a text preview of derived quality gives
// way to it.
ToolResultRawSource source_to_load(const ToolResultArtifactManifest& manifest) {
  const ToolResultSourceQuality effective = manifest.preferred_read_quality == ToolResultSourceQuality::unknown
                                                ? quality_of_payload_kind(manifest.primary_payload_kind)
                                                : manifest.preferred_read_quality;
  const bool preferred = manifest.preferred_read_source == ToolResultRawSource::primary_payload &&
                         effective != ToolResultSourceQuality::derived_summary;
  const bool present = manifest.primary_payload_present &&
                       manifest.primary_payload_kind != McpPrimaryPayloadKind::text_preview;
  return preferred || present ? ToolResultRawSource::primary_payload : ToolResultRawSource::wire_result;
}

// A plan the stored value carries itself: under "exact_read_plan", else
// under "preferred_read_request"; a present one that does not read is passed over.
std::optional<ToolResultPreferredReadRequest> embedded_plan(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find("exact_read_plan");
  // The second key is tried only when the first is absent, not when it is present but unreadable.
  if (found == value.end()) found = value.find("preferred_read_request");
  if (found == value.end()) return std::nullopt;
  auto plan = read_preferred_read_request(*found);
  if (!plan) return std::nullopt;
  return std::move(*plan);
}

std::optional<std::string> read_back_target(const ToolResultArtifactManifest& manifest, const Json& value) {
  if (infra::ascii_lowercase(manifest.tool_name) != "tool_result_read" || !value.is_object()) return std::nullopt;
  auto ref = value.find("artifact_ref");
  if (ref == value.end() || !ref->is_string()) return std::nullopt;
  const std::string_view trimmed = infra::trim_whitespace(ref->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  // A copy, since trimmed points into a value that ends with the current round.
  return std::string(trimmed);
}

}  // namespace

std::optional<ToolResultPreferredReadRequest> resolve_exact_read_plan_for_artifact(
    const runtime::ToolSessionState& session, std::string_view artifact_ref) {
  std::string current(infra::trim_whitespace(artifact_ref));
  if (current.empty()) return std::nullopt;
  std::set<std::string> visited;
  // insert reports false for a reference seen before: if A read B and B read A, a third round is
  // not entered and there is no plan.
  while (visited.insert(current).second) {
    auto manifest = load_tool_result_manifest(session, current);
    if (!manifest) return std::nullopt;
    // This uses the manifest's own preferred source, not source_to_load, and loads no value.
    if (manifest->preferred_read_mode == ToolResultReadMode::char_excerpt || !manifest->json_pointer_supported)
      return whole_text_plan(manifest->artifact_ref, manifest->preferred_read_source);

    const ToolResultRawSource source = source_to_load(*manifest);
    auto value = load_tool_result_source(session, current, source);
    if (!value) return std::nullopt;
    if (auto plan = embedded_plan(*value)) return plan;
    if (auto target = read_back_target(*manifest, *value)) {
      current = std::move(*target);
      continue;
    }

    const auto kind = read_payload_kind(source, manifest->primary_payload_kind, *value);
    const auto traits = resolve_source_characteristics(source, *value, kind);
    const bool suppress = traits.preferred_read_quality != ToolResultSourceQuality::exact_structured;
    if (auto plan = exact_read_plan_for_value(manifest->artifact_ref, source, suppress, *value)) return plan;
    if (!traits.json_pointer_supported) return whole_text_plan(manifest->artifact_ref, source);
    // No text request stands in for a value that supports JSON pointers but yields no plan.
    return std::nullopt;
  }
  return std::nullopt;  // a cycle of read-back results
}

}  // namespace ostrel::tools
