/*
 * Gathers the current request's tool results from the conversation as records and draws from them
 * the values, hints and references that a step shows the model. Records are kept twice at equal
 * indexes: as received, and enriched with the input of the call that produced them. The collecting
 * state can be extended as messages arrive, and the one-shot collector runs the same code from an
 * empty state. The other functions work on one record, one message or a finished list, so their
 * results can be kept per entry. Field lookups prefer a record's result_summary to its top level.
 */
#include "chat/step_messages/step_tool_context.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "tools/tool_results/request_summaries.hpp"
#include "infra/config/settings.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "llm/internal_tag_cleaning.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;

constexpr std::size_t refs_per_key_and_record = 8;

// Gives null for a non-object record, a missing key and a non-object value alike. The pointer
// leads into the record and lasts only as long as it does.
const Json* object_member(const Json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  auto found = record.find(key);
  return found != record.end() && found->is_object() ? &*found : nullptr;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool has_search_token(std::string_view name) {
  std::size_t start = 0;
  // Runs one step past the end so that the last token is closed too: "web_search" splits into
  // "web" and "search" and matches, while "research" is a single token and does not. Case matters,
  // so the caller lowercases first.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && is_ascii_alnum(name[i])) continue;
    if (name.substr(start, i - start) == "search") return true;
    start = i + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> record_step_context_hint(const Json& record, const ToolHandlers* tools) {
  std::string name = tool_result_string_field(record, {"tool_name"}).value_or("");
  // Keeps what follows the last double underscore, so "a__b__read" looks up the hooks of "read".
  if (const std::size_t sep = name.rfind("__"); sep != std::string::npos) name = name.substr(sep + 2);
  name = infra::ascii_lowercase(infra::trim_whitespace(name));
  // A search tool gives no hint even when it has a hook for one.
  if (name.empty() || has_search_token(name)) return std::nullopt;
  const ToolHooks* hooks = tool_hooks(tools, name);
  if (!hooks || !hooks->step_context_hint) return std::nullopt;
  return hooks->step_context_hint(record);
}

namespace {

void push_array_strings(std::vector<std::string>& refs, const Json* array_holder, std::string_view key,
                        std::size_t& taken) {
  if (!array_holder || !array_holder->is_object()) return;
  auto found = array_holder->find(key);
  if (found == array_holder->end() || !found->is_array()) return;
  for (const Json& item : *found) {
    // The count runs across calls that share `taken`. Blank and non-string items do not use it up,
    // but duplicates do: eight equal strings add one reference and reach the cap.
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
  // Key order outranks place: the first key is tried in the summary and then in the record before
  // the second key is looked at.
  for (std::string_view key : keys) {
    if (summary)
      if (auto value = infra::nonempty_text_member(*summary, key)) return value;
    if (auto value = infra::nonempty_text_member(record, key)) return value;
  }
  return std::nullopt;
}

std::optional<Json> record_value_for_projection(const Json& record, std::string_view key) {
  if (!record.is_object()) return std::nullopt;
  // The order is the precedence. The first place that has the key wins even if its value there is
  // null, so a null in result_summary hides a number at the top level.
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
  // Tested before the signed case because is_number_integer is also true for unsigned values, and
  // one above the int64 maximum would turn negative there and be lost.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    return number >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(number)) : std::nullopt;
  }
  // A string such as " 42 " counts as 42; a float, even 3.0, gives nothing.
  if (value->is_string())
    return infra::parse_unsigned_decimal(infra::trim_whitespace(value->get_ref<const std::string&>()),
                                         std::numeric_limits<std::uint64_t>::max());
  return std::nullopt;
}

Json record_with_tool_input(const Json& record, const ToolInputMap& inputs) {
  Json copy = record;
  // An input the record already carries is kept. The object test also guards the assignment below,
  // since indexing a non-object by key throws.
  if (!record.is_object() || record.contains("tool_input")) return copy;
  auto id = infra::nonempty_text_member(record, "tool_call_id");
  if (!id) return copy;
  if (auto input = inputs.find(*id); input != inputs.end()) copy["tool_input"] = input->second;
  return copy;
}

CurrentRequestToolRecords collect_current_request_tool_records(const std::vector<llm::AnthropicMessage>& messages,
                                                               std::string_view request_id) {
  GrowingToolRecords growing;
  extend_current_request_tool_records(growing, messages, request_id);
  return std::move(growing.collected);
}

void extend_current_request_tool_records(GrowingToolRecords& growing,
                                         const std::vector<llm::AnthropicMessage>& messages,
                                         std::string_view request_id) {
  CurrentRequestToolRecords& collected = growing.collected;
  const std::size_t first_new = collected.records.size();
  bool new_inputs = false;
  for (std::size_t m = growing.messages_seen; m < messages.size(); ++m)
    for (const llm::ContentBlock& block : messages[m].content) {
      if (const auto* use = std::get_if<llm::ToolUseBlock>(&block)) {
        // The first call with an id wins: emplace leaves a known id alone, so a repeated one
        // neither replaces the input nor triggers the pass over waiting records.
        if (!infra::trim_whitespace(use->id).empty() && growing.inputs.emplace(use->id, use->input).second)
          new_inputs = true;
        continue;
      }
      const auto* result = std::get_if<llm::ToolResultBlock>(&block);
      if (!result || !tools::tool_result_content_matches_request_scope(result->content, request_id)) continue;
      // The object test comes first because value() throws on anything else. State results are
      // left out of the records although they belong to the request.
      if (result->content.is_object() && result->content.value("mode", Json()) == "tool_runtime_state_v1") continue;
      if (tools::tool_result_content_category(result->content) == tools::ToolResultCategory::state_result) continue;
      collected.records.push_back(result->content);
    }
  growing.messages_seen = std::max(growing.messages_seen, messages.size());

  // A record gets its call's input once the input is known, wherever the call stands.
  auto awaits_input = [](const Json& enriched) {
    return enriched.is_object() && !enriched.contains("tool_input") &&
           infra::nonempty_text_member(enriched, "tool_call_id").has_value();
  };
  // Handles a call that arrives after its result: a result for id "a" waits by index, and once the
  // call is seen its enriched copy is rebuilt from the raw record and the index leaves the list.
  // These indexes all date from earlier calls, so enriched[i] exists.
  if (new_inputs)
    std::erase_if(growing.awaiting_input, [&](std::size_t i) {
      collected.enriched[i] = record_with_tool_input(collected.records[i], growing.inputs);
      return !awaits_input(collected.enriched[i]);
    });
  // One push per new record, in order, keeps enriched[i] the counterpart of records[i].
  for (std::size_t i = first_new; i < collected.records.size(); ++i) {
    collected.enriched.push_back(record_with_tool_input(collected.records[i], growing.inputs));
    if (awaits_input(collected.enriched.back())) growing.awaiting_input.push_back(i);
  }
}

std::vector<std::string> collect_step_context_hints(const std::vector<Json>& records, const ToolHandlers* tools) {
  std::vector<std::optional<std::string>> hints;
  hints.reserve(records.size());
  for (const Json& record : records) hints.push_back(record_step_context_hint(record, tools));
  return distinct_step_context_hints(hints);
}

std::vector<std::string> distinct_step_context_hints(const std::vector<std::optional<std::string>>& record_hints) {
  std::vector<std::string> newest_first;
  std::unordered_set<std::string_view> seen;
  // Walking from the newest keeps the last occurrence of a repeated hint: A, B, A is gathered as
  // A, B and reversed to B, A, so the latest hint ends the list. The views in `seen` point into
  // record_hints, which does not change, and not into the growing result.
  for (auto hint = record_hints.rbegin(); hint != record_hints.rend(); ++hint)
    if (*hint && seen.insert(**hint).second) newest_first.push_back(**hint);
  std::ranges::reverse(newest_first);
  return newest_first;
}

std::vector<std::string> record_recovery_refs(const Json& record) {
  std::vector<std::string> refs;
  for (std::string& ref : tools::tool_result_recovery_refs(record)) push_unique(refs, std::move(ref));
  for (std::string_view key : {"output_paths", "path_handles"}) {
    // Shared by the two pushes below, so a key yields at most eight strings per record, those of
    // the summary first. The references added before this loop do not count.
    std::size_t taken = 0;
    push_array_strings(refs, object_member(record, "result_summary"), key, taken);
    push_array_strings(refs, &record, key, taken);
  }
  return refs;
}


std::optional<std::string> real_user_text(const llm::AnthropicMessage& message) {
  if (message.role != "user") return std::nullopt;
  std::string joined;
  // A flag and not a test for empty text, so an empty first block still gets its separator.
  bool first = true;
  for (const llm::ContentBlock& block : message.content)
    if (const auto* text = std::get_if<llm::TextBlock>(&block)) {
      if (!first) joined += "\n";
      joined += text->text;
      first = false;
    }
  const std::string cleaned = llm::clean_internal_runtime_tags_for_user(joined);
  const std::string_view trimmed = infra::trim_whitespace(cleaned);
  // A user message holding only tool results ends up empty here and counts as no user text, as
  // does one opening with the recovery prefix; latest_real_user_text then goes on to an older
  // message.
  if (trimmed.empty() || trimmed.starts_with("Internal runtime recovery:")) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> latest_real_user_text(const std::vector<llm::AnthropicMessage>& messages) {
  for (auto message = messages.rbegin(); message != messages.rend(); ++message)
    if (auto text = real_user_text(*message)) return text;
  return std::nullopt;
}

}  // namespace ostrel::chat
