/*
 * Gives a tool's state result a kind word and a JSON value, and tells whether a skill call ran
 * code. Kind and value both branch on the canonical tool name, but not alike: skills has kinds of
 * its own, while its value goes through the general compaction.
 */
#include "tools/tool_context/runtime_state_payload.hpp"

#include <array>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/digests/normalisers/compact_value.hpp"
#include "tools/tool_context/result_category.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::array<std::string_view, 14> office_state_keys{
    "status", "artifact_type", "skill", "workspace_ref", "dirs",     "builder",    "runtime",
    "python", "build",         "qa",    "final",         "qa_gates", "error_code", "error"};
constexpr std::array<std::string_view, 2> user_state_keys{"name", "message"};
constexpr std::size_t state_compaction_depth = 2;

template <std::size_t N>
Json copied_members(const Json& result, const std::array<std::string_view, N>& keys) {
  Json state = Json::object();
  // Missing members are written as null, so the state has the same keys for every result of that
  // tool. Values are copied whole, without compaction.
  for (auto key : keys) {
    const Json* value = infra::json_member(result, key);
    state[std::string(key)] = value != nullptr ? *value : Json(nullptr);
  }
  return state;
}

std::string office_state_kind(const Json& arguments) {
  const Json* action = infra::json_member(arguments, "action");
  if (action == nullptr || !action->is_string()) return "office_state";
  // Trimmed but not lower-cased, unlike a skills action: " Build " gives "office_Build".
  const std::string_view trimmed = infra::trim_whitespace(action->get_ref<const std::string&>());
  if (trimmed == "plan_workspace") return "office_artifact_workspace";
  return "office_" + std::string(trimmed);
}

// Untrimmed: a text with blanks around it is not the word.
bool text_is(const Json* value, std::string_view word) {
  return value != nullptr && value->is_string() &&
         infra::equals_ignore_ascii_case(value->get_ref<const std::string&>(), word);
}

}  // namespace

std::string tool_runtime_state_kind(const llm::ToolUseRequest& call, const Json& result) {
  const std::string canonical = canonical_tool_name(call.name);
  if (canonical == "office") return office_state_kind(call.input);
  if (canonical == "skills") {
    // "list" gives "skills_catalog", and another action is appended as it is, so "Load" becomes
    // "skills_load".
    const auto action = skills_tool_action_from_values(call.input, result);
    if (!action) return "skills_state";
    return *action == "list" ? "skills_catalog" : "skills_" + *action;
  }
  if (canonical == "user") return "user_preferences";
  return canonical + "_state";
}

Json build_tool_runtime_state_value(std::string_view tool_name, const Json& result) {
  const std::string canonical = canonical_tool_name(tool_name);
  if (canonical == "office") return copied_members(result, office_state_keys);
  if (canonical == "user") return copied_members(result, user_state_keys);
  return compact_value_for_context(result, state_compaction_depth);
}

// Looks for evidence in falling order: the action, the Python action, then the name of the runner.
// A script selection that failed is ruled out first, since its action may still say "run_script".
bool skill_run_is_code_execution(const Json& result) {
  // The skills tool marks a script selection that did not resolve with both flags.
  if (infra::bool_member(result, "selection_error") == true || infra::bool_member(result, "suppress_source") == true)
    return false;
  // Presence of "tool_action" decides, so when it is there with an unusable value, "action" is
  // still not read.
  const Json* action = infra::has_key(result, "tool_action") ? infra::json_member(result, "tool_action")
                                                             : infra::json_member(result, "action");
  if (text_is(action, "run_script") || text_is(infra::json_member(result, "python_action"), "run")) return true;
  const Json* runner = infra::json_member(result, "runner");
  if (runner == nullptr || !runner->is_string()) return false;
  // The name must match whole, ignoring case: "Python" counts, while "python3" does not.
  const std::string lowered = infra::ascii_lowercase(runner->get_ref<const std::string&>());
  return lowered == "exec" || lowered == "node" || lowered == "python";
}

}  // namespace ostrel::tools
