/*
 * Turns the messages of a request into evidence about one skill and its resources. Scores tell how
 * strongly the user's text and the skills calls point at the skill; a resource snapshot with a use
 * policy becomes a candidate, which is then tested for being active and for being satisfied. A
 * tool result carries only the id of its call, so an index from id to call leads the scans back to
 * the tool name and input. Resource ids found in calls and results pass through one parser that
 * rebuilds them, which lets them be compared with candidate ids.
 */
#include "skills/skill_resource_evidence.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {

namespace {

using infra::Json;

// ASCII letters lowered and every "-" read as "_".
std::string lowered_normalised(std::string_view text) {
  std::string out = infra::ascii_lowercase(text);
  std::ranges::replace(out, '-', '_');
  return out;
}

// Every genuine user text block, unchanged, each followed by a line feed.
std::string evidence_user_text(Messages messages) {
  std::string text;
  for (const auto& message : messages)
    for (const auto& block : message.content)
      if (const auto* t = std::get_if<llm::TextBlock>(&block); t && is_genuine_user_text(message, *t)) {
        text += t->text;
        text += '\n';
      }
  return text;
}

const std::string* string_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

// The three checks add up, so one object can give 1000 + 600 + 600 = 2200. Names are compared
// exactly here, without the lowering that explicit_skill_text_evidence_score applies.
std::uint32_t skill_value_score(const Json& value, std::string_view skill_name) {
  if (!value.is_object()) return 0;
  std::uint32_t score = 0;
  if (const std::string* id = string_member(value, "resource_id")) {
    const std::size_t colon = id->find(':');
    if (colon != std::string::npos && std::string_view(*id).substr(0, colon) == skill_name) score += 1000;
  }
  if (const std::string* name = string_member(value, "name"); name && *name == skill_name) score += 600;
  if (const std::string* skill = string_member(value, "skill"); skill && *skill == skill_name) score += 600;
  return score;
}

std::string_view skill_prefix_of(std::string_view resource_id) {
  return resource_id.substr(0, resource_id.find(':'));
}

bool is_resource_action(const std::string* action) {
  return action && (*action == "read_resource" || *action == "materialize_resource");
}

// "action" (or "tool_action" when there is no "action") and "resource_id" of one object.
std::optional<SkillResourceUse> use_named_by_object(const Json& value, std::string_view skill_name) {
  if (!value.is_object()) return std::nullopt;
  // "tool_action" is read only when the key "action" is absent; an "action" that is not a string
  // leaves the pointer null, and the object then names no use.
  const std::string* action =
      value.contains("action") ? string_member(value, "action") : string_member(value, "tool_action");
  const std::string* id = string_member(value, "resource_id");
  if (!action || !id) return std::nullopt;
  return skill_resource_use_from_action_resource_id(*action, *id, skill_name);
}

// Only a boolean false counts, so a receipt without "success", or with null there, is not taken
// for a failure.
bool member_is_false(const Json& value, std::string_view key) {
  if (!value.is_object()) return false;
  const auto found = value.find(key);
  return found != value.end() && found->is_boolean() && !found->get<bool>();
}

constexpr std::array<std::string_view, 19> kActivationInputKeys{
    "q",      "url",      "cmd",     "name",    "path",     "file",      "urls",        "query",       "title",
    "search", "intent",   "queries", "keyword", "command",  "keywords",  "filename",    "operation",   "description",
    "search_query"};

}  // namespace

// Leading whitespace is skipped before the prefix test, so an indented recovery text is left out
// too. build_recovery_prompt opens with the same words as kInternalRecoveryPrefix; if the two
// drift apart, a prompt in a user message would count as the user's own text and start a new
// request in current_request_messages.
bool is_genuine_user_text(const llm::AnthropicMessage& message, const llm::TextBlock& block) {
  return message.role == "user" && !infra::trim_whitespace_start(block.text).starts_with(kInternalRecoveryPrefix);
}

// A candidate needs a use policy, one of the three requirement words spelled exactly, and the
// action that suits its kind present in the snapshot. Anything else gives nullopt, and
// skill_candidates drops the resource.
std::optional<SkillResourceCandidate> candidate_for_resource_snapshot(const SkillResourceSnapshot& resource) {
  if (!resource.use_policy) return std::nullopt;
  const std::string& text = resource.use_policy->requirement;
  SkillResourceRequirement requirement;
  if (text == "required") requirement = SkillResourceRequirement::required;
  else if (text == "conditional") requirement = SkillResourceRequirement::conditional;
  else if (text == "alternative") requirement = SkillResourceRequirement::alternative;
  else return std::nullopt;
  const std::optional<SkillResourceActionSnapshot>* action = nullptr;
  if (resource.kind == "reference") action = &resource.actions.read_resource;
  else if (resource.kind == "asset") action = &resource.actions.materialize_resource;
  if (!action || !action->has_value()) return std::nullopt;
  return SkillResourceCandidate{.resource_id = resource.resource_id,
                                .kind = resource.kind,
                                .relative_path = resource.relative_path,
                                .content_sha256 = resource.content_sha256,
                                .action = (*action)->action,
                                .requirement = requirement,
                                .enforce_before = resource.use_policy->enforce_before,
                                .activation_terms = resource.use_policy->activation_terms};
}

// Both sides are normalised alike, so "pdf-tools" is found in "Use PDF_Tools here". The 300 is
// given once, however often the name occurs.
std::uint32_t explicit_skill_text_evidence_score(Messages messages, std::string_view skill_name) {
  const std::string name = lowered_normalised(skill_name);
  return lowered_normalised(evidence_user_text(messages)).find(name) != std::string::npos ? 300 : 0;
}

// Adds up over all the messages: a call with resource_id "demo:reference:a.md" and a result that
// repeats the id give 2000 for "demo". Failed results count too, as the score measures what the
// request is about and not what succeeded.
std::uint32_t skill_tool_evidence_score(Messages messages, std::string_view skill_name) {
  const ToolUseIndex index = tool_uses_by_id(messages);
  std::uint32_t score = 0;
  for (const auto& message : messages)
    for (const auto& block : message.content) {
      if (const auto* use = std::get_if<llm::ToolUseBlock>(&block); use && use->name == "skills")
        score += skill_value_score(use->input, skill_name);
      if (const auto* result = std::get_if<llm::ToolResultBlock>(&block)) {
        const auto call = index.find(result->tool_use_id);
        if (call == index.end() || call->second->name != "skills") continue;
        score += skill_value_score(result->content, skill_name);
        if (result->content.is_object() && result->content.contains("raw_payload"))
          score += skill_value_score(result->content["raw_payload"], skill_name);
      }
    }
  return score;
}

// One matching term is enough, and an empty list matches nothing. The test is a plain substring
// search, so the term "csv" is also found in "csv_export".
bool candidate_activation_terms_match(const std::vector<std::string>& terms, std::string_view lowered_text) {
  if (lowered_text.empty()) return false;
  const std::string text = lowered_normalised(lowered_text);
  return std::ranges::any_of(terms, [&](const std::string& term) {
    return text.find(lowered_normalised(term)) != std::string::npos;
  });
}

// Works recursively: an array passes on each element, an object only the members under a listed
// key. So {"path": "a.css", "body": "dark"} adds "a.css" and a line feed, and nothing for "body".
// Null adds nothing.
void append_activation_input_text(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: out += value.get<bool>() ? "true\n" : "false\n"; break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: out += value.dump() + "\n"; break;
    case Json::value_t::string: {
      const std::string_view text = infra::trim_whitespace(value.get_ref<const std::string&>());
      // The size is in bytes after trimming. A string of 301 bytes is left out whole, not cut, so
      // a term inside long text is not seen.
      if (!text.empty() && text.size() <= 300) {
        out += text;
        out += '\n';
      }
      break;
    }
    case Json::value_t::array:
      for (const Json& element : value) append_activation_input_text(out, element);
      break;
    case Json::value_t::object:
      // The object keeps its keys in byte order.
      for (const auto& [key, member] : value.items())
        if (std::ranges::find(kActivationInputKeys, infra::ascii_lowercase(key)) != kActivationInputKeys.end())
          append_activation_input_text(out, member);
      break;
    default: break;
  }
}

// Required and alternative candidates are active at once. A conditional one must have terms, and
// then needs one of three grounds: a term in the user's text, a term in the calls of other tools
// while the request shows evidence of the skill, or, for an asset, a skills call or result that
// names it.
bool candidate_is_active_for_messages(const SkillResourceCandidate& candidate, Messages messages) {
  if (candidate.requirement != SkillResourceRequirement::conditional) return true;
  if (candidate.activation_terms.empty()) return false;
  if (candidate_activation_terms_match(candidate.activation_terms,
                                       infra::ascii_lowercase(evidence_user_text(messages))))
    return true;
  if (candidate.resource_id.find(':') == std::string::npos) return false;
  const std::string_view skill = skill_prefix_of(candidate.resource_id);
  // Calls of other tools are searched only once something ties the request to the skill; otherwise
  // a common word in a path or command would be enough to activate the resource.
  if (skill_tool_evidence_score(messages, skill) != 0 || explicit_skill_text_evidence_score(messages, skill) != 0) {
    std::string tool_text;
    for (const auto& message : messages)
      for (const auto& block : message.content)
        if (const auto* use = std::get_if<llm::ToolUseBlock>(&block); use && use->name != "skills") {
          tool_text += use->name + "\n";
          append_activation_input_text(tool_text, use->input);
        }
    if (candidate_activation_terms_match(candidate.activation_terms, infra::ascii_lowercase(tool_text))) return true;
  }
  if (candidate.kind != "asset") return false;
  const ToolUseIndex index = tool_uses_by_id(messages);
  const auto names_candidate = [&](const std::optional<SkillResourceUse>& use) {
    // Only the id is compared, so either action activates the asset. candidate_is_satisfied is
    // stricter and compares the action as well.
    return use && use->resource_id == candidate.resource_id;
  };
  for (const auto& message : messages)
    for (const auto& block : message.content) {
      if (const auto* result = std::get_if<llm::ToolResultBlock>(&block)) {
        if (names_candidate(skill_resource_use_for_tool_result_content(result->content, skill))) return true;
        const auto call = index.find(result->tool_use_id);
        if (call != index.end() &&
            names_candidate(skill_resource_use_for_tool_use(call->second->name, call->second->input, skill)))
          return true;
      } else if (const auto* use = std::get_if<llm::ToolUseBlock>(&block);
                 use && names_candidate(skill_resource_use_for_tool_use(use->name, use->input, skill))) {
        return true;
      }
    }
  return false;
}

// The pointers lead into the messages, so the index must not outlive them or a change to the
// content that holds the blocks.
ToolUseIndex tool_uses_by_id(Messages messages) {
  ToolUseIndex index;
  for (const auto& message : messages)
    for (const auto& block : message.content)
      if (const auto* use = std::get_if<llm::ToolUseBlock>(&block)) index[use->id] = use;
  return index;
}

// First strips quotes, closing brackets and punctuation that cling to a path in prose:
// "references/a.md)." becomes "references/a.md". Full stops go from the front as well, so
// "./assets/x" turns into "/assets/x" and fails the prefix test.
std::optional<std::string> normalize_resource_path(std::string_view path) {
  constexpr std::string_view edge = "\"'),.:;]`}";
  while (!path.empty() && edge.find(path.front()) != std::string_view::npos) path.remove_prefix(1);
  while (!path.empty() && edge.find(path.back()) != std::string_view::npos) path.remove_suffix(1);
  if (!path.starts_with("references/") && !path.starts_with("assets/")) return std::nullopt;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos ||
      path.find("..") != std::string_view::npos)
    return std::nullopt;
  // For "references/" the second component starts at 11, which is the size, and is empty, so a
  // bare directory or a trailing slash is refused. Once end equals the size, start becomes size +
  // 1 and the loop stops.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component == "." || (component.empty() && end == path.size())) return std::nullopt;
    start = end + 1;
  }
  return std::string(path);
}

std::optional<std::string> normalize_reference_path(std::string_view path) {
  auto accepted = normalize_resource_path(path);
  if (!accepted || !accepted->starts_with("references/")) return std::nullopt;
  return accepted;
}

std::optional<std::string> normalize_asset_path(std::string_view path) {
  auto accepted = normalize_resource_path(path);
  if (!accepted || !accepted->starts_with("assets/")) return std::nullopt;
  return accepted;
}

// Splits at the first two colons only, so any later colon stays in the path. With read_resource
// and the skill "demo", the id "demo: reference :guide.md" leads to the path
// "references/guide.md". An id with fewer than two colons names no use.
std::optional<SkillResourceUse> skill_resource_use_from_action_resource_id(std::string_view action,
                                                                           std::string_view resource_id,
                                                                           std::string_view skill_name) {
  action = infra::trim_whitespace(action);
  if (action != "read_resource" && action != "materialize_resource") return std::nullopt;
  const std::size_t first = resource_id.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = resource_id.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view skill = infra::trim_whitespace(resource_id.substr(0, first));
  const std::string_view kind = infra::trim_whitespace(resource_id.substr(first + 1, second - first - 1));
  const std::string_view path = infra::trim_whitespace(resource_id.substr(second + 1));
  if (skill != skill_name) return std::nullopt;
  std::optional<std::string> accepted;
  // An asset is accepted with either action, a reference only with read_resource. The directory
  // goes in front before normalising, so an empty path becomes "assets/" and is refused.
  if (kind == "asset") accepted = normalize_asset_path("assets/" + std::string(path));
  else if (kind == "reference" && action == "read_resource")
    accepted = normalize_reference_path("references/" + std::string(path));
  if (!accepted) return std::nullopt;
  return SkillResourceUse{.resource_id = skill_resource_id(skill, kind, *accepted), .action = std::string(action)};
}

std::optional<SkillResourceUse> skill_resource_use_for_tool_use(std::string_view tool_name, const Json& input,
                                                                std::string_view skill_name) {
  if (tool_name != "skills") return std::nullopt;
  const std::string* action = string_member(input, "action");
  const std::string* id = string_member(input, "resource_id");
  if (!is_resource_action(action) || !id) return std::nullopt;
  return skill_resource_use_from_action_resource_id(*action, *id, skill_name);
}

std::optional<SkillResourceUse> skill_resource_use_for_tool_result_content(const Json& content,
                                                                           std::string_view skill_name) {
  if (auto use = use_named_by_object(content, skill_name)) return use;
  if (content.is_object() && content.contains("raw_payload"))
    return use_named_by_object(content["raw_payload"], skill_name);
  return std::nullopt;
}

// Works from results, so a call that has no result yet satisfies nothing. A result is skipped as
// failed when is_error is set or when "success" is false at the top level or inside "raw_payload".
SatisfiedResourceUses satisfied_resource_uses(Messages messages, std::string_view skill_name,
                                              const std::set<std::string>& active_resource_ids,
                                              const ToolUseIndex& tool_uses) {
  SatisfiedResourceUses satisfied;
  for (const auto& message : messages)
    for (const auto& block : message.content) {
      const auto* result = std::get_if<llm::ToolResultBlock>(&block);
      if (!result || result->is_error.value_or(false)) continue;
      if (member_is_false(result->content, "success")) continue;
      if (result->content.is_object() && result->content.contains("raw_payload") &&
          member_is_false(result->content["raw_payload"], "success"))
        continue;
      // The use named by the result itself goes first. When there is none, or its id is not
      // active, the input of the matching call is tried, which covers results that do not repeat
      // the resource id.
      if (auto use = skill_resource_use_for_tool_result_content(result->content, skill_name);
          use && active_resource_ids.contains(use->resource_id)) {
        satisfied.emplace(use->resource_id, use->action);
        continue;
      }
      const auto call = tool_uses.find(result->tool_use_id);
      if (call == tool_uses.end()) continue;
      if (auto use = skill_resource_use_for_tool_use(call->second->name, call->second->input, skill_name);
          use && active_resource_ids.contains(use->resource_id))
        satisfied.emplace(use->resource_id, use->action);
    }
  return satisfied;
}

// An asset that was only read leaves the pair of its id and "read_resource", which does not
// satisfy a candidate whose action is "materialize_resource".
bool candidate_is_satisfied(const SkillResourceCandidate& candidate, const SatisfiedResourceUses& satisfied) {
  return satisfied.contains({candidate.resource_id, candidate.action});
}

}  // namespace ostrel::skills
