#include "skills/registry_selection.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <ranges>
#include <variant>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {
namespace {

constexpr std::int32_t explicit_mention_weight = 100;
constexpr std::int32_t name_in_text_weight = 40;
constexpr std::int32_t read_resource_weight = 80;
constexpr std::int32_t skill_tool_input_weight = 90;
constexpr std::int32_t skill_tool_result_weight = 80;
constexpr std::int32_t recent_use_weight = 5;

using infra::text_member;

bool says_not_successful(const infra::Json& value) { return infra::bool_member(value, "success") == false; }

const infra::Json* raw_payload_of(const infra::Json& content) { return infra::json_member(content, "raw_payload"); }

// The resource id a skills result reports reading, if it reports one.
const std::string* reported_read_resource(const infra::Json& value) {
  const std::string* action = infra::has_key(value, "action") ? text_member(value, "action") : text_member(value, "tool_action");
  if (!action || *action != "read_resource") return nullptr;
  return text_member(value, "resource_id");
}

std::optional<std::string> skill_part_of_resource_id(std::string_view resource_id) {
  auto colon = resource_id.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view skill = infra::trim_whitespace(resource_id.substr(0, colon));
  if (skill.empty()) return std::nullopt;
  return std::string(skill);
}

// The text blocks of the last user message, each followed by a line break;
// empty when they hold nothing but white space.
std::string latest_user_text(const std::vector<llm::AnthropicMessage>& messages) {
  std::string text;
  for (const auto& message : std::views::reverse(messages)) {
    if (message.role != "user") continue;
    for (const auto& block : message.content)
      if (const auto* part = std::get_if<llm::TextBlock>(&block)) text += part->text + "\n";
    break;
  }
  return infra::is_all_whitespace(text) ? std::string() : text;
}

void add_result_evidence(SkillSelectionEvidenceMap& evidence, const std::set<std::string>& loaded,
                         const std::map<std::string, infra::Json>& uses, const llm::ToolResultBlock& result,
                         std::int32_t input_weight, std::string_view input_reason, std::int32_t result_weight,
                         std::string_view result_reason) {
  if (auto use = uses.find(result.tool_use_id); use != uses.end())
    add_skill_tool_payload_selection_evidence(evidence, loaded, use->second, input_weight, input_reason);
  add_skill_tool_payload_selection_evidence(evidence, loaded, result.content, result_weight, result_reason);
  if (const infra::Json* raw = raw_payload_of(result.content))
    add_skill_tool_payload_selection_evidence(evidence, loaded, *raw, result_weight, result_reason);
}

// The newest successful earlier skill use before the latest user message with words.
void add_continuation_evidence(SkillSelectionEvidenceMap& evidence, const std::set<std::string>& loaded,
                               const std::vector<llm::AnthropicMessage>& messages) {
  auto has_words = [](const llm::AnthropicMessage& message) {
    return message.role == "user" && std::ranges::any_of(message.content, [](const llm::ContentBlock& block) {
             const auto* text = std::get_if<llm::TextBlock>(&block);
             return text && !infra::is_all_whitespace(text->text);
           });
  };
  auto latest = std::ranges::find_if(messages.rbegin(), messages.rend(), has_words);
  if (latest == messages.rend()) return;
  const std::vector<llm::AnthropicMessage> earlier(messages.begin(), latest.base() - 1);
  const auto uses = skill_tool_uses_by_id(earlier);
  for (const auto& message : std::views::reverse(earlier)) {
    for (const auto& block : std::views::reverse(message.content)) {
      const auto* result = std::get_if<llm::ToolResultBlock>(&block);
      if (!result || !is_successful_tool_result(*result)) continue;
      add_result_evidence(evidence, loaded, uses, *result, recent_use_weight, "recent_successful_skill_use",
                          recent_use_weight, "recent_successful_skill_use");
      if (!evidence.empty()) return;
    }
  }
}

}  // namespace

namespace {

// Adds `total` (a sum of weights, saturating) and `reason` when the trimmed
// candidate is exactly a loaded name.
void add_skill_selection_total(SkillSelectionEvidenceMap& evidence, const std::set<std::string>& loaded,
                               std::string_view candidate, std::int64_t total, std::string_view reason) {
  if (loaded.empty()) return;
  const std::string name(infra::trim_whitespace(candidate));
  if (!loaded.contains(name)) return;
  auto& entry = evidence[name];
  const std::int64_t sum = std::int64_t{entry.score} + total;
  entry.score = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                    std::numeric_limits<std::int32_t>::max()));
  entry.reasons.emplace(reason);
}

// The skill names a skills-tool payload gives: its "skill" text (else its
// "name" text) and the skill part of its "resource_id", trimmed.
std::vector<std::string> payload_skill_names(const infra::Json& value) {
  std::vector<std::string> names;
  const std::string* named = infra::has_key(value, "skill") ? text_member(value, "skill") : text_member(value, "name");
  if (named) names.emplace_back(infra::trim_whitespace(*named));
  if (const std::string* resource_id = text_member(value, "resource_id"))
    if (auto skill = skill_part_of_resource_id(*resource_id)) names.push_back(std::move(*skill));
  return names;
}

}  // namespace

void add_skill_selection_evidence(SkillSelectionEvidenceMap& evidence, const std::set<std::string>& loaded,
                                  std::string_view candidate, std::int32_t weight, std::string_view reason) {
  add_skill_selection_total(evidence, loaded, candidate, weight, reason);
}

void add_skill_tool_payload_selection_evidence(SkillSelectionEvidenceMap& evidence, const std::set<std::string>& loaded,
                                               const infra::Json& value, std::int32_t weight,
                                               std::string_view reason) {
  for (const std::string& name : payload_skill_names(value))
    add_skill_selection_evidence(evidence, loaded, name, weight, reason);
}

std::map<std::string, infra::Json> skill_tool_uses_by_id(const std::vector<llm::AnthropicMessage>& messages) {
  std::map<std::string, infra::Json> uses;
  for (const auto& message : messages)
    for (const auto& block : message.content)
      if (const auto* use = std::get_if<llm::ToolUseBlock>(&block); use && use->name == "skills")
        uses[use->id] = use->input;
  return uses;
}

bool is_successful_tool_result(const llm::ToolResultBlock& result) {
  if (result.is_error.value_or(false) || says_not_successful(result.content)) return false;
  const infra::Json* raw = raw_payload_of(result.content);
  return !raw || !says_not_successful(*raw);
}

bool tool_result_belongs_to_request(const llm::ToolResultBlock& result, std::string_view request_id) {
  const std::string* id = text_member(result.content, "request_id");
  return !id || *id == request_id;
}

std::set<std::string> read_resource_ids_for_request(const std::vector<llm::AnthropicMessage>& messages,
                                                    std::string_view request_id) {
  ReadResourceIdsMemo memo;
  return follow_read_resource_ids(memo, messages, 0, request_id);
}

namespace {

// Brings a memo that follows a request's messages up to `messages`: each new
// message's "skills" calls and tool results go to `on_call` and `on_result`;
// another revision, another request or a shorter list starts the memo afresh.
template <class Memo, class OnCall, class OnResult>
void follow_new_messages(Memo& memo, const std::vector<llm::AnthropicMessage>& messages, std::uint64_t revision,
                         std::string_view request_id, OnCall on_call, OnResult on_result) {
  if (memo.revision != revision || memo.request_id != request_id || messages.size() < memo.messages_seen)
    memo = Memo{.revision = revision, .request_id = std::string(request_id)};
  for (; memo.messages_seen < messages.size(); ++memo.messages_seen) {
    for (const auto& block : messages[memo.messages_seen].content) {
      if (const auto* use = std::get_if<llm::ToolUseBlock>(&block); use && use->name == "skills")
        on_call(memo, *use);
      else if (const auto* result = std::get_if<llm::ToolResultBlock>(&block))
        on_result(memo, *result);
    }
  }
}

void count_read(std::map<std::string, std::uint32_t>& reads, const std::string& resource_id, std::int64_t change) {
  auto& count = reads[resource_id];
  count = static_cast<std::uint32_t>(count + change);
  if (count == 0) reads.erase(resource_id);
}

// A "skills" call: what the results already seen under its id read follows it.
void follow_skills_call(ReadResourceIdsMemo& memo, const llm::ToolUseBlock& use) {
  const std::string* action = text_member(use.input, "action");
  const std::string* resource_id = text_member(use.input, "resource_id");
  const bool reads = action && *action == "read_resource" && resource_id;
  auto before = memo.read_by_use.find(use.id);
  if (before != memo.read_by_use.end() && reads && before->second == *resource_id) return;
  const std::uint32_t results = [&] {
    auto found = memo.unreported_results.find(use.id);
    return found == memo.unreported_results.end() ? 0u : found->second;
  }();
  if (before != memo.read_by_use.end()) {
    if (results) count_read(memo.reads, before->second, -std::int64_t{results});
    memo.read_by_use.erase(before);
  }
  if (!reads) return;
  memo.read_by_use.emplace(use.id, *resource_id);
  if (results) count_read(memo.reads, *resource_id, results);
}

void follow_result(ReadResourceIdsMemo& memo, const llm::ToolResultBlock& result) {
  if (!is_successful_tool_result(result) || !tool_result_belongs_to_request(result, memo.request_id)) return;
  const std::string* reported = reported_read_resource(result.content);
  if (const infra::Json* raw = raw_payload_of(result.content); !reported && raw) reported = reported_read_resource(*raw);
  if (reported) {
    count_read(memo.reads, *reported, 1);
    return;
  }
  ++memo.unreported_results[result.tool_use_id];
  if (auto use = memo.read_by_use.find(result.tool_use_id); use != memo.read_by_use.end())
    count_read(memo.reads, use->second, 1);
}

}  // namespace

std::set<std::string> follow_read_resource_ids(ReadResourceIdsMemo& memo,
                                               const std::vector<llm::AnthropicMessage>& messages,
                                               std::uint64_t revision, std::string_view request_id) {
  follow_new_messages(memo, messages, revision, request_id, follow_skills_call, follow_result);
  std::set<std::string> ids;
  for (const auto& [resource_id, count] : memo.reads) ids.insert(ids.end(), resource_id);
  return ids;
}

bool looks_like_skill_continuation_text(std::string_view text) {
  static constexpr auto cues = std::to_array<std::string_view>(
      {"继续", "这篇", "上述", "上面", "刚才", "同样", "重新", "再看", "再查", "再分析", "再生成", "再检查",
       "再跑", "再试", "再 review", "再review", "continue", "previous", "again", "above", "same task", "same skill",
       "same analysis"});
  std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return false;
  const std::string lower = infra::ascii_lowercase(trimmed);
  if (lower.find("@skill:") != std::string::npos) return false;
  return std::ranges::any_of(cues, [&](std::string_view cue) { return lower.find(cue) != std::string::npos; });
}

std::vector<TurnSkillSelectionEntrySnapshot> select_turn_skills(const std::set<std::string>& loaded,
                                                                const std::vector<llm::AnthropicMessage>& messages,
                                                                std::string_view request_id,
                                                                const std::set<std::string>& read_resource_ids) {
  TurnSkillSelectionMemo memo;
  return follow_turn_skill_selection(memo, loaded, messages, 0, request_id, read_resource_ids);
}

namespace {

void count_mentions(std::map<std::string, std::uint64_t>& mentions, const std::vector<std::string>& names,
                    std::int64_t change) {
  for (const std::string& name : names) {
    auto& count = mentions[name];
    count = static_cast<std::uint64_t>(static_cast<std::int64_t>(count) + change);
    if (count == 0) mentions.erase(name);
  }
}

// A "skills" call: the results already seen under its id now name what its input names.
void follow_selection_call(TurnSkillSelectionMemo& memo, const llm::ToolUseBlock& use) {
  std::vector<std::string> names = payload_skill_names(use.input);
  auto results = memo.results_by_use.find(use.id);
  if (results != memo.results_by_use.end()) {
    if (auto before = memo.input_names_by_use.find(use.id); before != memo.input_names_by_use.end())
      count_mentions(memo.input_mentions, before->second, -std::int64_t{results->second});
    count_mentions(memo.input_mentions, names, results->second);
  }
  memo.input_names_by_use[use.id] = std::move(names);
}

void follow_selection_result(TurnSkillSelectionMemo& memo, const llm::ToolResultBlock& result) {
  if (!is_successful_tool_result(result) || !tool_result_belongs_to_request(result, memo.request_id)) return;
  ++memo.results_by_use[result.tool_use_id];
  if (auto use = memo.input_names_by_use.find(result.tool_use_id); use != memo.input_names_by_use.end())
    count_mentions(memo.input_mentions, use->second, 1);
  count_mentions(memo.result_mentions, payload_skill_names(result.content), 1);
  if (const infra::Json* raw = raw_payload_of(result.content))
    count_mentions(memo.result_mentions, payload_skill_names(*raw), 1);
}

void add_mentions(SkillSelectionEvidenceMap& evidence, const std::set<std::string>& loaded,
                  const std::map<std::string, std::uint64_t>& mentions, std::int32_t weight, std::string_view reason) {
  constexpr std::uint64_t enough = std::numeric_limits<std::int32_t>::max();  // the score saturates there
  for (const auto& [name, count] : mentions)
    add_skill_selection_total(evidence, loaded, name, static_cast<std::int64_t>(std::min(count, enough)) * weight,
                              reason);
}

}  // namespace

std::vector<TurnSkillSelectionEntrySnapshot> follow_turn_skill_selection(
    TurnSkillSelectionMemo& memo, const std::set<std::string>& loaded,
    const std::vector<llm::AnthropicMessage>& messages, std::uint64_t revision, std::string_view request_id,
    const std::set<std::string>& read_resource_ids) {
  follow_new_messages(memo, messages, revision, request_id, follow_selection_call, follow_selection_result);
  if (loaded.empty()) return {};
  SkillSelectionEvidenceMap evidence;
  const std::string user_text = latest_user_text(messages);
  if (!user_text.empty()) {
    const std::string lower_text = infra::ascii_lowercase(user_text);
    for (const auto& name : loaded) {
      const std::string lower_name = infra::ascii_lowercase(name);
      if (lower_text.find("@skill:" + lower_name) != std::string::npos) {
        add_skill_selection_evidence(evidence, loaded, name, explicit_mention_weight, "explicit_skill_mention");
      } else if (lower_text.find(lower_name) != std::string::npos) {
        add_skill_selection_evidence(evidence, loaded, name, name_in_text_weight, "skill_name_in_user_text");
      }
    }
  }
  for (const auto& resource_id : read_resource_ids)
    if (auto skill = skill_part_of_resource_id(resource_id))
      add_skill_selection_evidence(evidence, loaded, *skill, read_resource_weight, "current_request_read_resource");
  add_mentions(evidence, loaded, memo.input_mentions, skill_tool_input_weight, "current_request_skill_tool_input");
  add_mentions(evidence, loaded, memo.result_mentions, skill_tool_result_weight, "current_request_skill_tool_result");
  if (!user_text.empty() && evidence.empty() && looks_like_skill_continuation_text(user_text))
    add_continuation_evidence(evidence, loaded, messages);

  std::vector<TurnSkillSelectionEntrySnapshot> selected;
  for (const auto& [name, entry] : evidence)
    if (entry.score > 0)
      selected.push_back({.name = name, .score = entry.score, .reasons = {entry.reasons.begin(), entry.reasons.end()}});
  std::ranges::stable_sort(selected, [](const auto& a, const auto& b) {
    return a.score != b.score ? a.score > b.score : a.name < b.name;
  });
  return selected;
}

std::uint64_t registry_tokens_for_chars(std::uint64_t chars) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return (chars > max - 3 ? max : chars + 3) / 4;
}

}  // namespace ostrel::skills
