#pragma once
// Which raw messages of the conversation a step sends verbatim (the raw
// tail), and how large the context pack summarising the rest may be. Runtime
// scaffolding is never kept; the conversation is cut into units (a tool call
// with the results answering it, or one message), the newest tool pair and
// the newest user text are always kept, then tool pairs and texts fill what
// the budget leaves, newest first. The pack is drafted from all messages and
// from the kept ones and fitted to the tokens left, only to measure it: its
// text is not part of the result. Pure; never fails.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/context_pack_draft.hpp"
#include "context_packs/tool_line_ranking.hpp"
#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/mission/mission_view.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

// The figures the "[context]" log line and the payload dumps print.
struct StepMessageBuildMetrics {
  std::string tail_projection_mode = "standard";  // or "post_checkpoint_low_watermark"
  std::string pack_fit_mode = "full";             // "full", "budgeted" or "minimal"
  std::uint64_t recent_dialogue_chars = 0;        // of the pack drafted from the kept messages
  std::uint64_t messages_before_trim = 0;         // scaffold messages included
  std::uint64_t messages_after_trim = 0;
  std::uint64_t tail_messages_reclaimed = 0;
  std::uint64_t dropped_non_scaffold_message_count = 0;
  std::uint64_t total_tool_pair_count = 0;
  std::uint64_t retained_tail_tokens = 0;
  std::uint64_t retained_message_count = 0;
  std::uint64_t retained_tool_pair_count = 0;
  std::uint64_t lost_tool_pair_count = 0;
  std::uint64_t pack_budget_tokens = 0;
  std::uint64_t pack_fit_tokens = 0;
  std::uint64_t full_pack_chars = 0;  // the larger full render of the two drafts
  std::uint64_t pack_fit_chars = 0;
  std::uint64_t compacted_chars = 0;  // full_pack_chars - pack_fit_chars
  std::uint64_t pack_fit_iterations = 0;

  bool operator==(const StepMessageBuildMetrics&) const = default;
};

struct StepMessageBuildResult {
  // The kept ones, in conversation order: pointers into the build's input
  // messages, valid while those are.
  std::vector<const llm::AnthropicMessage*> messages;
  StepMessageBuildMetrics metrics;
};

// A run of the conversation kept or dropped as one: a tool call with the
// results answering it, or one message.
enum class TranscriptUnitKind { tool_pair, user_text, assistant_text, other };
struct TranscriptUnit {
  std::size_t start = 0;
  std::size_t end = 0;  // one past the last message
  std::uint64_t tokens = 0;
  TranscriptUnitKind kind = TranscriptUnitKind::other;
  bool operator==(const TranscriptUnit&) const = default;
};

// The cut's reading of a growing list of messages, kept by a caller from step
// to step: which are candidates (not runtime scaffolding) and their units.
// Extending it reads only the messages added since; the last unit, when it is
// one message, is cut again, since a new message may answer it as a tool pair.
struct TranscriptUnits {
  std::size_t messages_read = 0;
  std::vector<std::size_t> candidates;  // indexes into the messages
  std::vector<TranscriptUnit> units;    // over the candidates
  std::vector<std::size_t> dialogue;    // the candidates holds_dialogue_text takes, by position
  bool operator==(const TranscriptUnits&) const = default;
};

// `tokens` as TranscriptBuildInput::message_tokens gives them for `messages`.
void extend_transcript_units(TranscriptUnits& kept, std::span<const llm::AnthropicMessage> messages,
                             std::span<const std::uint64_t> tokens);

// What every build of one step shares whatever its prompt and budget: the
// candidate messages (runtime scaffolding left out), their units, and the
// pack drafted from all of them, which a build keeping every unit takes as its
// own instead of drafting it again.
struct TranscriptCut {
  bool has_scaffold = false;
  std::vector<const llm::AnthropicMessage*> filtered;  // the candidates when has_scaffold, into the input
  std::vector<TranscriptUnit> units;
  std::vector<std::size_t> dialogue;  // as TranscriptUnits::dialogue
  // The tool lines ranked as every draft of the step takes them: the caller's
  // kept ranking, or the cut's own.
  const RankedToolLines* kept_ranking = nullptr;
  RankedToolLines own_ranking;
  const RankedToolLines& tool_ranking() const { return kept_ranking ? *kept_ranking : own_ranking; }
  ContextPackDraft draft_all;
  std::optional<std::string> full_all_text;  // its full render, when the lanes' budget takes it whole
  std::uint64_t full_all_chars = 0;
  std::uint64_t minimal_all_tokens = 0;
};

struct TranscriptBuildInput {
  std::span<const llm::AnthropicMessage> messages;  // after the summarised watermark
  const runtime::ContextPolicy& policy;
  std::string_view problem_tag;
  std::uint32_t step = 0;
  std::uint32_t step_limit = 0;
  const std::vector<std::string>& tool_lines;  // one summary line per tool call of the request
  // The ranking of tool_lines when the caller keeps it; null: ranked here.
  const RankedToolLines* ranked_tool_lines = nullptr;
  std::uint64_t evidence_card_count = 0;
  const std::optional<std::string>& intent_fallback;
  const std::optional<std::string>& next_action;
  const std::optional<llm::MissionView>& mission;
  std::string_view system_prompt;
  const infra::Json& tool_definitions;
  // llm::estimate_json_tokens of tool_definitions when the caller has it;
  // none: estimated here.
  std::optional<std::uint64_t> tool_definition_tokens = std::nullopt;
  std::uint64_t input_budget = 0;     // tokens
  std::uint64_t runtime_reserve = 0;  // tokens of the runtime messages the caller adds
  bool post_checkpoint = false;       // caps the raw tail at a quarter of the budget
  // llm::estimate_message_tokens of each of `messages` when the caller keeps
  // them; empty: estimated here.
  std::span<const std::uint64_t> message_tokens = {};
  // extend_transcript_units brought up to `messages` and `message_tokens`
  // when the caller keeps it; null: read here.
  const TranscriptUnits* units = nullptr;
  // From cut_transcript_for_step of an input that differs from this one at
  // most in the prompt, the budget and the reserve; null: cut here.
  const TranscriptCut* cut = nullptr;
};

TranscriptCut cut_transcript_for_step(const TranscriptBuildInput& input);

// The kept messages may exceed the budget when the newest tool pair and the
// newest user text alone do. The user's newest message of their own (the one
// budget fitting never cuts) is kept as well when a recovery note followed it.
StepMessageBuildResult build_messages_for_step_with_runtime_reserve_and_tail_projection_with_metrics(
    const TranscriptBuildInput& input);

}  // namespace ostrel::context_packs
