#include "chat/step_messages/step_tool_context.hpp"

#include <algorithm>
#include <limits>

#include "tools/tool_results/request_summaries.hpp"
#include "infra/config/settings.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/internal_tag_cleaning.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

constexpr std::size_t refs_per_key_and_record = 8;
constexpr std::size_t hint_action_chars = 24;

const Json* object_member(const Json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  auto found = record.find(key);
  return found != record.end() && found->is_object() ? &*found : nullptr;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool has_search_token(std::string_view name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && is_ascii_alnum(name[i])) continue;
    if (name.substr(start, i - start) == "search") return true;
    start = i + 1;
  }
  return false;
}

std::optional<std::string> image_continuation_hint(const Json& record) {
  std::string name = tool_result_string_field(record, {"tool_name"}).value_or("");
  if (const std::size_t sep = name.rfind("__"); sep != std::string::npos) name = name.substr(sep + 2);
  name = infra::ascii_lowercase(infra::trim_whitespace(name));
  if (tool_result_string_field(record, {"query", "semantic_query"})) return std::nullopt;
  if (has_search_token(name) || name != "images") return std::nullopt;

  std::vector<std::string> parts{"images"};
  if (auto action = record_value_for_projection(record, "action"); action && action->is_string()) {
    const std::string_view trimmed = infra::trim_whitespace(action->get_ref<const std::string&>());
    if (!trimmed.empty()) parts.push_back("action=" + infra::truncate_chars(trimmed, hint_action_chars));
  }
  auto count_part = [&](std::string_view label, std::string_view key, std::string_view fallback) {
    auto value = record_u64_for_projection(record, key);
    if (!value && !fallback.empty()) value = record_u64_for_projection(record, fallback);
    if (value) parts.push_back(std::string(label) + "=" + std::to_string(*value));
  };
  count_part("batch_index", "batch_index", "");
  count_part("processed_count", "processed_count", "images_analyzed");
  count_part("remaining_count", "remaining_count", "remaining");
  if (auto more = record_value_for_projection(record, "has_more")) {
    if (more->is_boolean()) {
      parts.push_back(more->get<bool>() ? "has_more=true" : "has_more=false");
    } else if (more->is_string()) {
      const std::string_view text = infra::trim_whitespace(more->get_ref<const std::string&>());
      if (text == "true" || text == "false") parts.push_back("has_more=" + std::string(text));
    }
  }
  if (parts.size() < 2) return std::nullopt;
  std::string hint = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) hint += " " + parts[i];
  return hint;
}

void push_array_strings(std::vector<std::string>& refs, const Json* array_holder, std::string_view key,
                        std::size_t& taken) {
  if (!array_holder || !array_holder->is_object()) return;
  auto found = array_holder->find(key);
  if (found == array_holder->end() || !found->is_array()) return;
  for (const Json& item : *found) {
    if (taken == refs_per_key_and_record) return;
    if (!item.is_string()) continue;
    const std::string_view trimmed = infra::trim_whitespace(item.get_ref<const std::string&>());
    if (trimmed.empty()) continue;
    ++taken;
    push_unique(refs, std::string(trimmed));
  }
}

}  // namespace

void push_unique(std::vector<std::string>& list, std::string text) {
  if (std::ranges::find(list, text) == list.end()) list.push_back(std::move(text));
}

std::optional<std::string> tool_result_string_field(const Json& record, std::initializer_list<std::string_view> keys) {
  const Json* summary = object_member(record, "result_summary");
  for (std::string_view key : keys) {
    if (summary)
      if (auto value = infra::nonempty_text_member(*summary, key)) return value;
    if (auto value = infra::nonempty_text_member(record, key)) return value;
  }
  return std::nullopt;
}

std::optional<Json> record_value_for_projection(const Json& record, std::string_view key) {
  if (!record.is_object()) return std::nullopt;
  const Json* places[] = {object_member(record, "result_summary"), &record, object_member(record, "raw_payload"),
                          object_member(record, "derived")};
  for (const Json* place : places) {
    if (!place) continue;
    if (auto found = place->find(key); found != place->end()) return *found;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> record_u64_for_projection(const Json& record, std::string_view key) {
  auto value = record_value_for_projection(record, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    return number >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(number)) : std::nullopt;
  }
  if (value->is_string())
    return infra::parse_unsigned_decimal(infra::trim_whitespace(value->get_ref<const std::string&>()),
                                         std::numeric_limits<std::uint64_t>::max());
  return std::nullopt;
}

Json record_with_tool_input(const Json& record, const ToolInputMap& inputs) {
  Json copy = record;
  if (!record.is_object() || record.contains("tool_input")) return copy;
  auto id = infra::nonempty_text_member(record, "tool_call_id");
  if (!id) return copy;
  if (auto input = inputs.find(*id); input != inputs.end()) copy["tool_input"] = input->second;
  return copy;
}

CurrentRequestToolRecords collect_current_request_tool_records(const std::vector<llm::AnthropicMessage>& messages,
                                                               std::string_view request_id) {
  CurrentRequestToolRecords collected;
  ToolInputMap inputs;
  for (const llm::AnthropicMessage& message : messages)
    for (const llm::ContentBlock& block : message.content) {
      if (const auto* use = std::get_if<llm::ToolUseBlock>(&block)) {
        if (!infra::trim_whitespace(use->id).empty()) inputs.emplace(use->id, use->input);
        continue;
      }
      const auto* result = std::get_if<llm::ToolResultBlock>(&block);
      if (!result || !tools::tool_result_content_matches_request_scope(result->content, request_id)) continue;
      if (result->content.is_object() && result->content.value("mode", Json()) == "tool_runtime_state_v1") continue;
      if (tools::tool_result_content_category(result->content) == tools::ToolResultCategory::state_result) continue;
      collected.records.push_back(result->content);
    }
  collected.enriched.reserve(collected.records.size());
  for (const Json& record : collected.records)
    collected.enriched.push_back(inputs.empty() ? record : record_with_tool_input(record, inputs));
  return collected;
}

std::vector<std::string> collect_image_continuation_hints(const std::vector<Json>& records) {
  std::vector<std::string> newest_first;
  for (auto record = records.rbegin(); record != records.rend(); ++record)
    if (auto hint = image_continuation_hint(*record)) push_unique(newest_first, std::move(*hint));
  std::ranges::reverse(newest_first);
  return newest_first;
}

std::vector<std::string> collect_current_request_recovery_refs(const std::vector<Json>& records) {
  std::vector<std::string> refs;
  for (const Json& record : records) {
    for (std::string& ref : tools::tool_result_recovery_refs(record)) push_unique(refs, std::move(ref));
    for (std::string_view key : {"output_paths", "path_handles"}) {
      std::size_t taken = 0;
      push_array_strings(refs, object_member(record, "result_summary"), key, taken);
      push_array_strings(refs, &record, key, taken);
    }
  }
  return refs;
}

std::optional<std::string> latest_real_user_text(const std::vector<llm::AnthropicMessage>& messages) {
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (message->role != "user") continue;
    std::string joined;
    bool first = true;
    for (const llm::ContentBlock& block : message->content)
      if (const auto* text = std::get_if<llm::TextBlock>(&block)) {
        if (!first) joined += "\n";
        joined += text->text;
        first = false;
      }
    const std::string cleaned = llm::clean_internal_runtime_tags_for_user(joined);
    const std::string_view trimmed = infra::trim_whitespace(cleaned);
    if (trimmed.starts_with("Internal runtime recovery:")) continue;
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

}  // namespace ostrel::chat
