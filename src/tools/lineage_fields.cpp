/*
 * Reads the lineage arguments of a tool call and merges them into its result. The reference fields
 * are gathered into three lists, for sources, inputs and origins, and these are written together
 * with the confidence by one helper, first into the result and then into its summary, so both
 * places get the same values.
 */
#include "tools/lineage_fields.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using infra::OrderedJson;

void merge_lineage_into(Json& object, const std::vector<std::string>& sources, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& derived, const std::string& confidence) {
  merge_lineage_array_field(object, "source_artifact_refs", sources, lineage_ref_limit);
  merge_lineage_array_field(object, "input_artifact_refs", inputs, lineage_ref_limit);
  merge_lineage_array_field(object, "derived_from_refs", derived, lineage_ref_limit);
  if (confidence.empty()) return;
  auto existing = object.find("lineage_confidence");
  // A confidence string that is already there wins over the declared one; a value of another type
  // is replaced.
  if (existing != object.end() && existing->is_string()) return;
  object["lineage_confidence"] = cut_lineage_confidence(confidence);
}

}  // namespace

std::expected<ToolLineageArgs, std::string> read_tool_lineage_args(const Json& arguments) {
  return infra::read_json<ToolLineageArgs>(OrderedJson(arguments));
}

void attach_tool_lineage_fields(Json& result, const ToolLineageArgs& lineage) {
  // The upstream fields are other names for sources and end up in the same list.
  const OrderedJson* const source_values[] = {&lineage.source_artifact_refs, &lineage.source_artifact_ref,
                                               &lineage.upstream_artifact_refs, &lineage.upstream_artifact_ref};
  const OrderedJson* const input_values[] = {&lineage.input_artifact_refs, &lineage.input_artifact_ref};
  const OrderedJson* const derived_values[] = {&lineage.derived_from_refs, &lineage.derived_from_ref,
                                                &lineage.derived_from};
  const auto sources = collect_lineage_refs(source_values, lineage_ref_limit);
  const auto inputs = collect_lineage_refs(input_values, lineage_ref_limit);
  const auto derived = collect_lineage_refs(derived_values, lineage_ref_limit);
  const std::string confidence(infra::trim_whitespace(lineage.lineage_confidence.value_or("")));
  // Tested after collecting and trimming, so a confidence of blanks alone does not count as
  // declared.
  if (sources.empty() && inputs.empty() && derived.empty() && confidence.empty()) return;
  if (!result.is_object()) return;

  merge_lineage_into(result, sources, inputs, derived, confidence);
  auto summary = result.find("result_summary");
  // A summary that is a string, for example, is replaced by an empty object and its old value is
  // dropped.
  if (summary == result.end() || !summary->is_object()) result["result_summary"] = Json::object();
  merge_lineage_into(result["result_summary"], sources, inputs, derived, confidence);
}

}  // namespace ostrel::tools
