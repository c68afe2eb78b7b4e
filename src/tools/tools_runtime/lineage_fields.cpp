/*
 * Collects artifact references from a tool call's lineage arguments and writes them into the
 * tool's result. The singular and plural argument fields are gathered into three lists, which are
 * then merged twice: into the result itself and into its result_summary. RefList does the cleaning
 * for both collecting and merging, so the same rules hold for new references and for those already
 * in the result.
 */
#include "tools/tools_runtime/lineage_fields.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;
using infra::OrderedJson;

// Gathers distinct references in the order first seen. The limit counts only when bounded is true.
struct RefList {
  std::vector<std::string> refs;
  bool bounded;
  std::size_t limit;

  void add(std::string_view item) {
    // Once full, later items are dropped: with a limit of 2, "a,b,c" keeps a and b.
    if (bounded && refs.size() >= limit) return;
    const auto ref = infra::trim_whitespace(item);
    // Blank items and the words null and none, in any case, count as no reference.
    if (ref.empty() || infra::equals_ignore_ascii_case(ref, "null") || infra::equals_ignore_ascii_case(ref, "none"))
      return;
    if (std::ranges::find(refs, ref) != refs.end()) return;
    refs.emplace_back(ref);
  }

  // A string is split at commas, so "a, ,b,a" gives a and b. Strings inside an array are not
  // split: ["a,b"] gives the single reference "a,b". Values of other kinds add nothing.
  void add_value(const OrderedJson& value) {
    if (value.is_string()) {
      std::string_view text = value.get_ref<const std::string&>();
      for (std::size_t start = 0;;) {
        const auto comma = text.find(',', start);
        add(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // The test comes after add, so the piece behind the last comma, or a text without commas,
        // is still taken.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    } else if (value.is_array()) {
      for (const auto& element : value)
        if (element.is_string()) add(element.get_ref<const std::string&>());
    }
  }
};

void merge_lineage_into(Json& object, const std::vector<std::string>& sources, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& derived, const std::string& confidence) {
  merge_lineage_array_field(object, "source_artifact_refs", sources, true, lineage_ref_limit);
  merge_lineage_array_field(object, "input_artifact_refs", inputs, true, lineage_ref_limit);
  merge_lineage_array_field(object, "derived_from_refs", derived, true, lineage_ref_limit);
  if (confidence.empty()) return;
  // A confidence already there as a string wins, even an empty one; a value of another type is
  // replaced.
  auto existing = object.find("lineage_confidence");
  if (existing != object.end() && existing->is_string()) return;
  object["lineage_confidence"] = std::string(infra::utf8_prefix(confidence, lineage_confidence_max_chars));
}

}  // namespace

std::expected<ToolLineageArgs, std::string> read_tool_lineage_args(const Json& arguments) {
  return infra::read_json<ToolLineageArgs>(OrderedJson(arguments));
}

std::vector<std::string> collect_lineage_refs(const std::vector<const OrderedJson*>& values, bool bounded,
                                              std::size_t limit) {
  RefList list{{}, bounded, limit};
  // Null pointers are skipped. The order of values matters when bounded, since earlier ones fill
  // the limit first.
  for (const auto* value : values)
    if (value) list.add_value(*value);
  // A member of a local is not moved implicitly on return, so without std::move the vector would
  // be copied.
  return std::move(list.refs);
}

void merge_lineage_array_field(Json& object, std::string_view key, const std::vector<std::string>& refs, bool bounded,
                               std::size_t limit) {
  if (refs.empty() || !object.is_object()) return;
  const std::string name(key);
  RefList merged{{}, bounded, limit};
  // Existing references go in first, so they keep their places and new ones are the first to fall
  // to the limit. An existing "x,y" merged with z becomes the array ["x","y","z"].
  if (auto existing = object.find(name); existing != object.end()) merged.add_value(OrderedJson(*existing));
  for (const auto& ref : refs) merged.add(ref);
  if (merged.refs.empty()) return;
  object[name] = merged.refs;
}

void attach_tool_lineage_fields(Json& result, const ToolLineageArgs& lineage) {
  const auto sources = collect_lineage_refs({&lineage.source_artifact_refs, &lineage.source_artifact_ref,
                                             &lineage.upstream_artifact_refs, &lineage.upstream_artifact_ref},
                                            true, lineage_ref_limit);
  const auto inputs =
      collect_lineage_refs({&lineage.input_artifact_refs, &lineage.input_artifact_ref}, true, lineage_ref_limit);
  const auto derived = collect_lineage_refs(
      {&lineage.derived_from_refs, &lineage.derived_from_ref, &lineage.derived_from}, true, lineage_ref_limit);
  const std::string confidence(infra::trim_whitespace(lineage.lineage_confidence.value_or("")));
  // Without any lineage the result stays untouched, and no empty result_summary is created.
  if (sources.empty() && inputs.empty() && derived.empty() && confidence.empty()) return;
  if (!result.is_object()) return;

  merge_lineage_into(result, sources, inputs, derived, confidence);
  auto summary = result.find("result_summary");
  // A summary that is missing or not an object is replaced by an empty object, since the merge can
  // only add members to an object.
  if (summary == result.end() || !summary->is_object()) result["result_summary"] = Json::object();
  // Looked up again by key, because summary may still be the end iterator from before the
  // insertion.
  merge_lineage_into(result["result_summary"], sources, inputs, derived, confidence);
}

}  // namespace ostrel::tools
