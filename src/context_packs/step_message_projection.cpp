/*
 * Chooses which transcript messages go into a step's prompt and fits a context pack into the
 * tokens that remain. extend_transcript_units groups messages into units, cut_transcript_for_step
 * adds what can be prepared before any budget is known, and the build function keeps units newest
 * first and then fits the pack. Unit bounds and dialogue positions count candidates, meaning the
 * messages left after scaffolding is dropped, not input messages. A caller can pass in units or a
 * cut made earlier, which must belong to the same messages. Results point at the input's messages
 * rather than owning copies, so the input has to outlive them.
 */
#include "context_packs/step_message_projection.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "context_packs/budgeted_context_pack.hpp"
#include "context_packs/context_pack_draft.hpp"
#include "context_packs/context_pack_text.hpp"
#include "context_packs/tool_line_ranking.hpp"
#include "context_packs/transcript_classifiers.hpp"
#include "infra/text/utf8.hpp"
#include "llm/budget_fitting.hpp"
#include "llm/internal_tag_cleaning.hpp"
#include "llm/token_estimate.hpp"
#include "infra/saturating.hpp"

namespace ostrel::context_packs {

namespace {

using llm::AnthropicMessage;

using UnitKind = TranscriptUnitKind;

// Floors at zero because the budgets are unsigned: 5 - 8 gives 0 here, where plain subtraction
// would wrap to a huge budget.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

bool holds_visible_text(const AnthropicMessage& message) {
  return std::ranges::any_of(message.content, [](const llm::ContentBlock& block) {
    // The raw text is tested first, so blank blocks skip the cleaning. A block made up entirely of
    // tags that the cleaning removes does not count as visible.
    const auto* text = std::get_if<llm::TextBlock>(&block);
    return text && !infra::trim_whitespace(text->text).empty() &&
           !infra::trim_whitespace(llm::clean_internal_runtime_tags_for_user(text->text)).empty();
  });
}

UnitKind single_message_kind(const AnthropicMessage& message) {
  // A unit of kind other is not picked by the fill passes of the build. It can stay when it holds
  // the newest user message found by llm::newest_user_message_index.
  if (message.role != "user" && message.role != "assistant") return UnitKind::other;
  if (!holds_visible_text(message)) return UnitKind::other;
  return message.role == "user" ? UnitKind::user_text : UnitKind::assistant_text;
}

// Cuts the candidates from `from` on into units, after those already cut.
// Each message is estimated once (or its estimate taken from `tokens`); a
// unit costs the sum of its messages.
void cut_units_from(std::vector<TranscriptUnit>& units, std::span<const AnthropicMessage> messages,
                    std::span<const std::uint64_t> tokens, const std::vector<std::size_t>& candidates,
                    std::size_t from) {
  auto message = [&](std::size_t i) -> const AnthropicMessage& { return messages[candidates[i]]; };
  auto estimate = [&](std::size_t i) {
    // `tokens` is indexed by position in the input, not among the candidates, hence the lookup
    // through candidates[i]. When given, it must cover every candidate.
    return tokens.empty() ? llm::estimate_message_tokens(message(i)) : tokens[candidates[i]];
  };
  for (std::size_t i = from; i < candidates.size();) {
    TranscriptUnit unit{.start = i, .end = i + 1, .tokens = estimate(i)};
    // Two neighbouring candidates that form a tool pair become one unit, so that they are kept or
    // dropped together. Adjacency is judged after scaffolding is removed, so a scaffold message
    // between the two does not split them.
    if (i + 1 < candidates.size() && llm::messages_form_tool_pair(message(i), message(i + 1))) {
      unit.end = i + 2;
      unit.tokens = infra::saturating_add(unit.tokens, estimate(i + 1));
      unit.kind = UnitKind::tool_pair;
    } else {
      unit.kind = single_message_kind(message(i));
    }
    units.push_back(unit);
    i = unit.end;
  }
}

ContextPackDraft draft_pack(const TranscriptBuildInput& in, llm::MessageRefs messages,
                            const RankedToolLines& ranked_tool_lines, const std::vector<std::size_t>& dialogue) {
  // The same inputs serve the draft over all candidates and the one over the kept messages; the
  // messages and their dialogue positions differ. `dialogue` must index into the `messages` passed
  // along with it.
  return build_context_pack_draft({.messages = messages,
                                   .policy = in.policy,
                                   .problem_tag = in.problem_tag,
                                   .step = in.step,
                                   .step_limit = in.step_limit,
                                   .tool_lines = in.tool_lines,
                                   .evidence_card_count = in.evidence_card_count,
                                   .intent_fallback = in.intent_fallback ? std::optional<std::string_view>(*in.intent_fallback)
                                                                         : std::nullopt,
                                   .next_action = in.next_action ? std::optional<std::string_view>(*in.next_action)
                                                                 : std::nullopt,
                                   .mission = in.mission ? &*in.mission : nullptr,
                                   .ranked_tool_lines = &ranked_tool_lines,
                                   .dialogue_messages = &dialogue});
}

ContextPackLaneSizes lane_weights(const runtime::LaneBudgetTokens& budgets) {
  // The order of the values must match the lane order of ContextPackLaneSizes. The first three
  // lanes get at least 1, so a zero setting does not take their weight away, while the other three
  // may be zero.
  return {std::max<std::uint64_t>(budgets.mission_recap, 1), std::max<std::uint64_t>(budgets.task_state, 1),
          std::max<std::uint64_t>(budgets.phase_state, 1),   budgets.evidence_cards,
          budgets.recent_dialogue,                           budgets.tool_envelopes};
}

// What the lanes' weights give a pack beside its fixed format.
std::uint64_t lane_char_budget(const ContextPackDraft& draft, const ContextPackLaneSizes& weights) {
  std::uint64_t char_budget = context_pack_fixed_chars(draft.guardrails);
  for (std::uint64_t weight : weights) char_budget = infra::saturating_add(char_budget, weight);
  return char_budget;
}

struct PackFit {
  std::string text;
  std::string mode;
  std::uint64_t iterations = 1;
};

// The budgeted text when it fits, the minimal one when even that does not,
// else the largest budget between the two found by halving whose render fits.
PackFit fit_pack(const ContextPackDraft& draft, const ContextPackLaneSizes& weights, bool budgeted_is_full,
                 std::string budgeted, std::uint64_t pack_budget) {
  // The cheapest case comes first: the text already rendered is taken as it is, and no minimal
  // render or search is needed.
  if (estimate_context_text_tokens(budgeted) <= pack_budget) {
    std::string mode = budgeted_is_full ? "full" : "budgeted";
    return {std::move(budgeted), std::move(mode), 1};
  }
  PackFit fit{.text = render_minimal_context_pack_text(draft), .mode = "minimal", .iterations = 1};
  // The minimal text is returned even when it is over the budget, so the caller gets a pack in any
  // case and has to compare its tokens itself.
  if (estimate_context_text_tokens(fit.text) > pack_budget) return fit;
  fit.iterations = 0;
  // The search runs over character budgets while the test is in tokens. If the minimal text is
  // longer than the budgeted one, the loop does not run and the minimal text stands with 0
  // iterations.
  std::uint64_t low = infra::utf8_char_count(fit.text);
  std::uint64_t high = infra::utf8_char_count(budgeted);
  while (low <= high) {
    ++fit.iterations;
    // With low 1000 and high 9000 the first try is 5000. If that fits, low becomes 5001 and the
    // next try is 7000; if that fails, high becomes 6999. The halving relies on a larger budget
    // not rendering to fewer tokens.
    const std::uint64_t mid = low + (high - low) / 2;
    std::string text = render_context_pack_with_budget(draft, weights, mid);
    if (estimate_context_text_tokens(text) <= pack_budget) {
      // Holds the best fit so far. Later fits come from larger budgets, because low has moved past
      // this one; until a try fits, the minimal text stays.
      fit.text = std::move(text);
      fit.mode = "budgeted";
      low = mid + 1;
    } else if (mid == 0) {
      // high is unsigned, so mid - 1 would wrap around at zero and the loop would go on.
      break;
    } else {
      high = mid - 1;
    }
  }
  return fit;
}

}  // namespace

void extend_transcript_units(TranscriptUnits& kept, std::span<const AnthropicMessage> messages,
                             std::span<const std::uint64_t> tokens) {
  // Reads on from where the last call stopped, so the messages already read must not have changed.
  // Dialogue positions are taken before the push, when candidates.size() is the index the message
  // is about to get.
  for (std::size_t m = kept.messages_read; m < messages.size(); ++m) {
    if (is_runtime_scaffold_message(messages[m].content)) continue;
    if (holds_dialogue_text(messages[m])) kept.dialogue.push_back(kept.candidates.size());
    kept.candidates.push_back(m);
  }
  kept.messages_read = std::max(kept.messages_read, messages.size());
  std::size_t from = kept.units.empty() ? 0 : kept.units.back().end;
  // A last unit of one message may be the first half of a tool pair whose second half has just
  // arrived, so it is removed and cut again with the new candidates. Without new candidates it
  // stays, and a finished pair is not reopened.
  if (!kept.units.empty() && kept.units.back().end - kept.units.back().start == 1 && from < kept.candidates.size()) {
    from = kept.units.back().start;
    kept.units.pop_back();
  }
  cut_units_from(kept.units, messages, tokens, kept.candidates, from);
}

TranscriptCut cut_transcript_for_step(const TranscriptBuildInput& in) {
  TranscriptCut cut;
  std::optional<TranscriptUnits> own_units;
  if (!in.units) {
    own_units.emplace();
    extend_transcript_units(*own_units, in.messages, in.message_tokens);
  }
  const TranscriptUnits& read = in.units ? *in.units : *own_units;
  // Any difference in size means scaffolding was skipped, which holds when the units were read
  // from exactly these messages. `filtered` is then built as a list of pointers; otherwise the
  // input is used directly.
  cut.has_scaffold = read.candidates.size() != in.messages.size();
  if (cut.has_scaffold) {
    cut.filtered.reserve(read.candidates.size());
    for (std::size_t i : read.candidates) cut.filtered.push_back(&in.messages[i]);
  }
  const llm::MessageRefs candidates = cut.has_scaffold ? llm::MessageRefs(cut.filtered) : llm::MessageRefs(in.messages);
  // A ranking supplied by the caller is used as it stands; otherwise one is built by adding the
  // tool lines in their given order.
  cut.kept_ranking = in.ranked_tool_lines;
  if (!cut.kept_ranking)
    for (const std::string& line : in.tool_lines) add_tool_continuity_line(cut.own_ranking, line);
  cut.dialogue = read.dialogue;
  cut.draft_all = draft_pack(in, candidates, cut.tool_ranking(), cut.dialogue);
  cut.full_all_chars = full_context_pack_chars(cut.draft_all);
  // The full text is rendered ahead when the lanes' budget covers it, since the build can then
  // reuse it if it keeps every candidate.
  if (lane_char_budget(cut.draft_all, lane_weights(in.policy.lane_budget_tokens)) >= cut.full_all_chars)
    cut.full_all_text = render_full_context_pack_text(cut.draft_all);
  cut.minimal_all_tokens = estimate_context_text_tokens(render_minimal_context_pack_text(cut.draft_all));
  // `read` may refer to own_units, so its units are moved out last, after the candidates and the
  // dialogue have been used.
  cut.units = own_units ? std::move(own_units->units) : read.units;
  return cut;
}

StepMessageBuildResult build_messages_for_step_with_runtime_reserve_and_tail_projection_with_metrics(
    const TranscriptBuildInput& in) {
  StepMessageBuildResult result;
  StepMessageBuildMetrics& m = result.metrics;
  m.tail_projection_mode = in.post_checkpoint ? "post_checkpoint_low_watermark" : "standard";
  m.messages_before_trim = in.messages.size();

  std::optional<TranscriptCut> own_cut;
  if (!in.cut) own_cut = cut_transcript_for_step(in);
  const TranscriptCut& cut = in.cut ? *in.cut : *own_cut;
  // Candidates are the input itself unless scaffolding must be left out.
  const llm::MessageRefs candidates = cut.has_scaffold ? llm::MessageRefs(cut.filtered) : llm::MessageRefs(in.messages);
  const std::uint64_t full_all_chars = cut.full_all_chars;
  const std::uint64_t minimal_all_tokens = cut.minimal_all_tokens;
  const std::vector<TranscriptUnit>& units = cut.units;
  const std::uint64_t budget = saturating_sub(in.input_budget, in.runtime_reserve);
  const std::uint64_t prompt_and_tools = infra::saturating_add(
      llm::estimate_text_tokens(in.system_prompt),
      in.tool_definition_tokens ? *in.tool_definition_tokens : llm::estimate_json_tokens(in.tool_definitions));
  // What is left for raw messages once the prompt, the tools and a minimal pack are paid for. With
  // an input budget of 100000, a reserve of 10000, 20000 for prompt and tools and 1000 for the
  // minimal pack, that is 69000; after a checkpoint it is capped at 90000 / 4 = 22500.
  std::uint64_t raw_budget = saturating_sub(saturating_sub(budget, prompt_and_tools), minimal_all_tokens);
  if (in.post_checkpoint) raw_budget = std::min(raw_budget, budget / 4);

  std::vector<bool> kept(units.size(), false);
  std::uint64_t kept_tokens = 0;
  auto keep = [&](std::size_t u) {
    // The newest user text and the user's own question are often the same unit; without this check
    // its tokens would be counted twice.
    if (kept[u]) return;
    kept[u] = true;
    kept_tokens = infra::saturating_add(kept_tokens, units[u].tokens);
  };
  auto newest_of = [&](UnitKind kind) -> std::optional<std::size_t> {
    for (std::size_t u = units.size(); u-- > 0;)
      if (units[u].kind == kind) return u;
    return std::nullopt;
  };
  // The newest tool pair and user text are kept whatever they cost, even beyond raw_budget.
  // Everything else has to fit into what they leave.
  if (auto pair = newest_of(UnitKind::tool_pair)) keep(*pair);
  if (auto text = newest_of(UnitKind::user_text)) keep(*text);
  // A recovery note is a user text too: the user's own question before it stays as well.
  if (auto own = llm::newest_user_message_index(candidates)) {
    const auto unit = std::ranges::find_if(units, [&](const TranscriptUnit& u) { return u.start <= *own && *own < u.end; });
    if (unit != units.end()) keep(static_cast<std::size_t>(unit - units.begin()));
  }

  // Zero when the units kept above already exceed the raw budget.
  std::uint64_t remaining = saturating_sub(raw_budget, kept_tokens);
  auto fill = [&](auto wanted) {
    for (std::size_t u = units.size(); u-- > 0;) {
      // A unit that is too large is skipped rather than ending the pass, so an older, smaller one
      // can still be kept and the result may have gaps.
      if (kept[u] || !wanted(units[u].kind) || units[u].tokens > remaining) continue;
      keep(u);
      remaining -= units[u].tokens;
    }
  };
  // Tool pairs are offered the room before plain texts, so older pairs win over newer chat when
  // both do not fit.
  fill([](UnitKind kind) { return kind == UnitKind::tool_pair; });
  fill([](UnitKind kind) { return kind == UnitKind::user_text || kind == UnitKind::assistant_text; });

  // The kept messages' dialogue positions, from the candidates'.
  std::vector<std::size_t> kept_dialogue;
  // Both sequences ascend, so one forward pass is enough. With dialogue at candidates 0, 2 and 3,
  // of which 2 and 3 are kept, kept_dialogue becomes 0 and 1: positions in the result, as
  // draft_pack expects.
  auto dialogue = cut.dialogue.begin();
  for (std::size_t u = 0; u < units.size(); ++u) {
    if (units[u].kind == UnitKind::tool_pair) {
      ++m.total_tool_pair_count;
      if (kept[u]) ++m.retained_tool_pair_count;
    }
    if (!kept[u]) continue;
    for (std::size_t i = units[u].start; i < units[u].end; ++i) {
      while (dialogue != cut.dialogue.end() && *dialogue < i) ++dialogue;
      if (dialogue != cut.dialogue.end() && *dialogue == i) kept_dialogue.push_back(result.messages.size());
      result.messages.push_back(&candidates[i]);
    }
  }
  m.messages_after_trim = m.retained_message_count = result.messages.size();
  // Counted against the candidates, so skipped scaffolding does not appear as dropped.
  m.tail_messages_reclaimed = m.dropped_non_scaffold_message_count = candidates.size() - result.messages.size();
  m.lost_tool_pair_count = m.total_tool_pair_count - m.retained_tool_pair_count;
  m.retained_tail_tokens = kept_tokens;

  // Keeping every candidate drafts the same pack the cut drafted from all of them.
  const bool all_kept = result.messages.size() == candidates.size();
  std::optional<ContextPackDraft> own_draft;
  if (!all_kept) own_draft = draft_pack(in, result.messages, cut.tool_ranking(), kept_dialogue);
  const ContextPackDraft& draft = all_kept ? cut.draft_all : *own_draft;
  m.recent_dialogue_chars = draft.recent_dialogue_chars;
  const ContextPackLaneSizes weights = lane_weights(in.policy.lane_budget_tokens);
  const std::uint64_t char_budget = lane_char_budget(draft, weights);
  // The full text is rendered only where the fit takes it or must compare it.
  const std::uint64_t full_chars = all_kept ? cut.full_all_chars : full_context_pack_chars(draft);
  auto full_text = [&] {
    return all_kept && cut.full_all_text ? *cut.full_all_text : render_full_context_pack_text(draft);
  };
  const bool fits_whole = char_budget >= full_chars;
  std::string budgeted = fits_whole ? full_text() : render_context_pack_with_budget(draft, weights, char_budget);
  // The character counts are compared first, so the full text is rendered for the exact comparison
  // only when the lengths agree.
  const bool budgeted_is_full =
      fits_whole || (infra::utf8_char_count(budgeted) == full_chars && budgeted == full_text());

  // Starts from the whole budget, not raw_budget, so tokens the messages left unused, including
  // those held back by the checkpoint cap, go to the pack.
  m.pack_budget_tokens = saturating_sub(budget, infra::saturating_add(prompt_and_tools, kept_tokens));
  PackFit fit = fit_pack(draft, weights, budgeted_is_full, std::move(budgeted), m.pack_budget_tokens);
  m.pack_fit_mode = std::move(fit.mode);
  m.pack_fit_iterations = fit.iterations;
  m.pack_fit_tokens = estimate_context_text_tokens(fit.text);
  m.pack_fit_chars = infra::utf8_char_count(fit.text);
  // Takes the larger of the pack over all candidates and the one over the kept messages, so
  // compacted_chars also reflects what was lost by dropping messages.
  m.full_pack_chars = std::max(full_all_chars, full_chars);
  m.compacted_chars = saturating_sub(m.full_pack_chars, m.pack_fit_chars);
  return result;
}

}  // namespace ostrel::context_packs
