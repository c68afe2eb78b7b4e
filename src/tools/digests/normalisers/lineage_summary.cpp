#include "tools/digests/normalisers/lineage_summary.hpp"

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "tools/tool_lineage.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::array<std::string_view, 4> source_keys{"source_artifact_refs", "source_artifact_ref",
                                                      "upstream_artifact_refs", "upstream_artifact_ref"};
constexpr std::array<std::string_view, 2> input_keys{"input_artifact_refs", "input_artifact_ref"};
constexpr std::array<std::string_view, 3> derived_keys{"derived_from_refs", "derived_from_ref", "derived_from"};

// What the model declared, wherever it landed, holds at most lineage_ref_limit
// references; a reference a read or a materialisation implies comes on top.
std::vector<std::string> gather(std::span<const std::string_view> keys, const Json& entry, const Json& result,
                                const Json& arguments) {
  std::vector<std::string> list;
  for (const auto* origin : {&entry, &result, &arguments})
    for (const auto& ref : collect_lineage_refs_from_value_object(origin, keys, lineage_ref_limit))
      push_unique_lineage_ref(list, ref, lineage_ref_limit);
  return list;
}

std::optional<std::string> from_arguments_or_result(const Json& arguments, const Json& result, std::string_view key) {
  if (auto text = first_nonempty_string_from_value_object(&arguments, key)) return text;
  return first_nonempty_string_from_value_object(&result, key);
}

void set_confidence_if_absent(Json& summary, std::string_view confidence) {
  if (!summary.contains("lineage_confidence")) summary["lineage_confidence"] = std::string(confidence);
}

}  // namespace

void merge_lineage_summary_fields(Json& summary, std::string_view tool_name, const Json& arguments,
                                  const Json& result) {
  if (!summary.is_object()) return;
  const Json entry = summary;
  auto sources = gather(source_keys, entry, result, arguments);
  if (infra::equals_ignore_ascii_case(tool_name, "files")) {
    const auto action = from_arguments_or_result(arguments, result, "action");
    if (action && infra::equals_ignore_ascii_case(*action, "materialize"))
      if (auto artifact = from_arguments_or_result(arguments, result, "artifact_ref")) {
        push_unique_lineage_ref(sources, *artifact);
        set_confidence_if_absent(summary, "inferred_from_materialize");
      }
  }
  if (infra::equals_ignore_ascii_case(tool_name, "tool_result_read")) {
    if (auto artifact = from_arguments_or_result(arguments, result, "artifact_ref"))
      push_unique_lineage_ref(sources, *artifact);
    set_confidence_if_absent(summary, "inferred_from_read");
  }
  insert_lineage_refs_if_absent(summary, "source_artifact_refs", std::move(sources));
  insert_lineage_refs_if_absent(summary, "input_artifact_refs", gather(input_keys, entry, result, arguments));
  insert_lineage_refs_if_absent(summary, "derived_from_refs", gather(derived_keys, entry, result, arguments));
  if (summary.contains("lineage_confidence")) return;
  if (auto confidence = first_nonempty_string_from_value_object(&result, "lineage_confidence")
                            .or_else([&] { return first_nonempty_string_from_value_object(&arguments, "lineage_confidence"); }))
    summary["lineage_confidence"] = cut_lineage_confidence(*confidence);
}

void insert_lineage_refs_if_absent(Json& object, std::string_view key, std::vector<std::string> refs) {
  if (refs.empty() || !object.is_object() || object.contains(key)) return;
  object[std::string(key)] = std::move(refs);
}

std::optional<std::string> first_nonempty_string_from_value_object(const Json* value, std::string_view key) {
  return infra::nonempty_text(infra::json_member(value, key));
}

}  // namespace ostrel::tools
