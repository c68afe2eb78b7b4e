/*
 * Sizes the long-term memory block and its recalled fragments, and judges how much tool work a
 * step's context already shows. The sizing path goes from the window, or the environment override,
 * to a character limit and from there to the fragment cuts. The coverage path reduces each payload
 * to lower-case tokens and looks for them in equally lowered tool lines. The recovery check stands
 * apart and reads only the messages. The one piece of shared state is the cached override.
 */
#include "context_packs/turn_analysis/runtime_budget_policy.hpp"

#include <algorithm>
#include <limits>

#include "infra/config/settings.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::context_packs {

namespace {

constexpr std::uint64_t memory_override_floor = 500;

std::optional<std::uint64_t> memory_context_max_chars_override() {
  // A missing or rejected value is cached as well, so a change to the variable after the first
  // call has no effect in this process.
  static const std::optional<std::uint64_t> value = [] {
    const std::optional<std::string> text = infra::env_var("MEMORY_CONTEXT_MAX_CHARS");
    return parse_memory_context_max_chars(text ? std::optional<std::string_view>(*text) : std::nullopt);
  }();
  return value;
}

std::string lowered_trimmed(std::string_view text) { return infra::ascii_lowercase(infra::trim_whitespace(text)); }

// A document search result: a count and an identity list, each looked up
// in "result_summary" first.
bool has_document_search_shape(const infra::Json& payload) {
  if (!tools::summary_u64_field(payload, {"matched_total", "total_count", "returned_count"})) return false;
  const infra::Json* summary = infra::json_member(payload, "result_summary");
  // Either key will do, in either place, and an empty array is enough: the shape is tested, not
  // the content.
  for (std::string_view key : {"doc_identities", "top_patent_numbers"})
    for (const infra::Json* place : {summary, &payload})
      if (const infra::Json* list = infra::json_member(place, key); list && list->is_array()) return true;
  return false;
}

void push_path_tokens(std::vector<std::string>& tokens, std::string_view text) {
  for (std::string& token : normalized_path_name_tokens(text)) tokens.push_back(std::move(token));
}

// Sorted and distinct: file names of the references, paths and handles, and
// the state and process ids whole.
std::vector<std::string> payload_tokens(const infra::Json& payload) {
  std::vector<std::string> tokens;
  for (const std::string& ref : tools::tool_result_recovery_refs(payload)) push_path_tokens(tokens, ref);
  for (std::string_view key : {"path_ref", "dest_ref", "file_path"})
    if (auto value = tool_result_string_field(payload, key)) push_path_tokens(tokens, *value);
  for (std::string_view list_key : {"path_handles", "output_paths"}) {
    const infra::Json* list = infra::json_member(payload, list_key);
    if (!list || !list->is_array()) continue;
    for (const infra::Json& entry : *list) {
      if (entry.is_string()) push_path_tokens(tokens, entry.get_ref<const std::string&>());
      if (!entry.is_object()) continue;
      for (std::string_view key : {"handle", "path", "path_ref", "dest_ref", "file_path"})
        if (const std::string* text = infra::text_member(entry, key)) push_path_tokens(tokens, *text);
    }
  }
  // Ids are not paths, so they skip the file name step, which would cut them at a slash. They
  // still need lowering to match the lowered lines.
  for (std::string_view key : {"continuation_state_id", "process_id"})
    if (auto value = tool_result_string_field(payload, key)) tokens.push_back(infra::ascii_lowercase(*value));
  std::ranges::sort(tokens);
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  return tokens;
}

// The tool name, its part after the last "__" and its part after the last ":".
std::vector<std::string> tool_name_tokens(const infra::Json& payload) {
  const std::optional<std::string> name = tool_result_string_field(payload, "tool_name");
  if (!name) return {};
  std::string lowered = infra::ascii_lowercase(*name);
  std::vector<std::string> tokens;
  // A name such as "srv__files:Read" gives "files:read", "read" and the whole lowered name. The
  // length test drops a separator at the very end, whose empty remainder would be found in every
  // line and make the payload look covered.
  for (std::string_view separator : {"__", ":"})
    if (const std::size_t at = lowered.rfind(separator); at != std::string::npos && at + separator.size() < lowered.size())
      tokens.push_back(lowered.substr(at + separator.size()));
  tokens.push_back(std::move(lowered));
  return tokens;
}

bool payload_is_covered(const infra::Json& payload, const std::vector<std::string>& lines) {
  // A payload that is not an object has nothing to match by, so it always counts as uncovered.
  if (!payload.is_object()) return false;
  constexpr std::string_view document_search_prefix = "document_search ";
  // Without a line that starts with the prefix, a search result can still be covered by its tokens
  // below.
  if (has_document_search_shape(payload) &&
      std::ranges::any_of(lines, [&](const std::string& line) { return line.starts_with(document_search_prefix); }))
    return true;
  std::vector<std::string> tokens = payload_tokens(payload);
  // The tool name is only a fallback: a payload with a path stays uncovered when a line names its
  // tool but not the file.
  if (tokens.empty()) tokens = tool_name_tokens(payload);
  return std::ranges::any_of(lines, [&](const std::string& line) {
    return std::ranges::any_of(tokens, [&](const std::string& token) { return line.find(token) != std::string::npos; });
  });
}

// The first "<lane_tool_envelopes>" of the text and the next closing tag
// after it: whether a line between them is neither blank nor "none". A lane
// without its closing tag says nothing.
bool lane_lists_tool_envelopes(std::string_view text) {
  constexpr std::string_view open = "<lane_tool_envelopes>";
  constexpr std::string_view close = "</lane_tool_envelopes>";
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return false;
  std::string_view lane = text.substr(start + open.size());
  const std::size_t end = lane.find(close);
  if (end == std::string_view::npos) return false;
  lane = lane.substr(0, end);
  // Goes line by line, the last one without a line feed included. A lane holding a line feed,
  // "none" and another line feed yields a blank, "none" and a blank, so the result is false.
  while (true) {
    const std::size_t feed = lane.find('\n');
    const std::string_view line = infra::trim_whitespace(lane.substr(0, feed));
    if (!line.empty() && line != "none") return true;
    if (feed == std::string_view::npos) return false;
    lane.remove_prefix(feed + 1);
  }
}

}  // namespace

std::optional<std::uint64_t> parse_memory_context_max_chars(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto number = infra::parse_unsigned_decimal(infra::trim_whitespace(*text), std::numeric_limits<std::uint64_t>::max());
  // 500 is accepted and 499 is not, so a value of 0 leaves the computed limit in force rather than
  // turning the block off.
  if (!number || *number < memory_override_floor) return std::nullopt;
  return number;
}

std::uint64_t runtime_memory_overlay_char_limit(std::uint64_t context_window) {
  if (auto configured = memory_context_max_chars_override()) return *configured;
  // A window of 200000 gives 4 * 2000 = 8000 characters. Windows up to 70000 share the lower bound
  // of 2800, and those from 600000 upwards the upper bound of 24000.
  return 4 * std::clamp<std::uint64_t>(context_window / 100, 700, 6000);
}

SemanticRecallRenderBudget semantic_recall_render_budget(std::uint64_t context_window) {
  return semantic_recall_render_budget_for_limit(runtime_memory_overlay_char_limit(context_window));
}

SemanticRecallRenderBudget semantic_recall_render_budget_for_limit(std::uint64_t overlay_char_limit) {
  SemanticRecallRenderBudget budget;
  // The lower bound of 2 also keeps the division on the next line from dividing by zero when the
  // limit is below 700.
  budget.fragment_count = std::clamp<std::uint64_t>(overlay_char_limit / 700, 2, 6);
  // A limit of 8000 gives 6 fragments of 1333, cut to 900, and all four parts then reach their
  // caps: 220, 280, 420 and 480. A limit of 2800 gives 4 fragments of 700, with parts of 175, 233,
  // 350 and 466.
  const std::uint64_t each = std::clamp<std::uint64_t>(overlay_char_limit / budget.fragment_count, 320, 900);
  budget.quarter_limit = std::min<std::uint64_t>(each / 4, 220);
  budget.third_limit = std::clamp<std::uint64_t>(each / 3, 120, 280);
  budget.half_limit = std::min<std::uint64_t>(each / 2, 420);
  budget.two_thirds_limit = std::min<std::uint64_t>(2 * each / 3, 480);
  return budget;
}

std::optional<std::string> tool_result_string_field(const infra::Json& payload, std::string_view key) {
  return tools::summary_string_field(payload, {key});
}

std::vector<std::string> normalized_path_name_tokens(std::string_view text) {
  std::string path(infra::trim_whitespace(text));
  std::ranges::replace(path, '\\', '/');
  const std::size_t slash = path.rfind('/');
  const std::string_view name =
      infra::trim_whitespace(slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1));
  // Returning no token rather than an empty one matters to the coverage test, since an empty
  // string is found in every line. "C:\Work\Report.PDF" gives "report.pdf".
  if (name.empty()) return {};
  return {infra::ascii_lowercase(name)};
}

std::uint64_t uncovered_tool_continuity_record_count(const std::vector<std::string>& tool_lines,
                                                     const std::vector<infra::Json>& payloads) {
  if (payloads.empty()) return 0;
  if (tool_lines.empty()) return payloads.size();
  std::vector<std::string> lines;
  lines.reserve(tool_lines.size());
  // The lines are lowered once here rather than for each payload. Trimming matters too, because
  // the document search test looks at the very start of a line.
  for (const std::string& line : tool_lines) lines.push_back(lowered_trimmed(line));
  return static_cast<std::uint64_t>(
      std::ranges::count_if(payloads, [&](const infra::Json& payload) { return !payload_is_covered(payload, lines); }));
}

bool cross_request_tool_recovery_needed(std::uint32_t step, bool continuation, llm::MessageRefs messages) {
  if (step != 1 || !continuation) return false;
  // A tool result in any message settles it, whatever the message's role or position.
  for (std::size_t i = 0; i < messages.size(); ++i)
    for (const llm::ContentBlock& block : messages[i].content)
      if (std::holds_alternative<llm::ToolResultBlock>(block)) return false;
  for (std::size_t i = 0; i < messages.size(); ++i)
    for (const llm::ContentBlock& block : messages[i].content)
      if (const auto* text = std::get_if<llm::TextBlock>(&block)) {
        if (lane_lists_tool_envelopes(text->text)) return false;
        break;  // only the first text block of a message is read
      }
  // Reached with an empty message list as well, which therefore asks for recovery on the first
  // step of a continuing turn.
  return true;
}

}  // namespace ostrel::context_packs
