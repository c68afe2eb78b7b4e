/*
 * Turns the tool results of one request into short "label=value" lines and into a hint on how to
 * go on. Both paths walk the message blocks in order, drop results of other requests and state
 * results, and read fields through `summary_lookup`, which tries the result summary and the top
 * level for each key. Lines come from protocol receipts alone and repeat only once; the hint
 * merges signals from a wider set of results before one sentence is chosen. No state is kept
 * between calls.
 */
#include "tools/tool_results/request_summaries.hpp"

#include <algorithm>
#include <functional>
#include <variant>

#include <fmt/core.h>

#include "infra/records/record_form.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// Bounds the lists that `nonempty_string_or_string_array` joins.
constexpr std::size_t kMaxJoinedItems = 12;

bool string_member_is(const Json& object, std::string_view key, std::string_view text) {
  const std::string* found = infra::text_member(object, key);
  return found && *found == text;
}

// Only a real JSON boolean counts; the text "true" or the number 1 gives none. The optional keeps
// a stored false apart from a missing value.
std::optional<bool> boolean(const Json* value) {
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Returns the first value `accept` takes, going key by key and, for each key, looking in the
// summary before the top level. Key order thus outweighs place: with {"command_preview",
// "command"}, a top-level `command_preview` beats a `command` in the summary. A value that
// `accept` refuses counts as missing and the search goes on. Callers name T, since it cannot be
// deduced from a plain function.
template <class T>
std::optional<T> summary_lookup(const Json& content, SummaryKeys keys,
                                const std::function<std::optional<T>(const Json*)>& accept) {
  const Json* summary = infra::json_member(content, "result_summary");
  // A summary that is not an object is ignored, which leaves the top level as the one place to
  // look.
  if (summary && !summary->is_object()) summary = nullptr;
  for (std::string_view key : keys) {
    if (summary)
      if (auto found = accept(infra::json_member(*summary, key))) return found;
    if (auto found = accept(infra::json_member(content, key))) return found;
  }
  return std::nullopt;
}

// A value written as one of the enumeration's names, or as an object whose
// only key is the name and whose value is null (the stored records' forms).
template <infra::SpelledEnum E>
std::optional<E> enum_from_json(const Json* value) {
  if (!value) return std::nullopt;
  std::string_view name;
  if (value->is_string()) {
    name = value->get_ref<const std::string&>();
  } else if (value->is_object() && value->size() == 1 && value->begin().value().is_null()) {
    name = value->begin().key();
  } else {
    return std::nullopt;
  }
  const auto& names = infra::EnumSpelling<E>::names;
  auto found = std::ranges::find(names, name);
  if (found == names.end()) return std::nullopt;
  // The position in `names` becomes the enumerator, so the names must stand in the order of
  // enumerators numbered from 0.
  return static_cast<E>(found - names.begin());
}

std::string count_part(std::string_view label, std::uint64_t value) { return fmt::format("{}={}", label, value); }

void push_count(std::vector<std::string>& parts, std::string_view label, std::optional<std::uint64_t> value) {
  if (value) parts.push_back(count_part(label, *value));
}

void push_flag(std::vector<std::string>& parts, std::string_view label, std::optional<bool> value) {
  // A present false is written out, as in "has_more=false"; only a missing value leaves no part.
  if (value) parts.push_back(fmt::format("{}={}", label, *value ? "true" : "false"));
}

// Appends the fields that tell one call of this tool from another. `name` must already be
// canonical, as the comparisons are exact. Fields that are missing add nothing, and the order of
// the pushes is the order in the line.
void push_tool_parts(std::vector<std::string>& parts, const Json& content, std::string_view name) {
  if (name == "exec") {
    push_summary_string_part(parts, "action", summary_string_field(content, {"action"}), 24);
    push_summary_string_part(parts, "command", summary_string_field(content, {"command_preview", "command"}), 72);
    push_summary_string_part(parts, "process", summary_string_field(content, {"process_id"}), 32);
    push_summary_string_part(parts, "status", summary_string_field(content, {"status"}), 24);
    push_count(parts, "exit", summary_u64_field(content, {"exit_code"}));
  } else if (name == "python") {
    push_summary_string_part(parts, "action", summary_string_field(content, {"action"}), 24);
    push_summary_string_part(parts, "script_ref", summary_string_field(content, {"script_ref", "script"}), 96);
    // The first of these counts to be found is shown, so `total` appears only when neither of the
    // narrower counts is present in the summary or at the top level.
    push_count(parts, "outputs", summary_u64_field(content, {"previewable_count", "ready_count", "total"}));
    push_count(parts, "exit", summary_u64_field(content, {"exit_code"}));
  } else if (name == "images") {
    push_summary_string_part(parts, "action", summary_string_field(content, {"action"}), 24);
    push_count(parts, "batch_index", summary_u64_field(content, {"batch_index"}));
    push_count(parts, "processed_count", summary_u64_field(content, {"processed_count", "images_analyzed"}));
    push_count(parts, "remaining_count", summary_u64_field(content, {"remaining_count", "remaining"}));
    push_flag(parts, "has_more", summary_bool_field(content, {"has_more"}));
  } else if (name == "files") {
    push_summary_string_part(parts, "action", summary_string_field(content, {"action"}), 24);
    push_summary_string_part(parts, "path_ref", summary_string_field(content, {"path_ref", "path"}), 96);
    push_summary_string_part(parts, "dest_ref", summary_string_field(content, {"dest_ref", "dest"}), 96);
    push_count(parts, "matched", summary_u64_field(content, {"matched_lines", "count", "line_count"}));
  } else if (name == "web_fetch" || name == "fetch") {
    push_summary_string_part(parts, "url", summary_string_field(content, {"url"}), 96);
    push_count(parts, "lines", summary_u64_field(content, {"line_count", "lines"}));
    push_count(parts, "chars", summary_u64_field(content, {"char_count", "chars"}));
  } else if (name == "tool_result_read") {
    // Fields of a readable plan win over loose members of the content, which fill in only what the
    // plan leaves open.
    const auto plan = tool_result_exact_read_plan(content);
    std::optional<std::string> artifact;
    // A blank reference in the plan counts as absent, so the lookup of `artifact_ref` gets its
    // turn.
    if (plan && !infra::trim_whitespace(plan->artifact_ref).empty()) artifact = plan->artifact_ref;
    push_summary_string_part(parts, "artifact", artifact ? artifact : summary_string_field(content, {"artifact_ref"}),
                             72);
    // `source` is not optional in a plan, so the loose members matter only when there is no
    // readable plan.
    push_summary_string_part(parts, "source",
                             plan ? std::optional<std::string>(infra::enum_name(plan->source))
                                  : summary_string_field(content, {"source", "preferred_read_source"}),
                             24);
    push_summary_string_part(parts, "pointer",
                             plan && plan->json_pointer
                                 ? plan->json_pointer
                                 : summary_string_field(content, {"json_pointer", "json_pointer_applied"}),
                             96);
    push_count(parts, "array_limit",
               plan && plan->array_limit ? plan->array_limit : summary_u64_field(content, {"array_limit"}));
    push_count(parts, "char_limit",
               plan && plan->char_limit ? plan->char_limit : summary_u64_field(content, {"char_limit"}));
  } else {
    // Tools without a branch of their own, searches among them, are told apart by their query;
    // without one they add no part here.
    push_summary_string_part(parts, "query", summary_string_field(content, {"query", "semantic_query"}), 96);
  }
}

void push_common_parts(std::vector<std::string>& parts, const Json& content, std::string_view name) {
  push_count(parts, "returned_count", summary_u64_field(content, {"returned_count", "returned"}));
  push_count(parts, "total_count", summary_u64_field(content, {"total_count", "matched_total", "total"}));
  // Upstream references stand in for missing source references. A result that has only
  // `upstream_artifact_refs` therefore shows the same list under both labels.
  auto sources = summary_string_or_string_array_field(
      content, {"source_artifact_refs", "source_artifact_ref", "upstream_artifact_refs", "upstream_artifact_ref"});
  // A read result that names no source falls back to the artifact in its summary. The lookup is
  // direct because `artifact` is accepted from the summary only, not from the top level.
  if (!sources && name == "tool_result_read")
    if (const Json* summary = infra::json_member(content, "result_summary"))
      for (std::string_view key : {"artifact", "artifact_ref"})
        if ((sources = nonempty_string_or_string_array(infra::json_member(*summary, key)))) break;
  push_summary_string_part(parts, "source_artifact_refs", sources, 160);
  push_summary_string_part(parts, "input_artifact_refs",
                           summary_string_or_string_array_field(content, {"input_artifact_refs", "input_artifact_ref"}),
                           160);
  push_summary_string_part(
      parts, "upstream_artifact_refs",
      summary_string_or_string_array_field(content, {"upstream_artifact_refs", "upstream_artifact_ref"}), 160);
  push_summary_string_part(
      parts, "derived_from_refs",
      summary_string_or_string_array_field(content, {"derived_from_refs", "derived_from_ref", "derived_from"}), 160);
  push_summary_string_part(parts, "lineage_confidence", summary_string_field(content, {"lineage_confidence"}), 160);
  // `preferred_followup_path_ref` backs both this label and `display_ref`, so one stored value can
  // appear twice in the line.
  push_summary_string_part(parts, "recovery_ref",
                           summary_string_field(content, {"recovery_entry_ref", "preferred_followup_path_ref"}), 96);
  push_summary_string_part(parts, "display_ref",
                           summary_string_field(content, {"display_ref", "preferred_followup_path_ref"}), 96);
  push_flag(parts, "summary_only", summary_bool_field(content, {"summary_only"}));
  // `raw_truncated` counts only when no boolean `truncated` is found; a stored `truncated` of
  // false ends the search and is shown.
  push_flag(parts, "truncated", summary_bool_field(content, {"truncated", "raw_truncated"}));
  push_summary_string_part(parts, "error", summary_string_field(content, {"error"}), 60);
}

// Gives none unless the content belongs to the request, is not a state result and is a protocol
// receipt of mode `tool_result_v2` with a text tool name. An exec receipt with command "ls" and
// exit code 1, and no other fields, becomes "exec command=ls exit=1".
std::optional<std::string> summary_line(const Json& content, std::string_view request_id) {
  if (!tool_result_content_matches_request_scope(content, request_id)) return std::nullopt;
  if (tool_result_content_category(content) == ToolResultCategory::state_result) return std::nullopt;
  if (!string_member_is(content, "payload_tier", "protocol_receipt")) return std::nullopt;
  if (!string_member_is(content, "mode", "tool_result_v2")) return std::nullopt;
  const Json* tool_name = infra::json_member(content, "tool_name");
  if (!tool_name || !tool_name->is_string()) return std::nullopt;

  const std::string name = canonical_tool_name(tool_name->get_ref<const std::string&>());
  // The first part is a bare name without a label, and `tool_result_read` appears as
  // `result_reuse`. The tool branches still get the real name.
  std::vector<std::string> parts{name == "tool_result_read" ? std::string("result_reuse") : name};
  push_tool_parts(parts, content, name);
  push_common_parts(parts, content, name);
  std::string line;
  for (const std::string& part : parts) {
    // Comparing addresses finds the first part even when a later part has the same text.
    if (&part != &parts.front()) line.push_back(' ');
    line += part;
  }
  return line;
}

// Visits in message order, then block order, and passes over blocks that are not tool results.
template <class Visit>
void for_each_tool_result(const std::vector<llm::AnthropicMessage>& messages, Visit visit) {
  for (const auto& message : messages)
    for (const auto& block : message.content)
      if (const auto* result = std::get_if<llm::ToolResultBlock>(&block)) visit(result->content);
}

}  // namespace

std::string canonical_tool_name(std::string_view tool_name) {
  // Drops everything up to the last "__", so "mcp__web__Search" becomes "search". A name without
  // "__" is kept whole.
  if (auto last = tool_name.rfind("__"); last != std::string_view::npos) tool_name.remove_prefix(last + 2);
  return infra::ascii_lowercase(infra::trim_whitespace(tool_name));
}

bool tool_result_content_matches_request_scope(const Json& content, std::string_view request_id) {
  const std::string_view id = infra::trim_whitespace(request_id);
  // A blank request id matches nothing, so no result is counted when the request is unknown.
  if (id.empty()) return false;
  // A different `request_id` does not settle the matter: the artifact reference below can still
  // tie the result to this request.
  if (auto own = infra::nonempty_text(infra::json_member(content, "request_id")); own && *own == id) return true;
  // The prefix of the request id as the turn passed it: its references were built from that text.
  auto artifact = infra::nonempty_text(infra::json_member(content, "artifact_ref"));
  return artifact && artifact->starts_with(artifact_ref_request_prefix(request_id));
}

std::optional<ToolResultCategory> tool_result_content_category(const Json& content) {
  // A top-level category with an unknown spelling reads as none, so the summary is asked next.
  // None at the end means unknown, which the callers here do not treat as a state result.
  if (auto top = enum_from_json<ToolResultCategory>(infra::json_member(content, "result_category"))) return top;
  const Json* summary = infra::json_member(content, "result_summary");
  return summary ? enum_from_json<ToolResultCategory>(infra::json_member(*summary, "result_category")) : std::nullopt;
}

std::optional<ToolResultPreferredReadRequest> tool_result_exact_read_plan(const Json& content) {
  const Json* plan = infra::json_member(content, "exact_read_plan");
  // The second key is tried only when the first is not found. An `exact_read_plan` that is there
  // but does not read gives none, even beside a readable `preferred_read_request`.
  if (!plan) plan = infra::json_member(content, "preferred_read_request");
  if (!plan) return std::nullopt;
  auto read = read_preferred_read_request(*plan);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// The references by which a result can be found again, in order of preference: display reference,
// recovery entry, then the artifact of the read plan.
std::vector<std::string> tool_result_recovery_refs(const Json& content) {
  std::vector<std::string> refs;
  auto add = [&](std::optional<std::string> ref) {
    // Repeats are common, since both lookups below fall back to `preferred_followup_path_ref`; the
    // first occurrence keeps its place.
    if (ref && std::ranges::find(refs, *ref) == refs.end()) refs.push_back(std::move(*ref));
  };
  add(summary_string_field(content, {"display_ref", "preferred_followup_path_ref"}));
  add(summary_string_field(content, {"recovery_entry_ref", "preferred_followup_path_ref"}));
  if (auto plan = tool_result_exact_read_plan(content)) {
    const std::string_view artifact = infra::trim_whitespace(plan->artifact_ref);
    if (!artifact.empty()) add(std::string(artifact));
  }
  return refs;
}

std::optional<std::string> nonempty_string_or_string_array(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return infra::nonempty_text(value);
  if (!value->is_array()) return std::nullopt;
  std::string joined;
  std::size_t taken = 0;
  for (const Json& item : *value) {
    auto text = infra::nonempty_text(&item);
    // Blank items and items that are not text are skipped without using up the limit: ["a", "", 3,
    // "b"] gives "a,b".
    if (!text) continue;
    if (taken++ > 0) joined.push_back(',');
    joined += *text;
    if (taken == kMaxJoinedItems) break;
  }
  // None rather than an empty text, so that `summary_lookup` goes on to the next place or key.
  if (taken == 0) return std::nullopt;
  return joined;
}

std::optional<std::string> summary_string_field(const Json& content, SummaryKeys keys) {
  return summary_lookup<std::string>(content, keys, infra::nonempty_text);
}

std::optional<std::uint64_t> summary_u64_field(const Json& content, SummaryKeys keys) {
  return summary_lookup<std::uint64_t>(content, keys, infra::whole_number);
}

std::optional<bool> summary_bool_field(const Json& content, SummaryKeys keys) {
  // A stored false is a found value: the lookup tests whether the optional holds something, not
  // what it holds.
  return summary_lookup<bool>(content, keys, boolean);
}

std::optional<std::string> summary_string_or_string_array_field(const Json& content, SummaryKeys keys) {
  return summary_lookup<std::string>(content, keys, nonempty_string_or_string_array);
}

void push_summary_string_part(std::vector<std::string>& parts, std::string_view label,
                              const std::optional<std::string>& value, std::size_t max_chars) {
  // `truncate_chars` adds "..." after the cut, so a limit of 24 yields up to 27 characters of
  // value.
  if (value) parts.push_back(fmt::format("{}={}", label, infra::truncate_chars(*value, max_chars)));
}

std::optional<std::string> current_request_summary_line(const Json& content, std::string_view request_id) {
  return summary_line(content, request_id);
}

std::vector<std::string> summarize_current_request_tool_results_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id) {
  std::vector<std::string> lines;
  for_each_tool_result(messages, [&](const Json& content) {
    auto line = summary_line(content, request_id);
    // Compares finished lines, so two results that differ only in fields not shown, or beyond a
    // cut, count as one. The first keeps its place.
    if (line && std::ranges::find(lines, *line) == lines.end()) lines.push_back(std::move(*line));
  });
  return lines;
}

// A signal once set stays set, so the order in which results are merged does not matter.
FollowupSignals& FollowupSignals::operator|=(const FollowupSignals& other) {
  counted = counted || other.counted;
  exact_read = exact_read || other.exact_read;
  recovery = recovery || other.recovery;
  source = source || other.source;
  return *this;
}

// Accepts more than `summary_line` does: neither the payload tier nor a tool name is required, so
// a matching result without a name still counts. Only runtime state and state results are turned
// away.
FollowupSignals followup_signals_of(const Json& content, std::string_view request_id) {
  if (!tool_result_content_matches_request_scope(content, request_id)) return {};
  if (string_member_is(content, "mode", "tool_runtime_state_v1")) return {};
  if (tool_result_content_category(content) == ToolResultCategory::state_result) return {};
  const Json* tool_name = infra::json_member(content, "tool_name");
  const std::string name =
      tool_name && tool_name->is_string() ? canonical_tool_name(tool_name->get_ref<const std::string&>()) : "";
  // `recovery` looks for `recovery_entry_ref` alone, without the fallback key used for the summary
  // lines. `source` takes every name that contains "search", besides the two fetch tools.
  return {.counted = true,
          .exact_read = name == "tool_result_read" || tool_result_exact_read_plan(content).has_value() ||
                        summary_string_field(content, {"json_pointer", "json_pointer_applied"}).has_value(),
          .recovery = summary_string_field(content, {"recovery_entry_ref"}).has_value(),
          .source = name.find("search") != std::string::npos || name == "fetch" || name == "web_fetch"};
}

std::optional<std::string> followup_hint_from_signals(const FollowupSignals& signals) {
  if (!signals.counted) return std::nullopt;
  // The strongest signal wins and the rest are not mentioned: a request with one fetch and one
  // `tool_result_read` gets the exact-read sentence.
  if (signals.exact_read)
    return "stay on the current task and continue from retained exact-read plans when precise slices are needed";
  if (signals.recovery)
    return "stay on the current task and continue from retained recovery entry refs only when the artifact falls out "
           "of the active working set";
  if (signals.source) return "stay on the current task and continue synthesis from retained source results";
  return "stay on the current task and continue with the retained tool trajectory";
}

std::optional<std::string> current_request_followup_hint_from_messages(
    const std::vector<llm::AnthropicMessage>& messages, std::string_view request_id) {
  FollowupSignals signals;
  // All results are merged before a sentence is chosen, so an early result with a read plan still
  // decides the hint after many later ones without.
  for_each_tool_result(messages, [&](const Json& content) { signals |= followup_signals_of(content, request_id); });
  return followup_hint_from_signals(signals);
}

}  // namespace ostrel::tools
