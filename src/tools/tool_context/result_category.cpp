/*
 * Sorts a finished call by its canonical tool name first, and by the shape of its result where the
 * name alone does not settle it. classify_tool_result_category answers the fixed cases itself,
 * hands files, images and skills to classifiers that read the action, and leaves the remaining
 * names to classify_other. The workspace-artifact test is the last resort for skills and for those
 * remaining names, so it cannot override a more specific match.
 * mcp_unrecognized_payload_field_names runs the same classification again and reports names for an
 * MCP alias that came out as unknown.
 */
#include "tools/tool_context/result_category.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_planning/mcp_result_payload.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "tools/digests/normalisers/followup_fields.hpp"
#include "tools/digests/normalisers/patent_paper_result.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// The value must hold a string, since get_ref throws on another type; files_action checks this
// before it calls.
std::string lowered_trimmed(const Json& text) {
  return infra::ascii_lowercase(infra::trim_whitespace(text.get_ref<const std::string&>()));
}

bool non_empty_array(const Json& result, std::string_view key) {
  const Json* value = infra::json_member(result, key);
  return value != nullptr && value->is_array() && !value->empty();
}

// The arguments' action when it is a text, else the result's when that is.
std::string files_action(const Json& arguments, const Json& result) {
  // A non-text action in the arguments is passed over, so 5 there and "Cat " in the result give
  // "cat". A blank text still counts as a text: it ends the search and yields an empty string.
  for (const Json* action : {infra::json_member(arguments, "action"), infra::json_member(result, "action")})
    if (action != nullptr && action->is_string()) return lowered_trimmed(*action);
  return {};
}

// The arguments' action member when they have one (whatever its type), else the result's.
const Json* action_member(const Json& arguments, const Json& result) {
  // Presence decides here, unlike in files_action: with 5 in the arguments and "load" in the
  // result the caller gets the 5, and so no usable action.
  if (const Json* action = infra::json_member(arguments, "action")) return action;
  return infra::json_member(result, "action");
}

ToolResultCategory classify_files(const Json& arguments, const Json& result) {
  const std::string action = files_action(arguments, result);
  // These four actions show content of a file, so their result derives from it. Any other action,
  // and a missing one that arrives as an empty string, counts as a workspace artifact.
  if (action == "cat" || action == "head" || action == "tail" || action == "grep")
    return ToolResultCategory::derivative_read;
  return ToolResultCategory::workspace_artifact;
}

ToolResultCategory classify_images(const Json& arguments, const Json& result) {
  const auto action = infra::nonempty_text(action_member(arguments, result));
  // Without a usable action the call is unknown at once; file references in the result are not
  // consulted, as they would be for skills.
  if (!action) return ToolResultCategory::unknown;
  return infra::ascii_lowercase(*action) == "analyze" ? ToolResultCategory::semantic_source
                                                      : ToolResultCategory::workspace_artifact;
}

// The two flags are tested before the action, so a selection that failed under "load" becomes a
// state result and not a semantic source.
ToolResultCategory classify_skills(const Json& arguments, const Json& result) {
  // The skills tool marks a script selection that did not resolve with both flags.
  if (infra::bool_member(result, "selection_error") == true || infra::bool_member(result, "suppress_source") == true)
    return ToolResultCategory::state_result;
  // The action is already lower-cased here. When it is none, the three comparisons are false and
  // the file references decide.
  const auto action = skills_tool_action_from_values(arguments, result);
  if (action == "load") return ToolResultCategory::semantic_source;
  if (action == "list") return ToolResultCategory::state_result;
  if (action == "read_resource") return ToolResultCategory::skill_resource_context_load;
  return result_looks_like_workspace_artifact(arguments, result) ? ToolResultCategory::workspace_artifact
                                                                 : ToolResultCategory::unknown;
}

// The alias test comes first, so the result of another tool is not read as an MCP payload. A
// primary payload of any kind but structured or text leaves the call to the artifact test.
bool mcp_payload_is_readable(std::string_view tool_name, const Json& result) {
  if (!mcp::looks_like_mcp_tool_alias(tool_name)) return false;
  const auto kind = mcp::view_mcp_primary_payload(result).kind();
  return kind == mcp::McpPrimaryPayloadKind::structured || kind == mcp::McpPrimaryPayloadKind::text;
}

ToolResultCategory classify_other(std::string_view tool_name, std::string_view canonical, const Json& arguments,
                                  const Json& result) {
  // Content wins over files: a recognised web search that also lists "output_paths" stays a
  // semantic source. The raw name goes to the search and MCP tests, while the canonical one is
  // compared with the fixed words.
  if (resolve_standardized_search_result(arguments, result) ||
      normalize_web_search_like_result(tool_name, arguments, result) || is_patent_paper_fetch_result(result) ||
      canonical == "ask" || canonical == "fetch" || canonical == "web_fetch" ||
      mcp_payload_is_readable(tool_name, result))
    return ToolResultCategory::semantic_source;
  return result_looks_like_workspace_artifact(arguments, result) ? ToolResultCategory::workspace_artifact
                                                                 : ToolResultCategory::unknown;
}

}  // namespace

ToolResultCategory classify_tool_result_category(std::string_view tool_name, const Json& arguments,
                                                 const Json& result) {
  const std::string canonical = canonical_tool_name(tool_name);
  if (canonical == "user" || canonical == "office") return ToolResultCategory::state_result;
  if (canonical == "tool_result_read") return ToolResultCategory::derivative_read;
  if (canonical == "files") return classify_files(arguments, result);
  if (canonical == "images") return classify_images(arguments, result);
  if (canonical == "skills") return classify_skills(arguments, result);
  return classify_other(tool_name, canonical, arguments, result);
}

bool result_looks_like_workspace_artifact(const Json& arguments, const Json& result) {
  // One sign is enough, and an empty array is none: {"output_paths": []} alone gives false.
  // "path_ref" is the one sign taken from the arguments, so a call that names a path there
  // qualifies even if its result mentions no file.
  const Json* result_files = infra::json_member(result, "result_files");
  return display_ref_from_result_or_legacy(result) || non_empty_array(result, "output_paths") ||
         non_empty_array(result, "path_handles") || infra::nonempty_text_member(result, "file_path") ||
         infra::nonempty_text_member(result, "session_file_path") ||
         infra::nonempty_text(infra::json_member(result_files, "results_ndjson")) ||
         infra::nonempty_text(infra::json_member(result_files, "bundle_dir")) ||
         infra::nonempty_text_member(arguments, "path_ref");
}

std::optional<std::string> skills_tool_action_from_values(const Json& arguments, const Json& result) {
  auto action = infra::nonempty_text(action_member(arguments, result));
  if (!action) return std::nullopt;
  return infra::ascii_lowercase(*action);
}

std::optional<std::vector<std::string>> mcp_unrecognized_payload_field_names(std::string_view tool_name,
                                                                              const Json& arguments,
                                                                              const Json& result) {
  if (!mcp::looks_like_mcp_tool_alias(tool_name) ||
      classify_tool_result_category(tool_name, arguments, result) != ToolResultCategory::unknown)
    return std::nullopt;
  std::vector<std::string> names;
  // items() also walks arrays, with the index as key, so without the object test a result of [7,
  // 8] would report the names "0" and "1".
  if (result.is_object())
    for (const auto& [key, value] : result.items()) names.push_back(key);
  return names;
}

}  // namespace ostrel::tools
