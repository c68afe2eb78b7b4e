/*
 * Picks one family of tools from the tool name, builds that family's extra summary fields and
 * merges them into the summary. The Python fields are worked out here, from counts the result
 * reports or, where those are missing, from its paths and image references; the other families'
 * fields come from their own builders. The branches are tried in order and the MCP alias test
 * comes last, so a name matched earlier never reaches it.
 */
#include "tools/tool_context/summary_additions_by_tool.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/image_types.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "tools/digests/digest_texts.hpp"
#include "tools/digests/normalisers/followup_fields.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/summary_additions.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"
#include "tools/followup_bundle/followup_bundle_images.hpp"
#include "tools/tool_context/output_paths.hpp"
#include "tools/tool_context/result_provenance.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// The trimmed strings of "output_paths" (a string or an array), then the
// trimmed string values of the "result_files" object.
std::vector<std::string> collected_output_paths(const Json& result) {
  auto paths = collect_output_path_strings(infra::json_member(result, "output_paths"));
  for (auto& path : collect_generic_result_file_output_paths(result)) paths.push_back(std::move(path));
  return paths;
}

// Takes its own copy because counting reorders the list. The sort is needed since std::unique only
// drops equal neighbours: b, a, b becomes a, b, b and counts as 2.
std::uint64_t distinct_count(std::vector<std::string> texts) {
  std::ranges::sort(texts);
  return static_cast<std::uint64_t>(std::ranges::distance(texts.begin(), std::unique(texts.begin(), texts.end())));
}

Json default_image_analysis_policy() {
  return Json{{"mode", "explicit_visual_inspection_only"},
              {"preview_preferred", true},
              {"follow_up",
               "Show generated visuals inline by default. Reuse the same @image refs only when the user explicitly "
               "asks for visual inspection."}};
}

// Lists the keys of "result_files", not the paths, whose non-empty path has no previewable image
// type. An entry that is not a non-empty text is passed over, and a missing or non-object member
// gives an empty list.
std::vector<std::string> non_image_kinds_of_result_files(const Json& result) {
  std::vector<std::string> kinds;
  const auto* files = infra::json_member(result, "result_files");
  if (files == nullptr || !files->is_object()) return kinds;
  for (const auto& [key, value] : files->items())
    if (auto path = infra::nonempty_text(&value); path && !infra::preview_image_mime_from_path(*path))
      append_unique_string(kinds, key);
  return kinds;
}

// True as soon as one of the recognisers accepts the result; the normalised values themselves are
// thrown away.
bool claimed_by_a_search_or_fetch_recogniser(std::string_view tool_name, const Json& arguments, const Json& result) {
  return normalize_patent_paper_search_like_result(result) || looks_like_standard_patent_paper_search_result(result) ||
         is_patent_paper_fetch_result(result) || normalize_web_search_like_result(tool_name, arguments, result);
}

}  // namespace

Json build_python_result_summary_additions(const Json& result) {
  Json additions = Json::object();
  auto outputs = infra::whole_number_member(result, "total_outputs");
  // Without a reported total, the paths are counted once each, so a file named in both
  // "output_paths" and "result_files" does not count twice.
  if (!outputs) outputs = distinct_count(collected_output_paths(result));
  const std::uint64_t n = *outputs;
  // Zero counts are left out rather than written as 0, here and for the two counts below.
  if (n > 0) additions["outputs"] = additions["total_outputs"] = n;

  const auto image_refs = string_array_from_value(infra::json_member(result, "image_refs"));
  // A reported image count wins over the number of references, so the two may differ in the
  // finished summary.
  const std::uint64_t images = infra::whole_number_member(result, "image_outputs").value_or(image_refs.size());
  if (images > 0) additions["image_outputs"] = images;
  // The counts are unsigned, so the subtraction is guarded: 5 outputs with 2 images give 3 others,
  // while 2 outputs with 3 images give 0 instead of wrapping to a huge number.
  const std::uint64_t others =
      infra::whole_number_member(result, "non_image_outputs").value_or(images > n ? 0 : n - images);
  if (others > 0) additions["non_image_outputs"] = others;

  auto kinds = string_array_from_value(infra::json_member(result, "non_image_kinds"));
  if (kinds.empty()) kinds = non_image_kinds_of_result_files(result);
  if (!kinds.empty()) additions["non_image_kinds"] = kinds;

  if (!image_refs.empty()) {
    additions["generated_visuals"] = true;
    additions["image_refs"] = image_refs;
    additions["first_image_ref"] = image_refs.front();
  }
  // A policy object in the result is passed on even when there are no image references. The
  // default is used only when there are some, and a policy that is not an object counts as
  // missing.
  if (const auto* policy = infra::json_member(result, "image_analysis_policy"); policy && policy->is_object())
    additions["image_analysis_policy"] = *policy;
  else if (!image_refs.empty())
    additions["image_analysis_policy"] = default_image_analysis_policy();
  return additions;
}

void add_tool_family_summary_fields(Json& summary, std::string_view tool_name, const Json& arguments,
                                    const Json& result) {
  // The fetch names are compared trimmed but with exact case, the other names untrimmed but
  // ignoring case. So " fetch " matches and "Fetch" does not, while "PYTHON" matches and " python"
  // does not.
  const auto trimmed_name = infra::trim_whitespace(tool_name);
  if (infra::equals_ignore_ascii_case(tool_name, "images")) {
    // When the images builder returns nothing, the summary stays as it is; no later family is
    // tried.
    if (auto images = followup_bundle_images::build_images_direct_result_summary(arguments, result))
      merge_summary_additions(summary, images->to_json());
  } else if (infra::equals_ignore_ascii_case(tool_name, "python")) {
    merge_summary_additions(summary, build_python_result_summary_additions(result));
  } else if (infra::equals_ignore_ascii_case(tool_name, "files")) {
    merge_summary_additions(summary, build_files_result_summary_additions(arguments, result));
  } else if (trimmed_name == "fetch" || trimmed_name == "web_fetch") {
    merge_summary_additions(summary, build_web_fetch_result_summary_additions(result));
  } else if (mcp::looks_like_mcp_tool_alias(tool_name)) {
    // A result that has the shape of a known search or fetch gets no generic follow-up fields,
    // even though it came through an MCP alias.
    if (!claimed_by_a_search_or_fetch_recogniser(tool_name, arguments, result))
      merge_summary_additions(summary, build_generic_mcp_followup_fields(result));
  }
}

}  // namespace ostrel::tools
