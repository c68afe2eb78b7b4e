/*
 * Carries what earlier model steps worked out forward, so that a step reads only what was appended
 * since. follow_conversation has to run first: it lengthens the per-message lists together and
 * then the per-record lists drawn from the collected tool records. follow_tool_lines reads those
 * lists from the watermark on, so it sees nothing that follow_conversation has not yet taken in.
 * Progress is mostly not stored apart: a list's own length says where its loop resumes, so an
 * entry has to be pushed even when it is empty.
 */
#include "chat/step_messages/step_messages_memo.hpp"

#include <algorithm>
#include <bit>

#include "context_packs/working_set/search_result_records.hpp"
#include "llm/token_estimate.hpp"

namespace ostrel::chat {

namespace {

// Equal and written alike: the library's equality takes 1 and 1.0, or 0.0
// and -0.0, for the same value, though their texts differ.
bool same_json_text(const infra::Json& a, const infra::Json& b) {
  // A signed and an unsigned 1 also count as different here, though written alike; that costs one
  // more estimate and never a stale one.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case infra::Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // The equal sizes checked above keep the second iterator in range. Members are compared in
      // iteration order, the order in which they are written.
      for (auto ai = a.begin(), bi = b.begin(); ai != a.end(); ++ai, ++bi)
        if (ai.key() != bi.key() || !same_json_text(*ai, *bi)) return false;
      return true;
    }
    case infra::Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_json_text(a[i], b[i])) return false;
      return true;
    }
    case infra::Json::value_t::number_float:
      // Comparing bits also lets a NaN match itself, which == would refuse.
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    default: return a == b;
  }
}

}  // namespace

std::uint64_t tool_definition_tokens(StepMessagesMemo& memo, const infra::Json& definitions) {
  // The empty optional forces the first estimate; without that test, null definitions would match
  // the memo's initial null and an unset value would be read below.
  if (!memo.tool_definition_tokens || !same_json_text(memo.tool_definitions, definitions)) {
    memo.tool_definitions = definitions;
    memo.tool_definition_tokens = llm::estimate_json_tokens(definitions);
  }
  return *memo.tool_definition_tokens;
}

const WatermarkToolLines& follow_tool_lines(StepMessagesMemo& memo, std::size_t watermark_start,
                                            const std::vector<llm::AnthropicMessage>& messages) {
  WatermarkToolLines& kept = memo.tool_lines;
  // The second test covers a watermark beyond the conversation: with start 10 and 6 messages
  // nothing is read, messages_read stays 10, and each call starts afresh until the memo holds 10
  // messages.
  if (kept.start != watermark_start || kept.messages_read > memo.summary_lines.size())
    kept = WatermarkToolLines{.start = watermark_start, .messages_read = watermark_start};
  for (std::size_t m = std::max(kept.messages_read, watermark_start); m < memo.summary_lines.size(); ++m) {
    for (const std::string& line : memo.summary_lines[m])
      if (kept.listed.insert(line).second) {
        // Reached once per distinct line, so a receipt repeated in a later message neither moves
        // in the list nor enters the ranking twice.
        kept.lines.push_back(line);
        context_packs::add_tool_continuity_line(kept.ranking, line);
      }
    kept.followup |= memo.followup_signals[m];
  }
  kept.messages_read = std::max(kept.messages_read, memo.summary_lines.size());
  // A subspan offset beyond the end is undefined, hence the clamp. The same offset fits both lists
  // because message_tokens has one entry per message once the memo has followed them.
  const std::size_t start = std::min(watermark_start, messages.size());
  context_packs::extend_transcript_units(kept.transcript_units, std::span(messages).subspan(start),
                                         std::span<const std::uint64_t>(memo.message_tokens).subspan(start));
  return kept;
}

void follow_conversation(StepMessagesMemo& memo, const std::vector<llm::AnthropicMessage>& messages,
                         std::uint64_t revision, std::string_view request_id, const ToolHandlers* tools) {
  // The assignment empties every other member too, including the watermark lines and the
  // definition estimate. A message edited in place at the same length goes unnoticed unless the
  // caller passes a new revision.
  if (memo.revision != revision || memo.request_id != request_id || messages.size() < memo.message_tokens.size())
    memo = StepMessagesMemo{.revision = revision, .request_id = std::string(request_id)};
  // With 5 messages measured and 7 given, only indexes 5 and 6 are read.
  for (std::size_t m = memo.message_tokens.size(); m < messages.size(); ++m) {
    const llm::AnthropicMessage& message = messages[m];
    memo.forms.push_back({.measure = llm::measure_message(message)});
    memo.message_tokens.push_back(memo.forms.back().measure.tokens);
    std::vector<std::string> lines;
    tools::FollowupSignals signals;
    for (const llm::ContentBlock& block : message.content)
      if (const auto* result = std::get_if<llm::ToolResultBlock>(&block)) {
        if (auto line = tools::current_request_summary_line(result->content, request_id)) lines.push_back(std::move(*line));
        signals |= tools::followup_signals_of(result->content, request_id);
      }
    memo.summary_lines.push_back(std::move(lines));
    memo.followup_signals.push_back(signals);
    memo.real_user_text.push_back(real_user_text(message));
    // Indexes rise through the loop, so the last write is the newest message with user text.
    if (memo.real_user_text.back()) memo.latest_real_user_text_at = m;
  }
  // Records are only appended, so the indexes kept in search_records and the positions in the
  // per-record lists stay valid.
  extend_current_request_tool_records(memo.tool_records, messages, request_id);
  const std::vector<infra::Json>& records = memo.tool_records.collected.records;
  for (std::size_t r = memo.record_recovery_refs.size(); r < records.size(); ++r) {
    memo.record_recovery_refs.push_back(record_recovery_refs(records[r]));
    for (const std::string& ref : memo.record_recovery_refs.back())
      if (memo.listed_refs.insert(ref).second) memo.visible_refs.push_back(ref);
    if (context_packs::record_looks_like_search(records[r])) memo.search_records.push_back(r);
  }
  // Only the hints depend on the tools, so only they are dropped, and they get a loop of their own
  // because their list can then be shorter than the references'. The tools are compared by
  // address.
  if (memo.hint_tools != tools) {
    memo.hint_tools = tools;
    memo.record_hints.clear();
  }
  for (std::size_t r = memo.record_hints.size(); r < records.size(); ++r)
    memo.record_hints.push_back(record_step_context_hint(records[r], tools));
}

}  // namespace ostrel::chat
