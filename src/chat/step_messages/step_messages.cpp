/*
 * Prepares one step's request: it brings the memo up to the conversation, builds the fixed layers,
 * fits the transcript, picks the prompt and repeats until the estimate fits the window or its
 * means of shrinking are used up. The transcript's fit depends on the tokens reserved for the
 * layers, while the progress layer depends on the fitted transcript, so the reserve is refined in
 * passes. Views and pointers into the conversation and the memo are used throughout, so both must
 * stay in place meanwhile. Messages, measures and kept forms are parallel lists that have to
 * change together.
 */
#include "chat/step_messages/step_messages.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <span>

#include "context_packs/progress_pack.hpp"
#include "context_packs/history_summary.hpp"
#include "context_packs/transcript_classifiers.hpp"
#include "evidence/evidence_session_view.hpp"
#include "evidence/request_scoped_source_cards.hpp"
#include "skills/registry_snapshot.hpp"
#include "context_packs/turn_analysis/runtime_budget_policy.hpp"
#include "context_packs/working_set/working_set_pack.hpp"
#include "tools/tool_results/request_summaries.hpp"
#include "chat/tool_calls/tool_result_store.hpp"
#include "chat/step_messages/citation_anchors.hpp"
#include "chat/step_messages/payload_layers.hpp"
#include "chat/step_messages/progress_decision.hpp"
#include "chat/step_messages/step_tool_context.hpp"
#include "infra/text/utf8.hpp"
#include "llm/budget_fitting.hpp"
#include "llm/token_estimate.hpp"
#include "infra/saturating.hpp"

namespace ostrel::chat {

namespace {

using infra::Json;
using llm::AnthropicMessage;

constexpr std::uint64_t search_view_char_budget = 48000;
// Bounds the search for a reserve that reproduces itself; after the last pass the reserve is taken
// as it stands.
constexpr std::uint32_t reserve_convergence_passes = 4;
// How often the reserve is raised with the same layers before the working set is given up; the
// count starts again after that drop.
constexpr std::uint32_t reserve_raises_per_layer_set = 2;
constexpr std::string_view long_term_memory_tag = "<long_term_memory>";

// What algorithm A settles once per step, before any build.
struct StepContext {
  const CurrentRequestToolRecords* tool_records = nullptr;  // the memo's
  // The messages after the stored history's watermark, a view of the
  // conversation's own.
  std::span<const AnthropicMessage> after_watermark;
  std::size_t watermark_start = 0;  // where those messages start in the conversation
  // Where a message the build passed through (a pointer into the messages
  // after the watermark) stands in the conversation; none for any other.
  std::optional<std::size_t> conversation_index(const AnthropicMessage* message) const {
    // std::less orders pointers into unrelated arrays too, which the built-in < does not promise,
    // and a layer or built message may lie anywhere. With a watermark start of 10, a pointer to
    // the third message after it gives 12.
    const std::less<const AnthropicMessage*> before;
    if (!message || after_watermark.empty() || before(message, after_watermark.data()) ||
        !before(message, after_watermark.data() + after_watermark.size()))
      return std::nullopt;
    return watermark_start + static_cast<std::size_t>(message - after_watermark.data());
  }
  // Cut at the same start as after_watermark, so index i means the same message in both.
  std::span<const std::uint64_t> after_watermark_tokens;
  // The records that look like a search's, as collected and with their inputs.
  std::vector<infra::Json> search_records;
  std::vector<infra::Json> search_enriched;
  // Each distinct receipt line once, in first-seen order, then the tools'
  // hints, and their ranking: the memo's own unless a hint adds to them.
  const WatermarkToolLines* kept_tool_lines = nullptr;
  // Set together with ranking_with_hints or not at all, so lines and ranking describe the same
  // list. While they are empty the accessors read through kept_tool_lines, which must be set
  // before either is called.
  std::optional<std::vector<std::string>> lines_with_hints;
  std::optional<context_packs::RankedToolLines> ranking_with_hints;
  const std::vector<std::string>& summary_lines() const {
    return lines_with_hints ? *lines_with_hints : kept_tool_lines->lines;
  }
  const context_packs::RankedToolLines& tool_ranking() const {
    return ranking_with_hints ? *ranking_with_hints : kept_tool_lines->ranking;
  }
  std::optional<std::string> followup_hint;
  const std::vector<std::string>* visible_refs = nullptr;  // what the request's tool results already show
  // Counted over the input cards, whereas source_cards holds the request-scoped result built from
  // them, so the two sizes need not agree.
  std::uint64_t evidence_count = 0;
  std::vector<evidence::EvidenceCard> source_cards;
  std::optional<std::string> latest_user_text;
  std::optional<llm::MissionView> mission;
  PromptModeSignals signals;
  bool context_checkpoint = false;
};

// The step's reading of the conversation, from the memo brought up to it:
// the tool records over every message, the rest over those after the
// watermark.
StepContext step_context(const StepMessagesInput& in, StepMessagesMemo& memo) {
  // The result borrows from both arguments, so they must outlive it. The memo must already have
  // followed the conversation, since its record indices and token counts are used here without a
  // check.
  StepContext c;
  c.tool_records = &memo.tool_records.collected;
  const std::vector<infra::Json>& records = c.tool_records->records;
  for (std::size_t r : memo.search_records) {
    c.search_records.push_back(records[r]);
    c.search_enriched.push_back(c.tool_records->enriched[r]);
  }
  // The clamp keeps both subspans in range, as subspan past the end is undefined. A start of 12
  // with 10 messages becomes 10 and leaves empty views.
  const std::size_t start = std::min(
      context_packs::persisted_watermark_start(in.messages, in.session.history_summary.summarized_message_count),
      in.messages.size());
  c.watermark_start = start;
  c.after_watermark = std::span<const AnthropicMessage>(in.messages).subspan(start);
  c.after_watermark_tokens = std::span<const std::uint64_t>(memo.message_tokens).subspan(start);

  c.kept_tool_lines = &follow_tool_lines(memo, start, in.messages);
  for (std::string& hint : distinct_step_context_hints(memo.record_hints)) {
    if (c.kept_tool_lines->listed.contains(hint)) continue;
    // The lines and ranking are copied once, at the first hint that is not yet listed, because the
    // kept ones belong to the memo and must not take up this step's hints.
    if (!c.lines_with_hints) {
      c.lines_with_hints = c.kept_tool_lines->lines;
      c.ranking_with_hints = c.kept_tool_lines->ranking;
    }
    // The ranking takes the hint first, because the push below moves the string away.
    context_packs::add_tool_continuity_line(*c.ranking_with_hints, hint);
    c.lines_with_hints->push_back(std::move(hint));
  }
  c.followup_hint = tools::followup_hint_from_signals(c.kept_tool_lines->followup);
  c.visible_refs = &memo.visible_refs;
  c.evidence_count = usable_card_count(in.evidence_cards);
  c.source_cards = evidence::build_request_scoped_source_cards(in.evidence_cards, &in.evidence_view).cards;
  // The index counts from the start of the whole conversation, hence the comparison with `start`
  // and not with zero. A user text before the watermark counts as none, and the mission view then
  // gets an empty text.
  if (memo.latest_real_user_text_at && *memo.latest_real_user_text_at >= start)
    c.latest_user_text = memo.real_user_text[*memo.latest_real_user_text_at];
  if (in.session.mission) c.mission = llm::build_mission_view(*in.session.mission, c.latest_user_text.value_or(""));

  // Only tool_heavy is replaced; the other signals stay as the turn setup gave them. After the
  // first step, one summary line without a record is not tool-heavy, but two are.
  c.signals = in.setup.prompt_mode_signals;
  // After the first step any record makes the step tool-heavy (an uncovered
  // one is a record too), so only the first counts the uncovered ones.
  c.signals.tool_heavy =
      in.step == 1 ? context_packs::uncovered_tool_continuity_record_count(c.summary_lines(), records) > 0
                   : !records.empty() || c.summary_lines().size() > 1;
  // An id made of whitespace alone counts as no checkpoint.
  c.context_checkpoint =
      in.session.context_epoch_id && !infra::trim_whitespace(*in.session.context_epoch_id).empty();
  return c;
}

std::optional<RuntimePayloadLayer> working_set_layer(const StepMessagesInput& in, const StepContext& c) {
  // Both read only the records that look like a search's.
  std::optional<context_packs::SearchResultView> view = context_packs::build_working_set_search_result_view(c.search_records);
  // The view is cut to its budget before the evidence is built from it, so the order of these two
  // calls matters.
  if (view) view->degrade_to_char_budget(search_view_char_budget);
  std::optional<context_packs::WorkingSetSearchEvidence> search =
      context_packs::build_working_set_search_evidence(c.search_enriched, view);

  // The first overlay block with a string payload is taken; blocks of another kind or with
  // structured JSON are passed over.
  std::optional<std::string> memory_recall;
  if (in.setup.memory_overlay)
    for (const llm::ContentBlock& block : in.setup.memory_overlay->message.content)
      if (const auto* memory = std::get_if<llm::ContextPayloadBlock>(&block); memory && memory->payload.is_string()) {
        memory_recall = memory->payload.get<std::string>();
        break;
      }

  std::optional<Json> anchors = build_citation_anchor_registry(c.source_cards, in.context_window).registry;
  // With nothing to show there is no layer, so an empty pack neither costs tokens nor counts as
  // something to drop later.
  if (!search && !memory_recall && !anchors) return std::nullopt;
  const context_packs::WorkingSetPayload payload{
      .search = std::move(search), .memory_recall = std::move(memory_recall), .citation_anchors = std::move(anchors)};
  return labelled_payload_layer("working_set_v1", context_packs::working_set_payload_json(payload), RuntimePayloadSlot::working_set);
}

// These layers do not depend on the fitted transcript, so one build serves the whole step. The
// registry layer is always there; the other two appear only when they have content.
std::vector<RuntimePayloadLayer> fixed_layers(const StepMessagesInput& in, const StepContext& c,
                                              const skills::RegistrySnapshot& registry) {
  std::vector<RuntimePayloadLayer> layers;
  layers.push_back(labelled_payload_layer("registry_v1", skills::snapshot_json_value(registry.payload()),
                                          RuntimePayloadSlot::registry));
  if (auto summary = context_packs::build_transcript_summary_message(in.session.history_summary.evicted_span_summaries))
    layers.push_back({.role = summary->role, .content = summary->content, .slot = RuntimePayloadSlot::history_summary});
  if (auto working_set = working_set_layer(in, c)) layers.push_back(std::move(*working_set));
  return layers;
}

// Each layer measured as the message it becomes, without making one.
std::uint64_t estimate_layer(const RuntimePayloadLayer& layer) { return llm::measure_content(layer.content).tokens; }
std::uint64_t estimate_layer(const std::optional<RuntimePayloadLayer>& layer) { return layer ? estimate_layer(*layer) : 0; }
std::uint64_t estimate_layers(const std::vector<RuntimePayloadLayer>& layers) {
  std::uint64_t total = 0;
  // Saturating addition keeps an overflow at the maximum, where it reads as too large; a wrapped
  // sum could look as if it fitted.
  for (const RuntimePayloadLayer& layer : layers) total = infra::saturating_add(total, estimate_layer(layer));
  return total;
}

// The assembled messages' measures and kept forms: a conversation message the
// build passed through takes the memo's, a layer is measured here.
void set_message_forms(PreparedStepMessages& out, const std::vector<const AnthropicMessage*>& sources,
                       const StepMessagesInput& in, const StepContext& c, StepMessagesMemo& memo) {
  // The planner loop calls this once an attempt on the same `out`, so the lists of the attempt
  // before must go first.
  out.message_measures.clear();
  out.kept_forms.clear();
  for (std::size_t i = 0; i < out.messages.size(); ++i) {
    const std::optional<std::size_t> at = c.conversation_index(sources[i]);
    // Layers have a null source, and a message from outside the watermark's span has no index
    // either. Both are measured afresh, and the null form keeps the lists aligned.
    if (!at) {
      out.message_measures.push_back(llm::measure_message(out.messages[i]));
      out.kept_forms.push_back(nullptr);
      continue;
    }
    llm::KeptMessageForm& form = memo.forms[*at];
    out.message_measures.push_back(form.measure);
    // Without a caller's memo the forms live in a local of the preparing function, so a pointer to
    // one would dangle after it returns. The measure is copied by value and can be used either
    // way.
    out.kept_forms.push_back(in.memo ? &form : nullptr);
  }
}

// estimate_prompt_tokens_for_debug of the prompt and the measured messages,
// beside the tools' estimate.
std::uint64_t prompt_tokens(std::string_view system_prompt, const std::vector<llm::MessageMeasure>& measures,
                            std::uint64_t tool_tokens) {
  std::uint64_t messages = 0;
  for (const llm::MessageMeasure& measure : measures) messages = infra::saturating_add(messages, measure.tokens);
  return infra::saturating_add(infra::saturating_add(llm::estimate_text_tokens(system_prompt), messages), tool_tokens);
}

Json tool_definitions_json(const std::vector<llm::ToolDefinition>& tools) {
  Json array = Json::array();
  for (const llm::ToolDefinition& tool : tools)
    array.push_back(Json{{"name", tool.name}, {"description", tool.description}, {"input_schema", tool.input_schema}});
  return array;
}

// The fit mode outranks the losses: a minimal fit is critical whatever was lost. With neither of
// the named modes, a single lost tool pair or dropped message already makes the step tight.
ContextPressure pressure_of(const context_packs::StepMessageBuildMetrics& m) {
  if (m.pack_fit_mode == "minimal") return ContextPressure::critical;
  if (m.pack_fit_mode == "budgeted") return ContextPressure::tight;
  if (m.lost_tool_pair_count != 0 || m.dropped_non_scaffold_message_count != 0) return ContextPressure::tight;
  return ContextPressure::relaxed;
}

// The length is counted in characters of the serialized text, not bytes, so a multi-byte UTF-8
// character counts once.
std::uint64_t json_text_chars(const infra::OrderedJson& payload) {
  return infra::utf8_char_count(llm::serialize_tool_result_content(payload));
}

// The progress layer and the figures the step reports of it.
struct ProgressLayerResult {
  ProgressDecision decision;
  std::optional<RuntimePayloadLayer> layer;
  std::optional<std::uint64_t> recovery_records;  // set when a payload was built
};

// The figures are read off the assembled messages and not off the plan, so this runs after the
// planner loop has settled on them.
void set_final_figures(PreparedStepMessages& out, const StepMessagesInput& in) {
  for (const AnthropicMessage& message : out.messages) {
    // The break further down leaves only the block loop; this test ends the outer one, so just the
    // first progress block is counted.
    if (out.progress_injected) break;
    for (const llm::ContentBlock& block : message.content)
      if (const auto* payload = std::get_if<llm::ContextPayloadBlock>(&block); payload && payload->kind == "progress_v1") {
        out.progress_injected = true;
        out.progress_chars = json_text_chars(payload->payload);
        break;
      }
  }
  if (!out.progress_injected) out.progress_chars = 0;
  for (const AnthropicMessage& message : out.messages) {
    // Only a message's first text block is searched for the memory tag; a tag in a later block of
    // the same message does not count.
    auto first_text = std::ranges::find_if(message.content, [](const llm::ContentBlock& block) {
      return std::holds_alternative<llm::TextBlock>(block);
    });
    if (first_text == message.content.end()) continue;
    if (std::get<llm::TextBlock>(*first_text).text.find(long_term_memory_tag) == std::string::npos) continue;
    out.injected_memory = true;
    // The size comes from the setup's overlay and not from the text that matched, so a tag found
    // without an overlay reports injected memory of 0 characters.
    out.injected_memory_chars = in.setup.memory_overlay ? in.setup.memory_overlay->chars : 0;
    break;
  }
}

}  // namespace

// Pressure is known only after a build, so the incoming signals choose a first prompt and the
// measured pressure then decides the mode. A second build is made only if the mode changes, and
// the mode is not decided again after it. For example, a full-prompt build with fit mode
// "budgeted" is tight; if the scores then favour minimal, it is rebuilt with the shorter prompt.
// Should that build be relaxed, the result reports relaxed pressure beside the minimal mode.
PromptModeSelection select_prompt_mode_for_step(const context_packs::TranscriptBuildInput& build, std::string_view full_prompt,
                                                std::string_view minimal_prompt, const PromptModeSignals& signals) {
  auto prompt_for = [&](PromptMode mode) { return mode == PromptMode::minimal ? minimal_prompt : full_prompt; };
  auto build_with = [&](std::string_view prompt) {
    context_packs::TranscriptBuildInput with_prompt = build;
    with_prompt.system_prompt = prompt;
    return context_packs::build_messages_for_step_with_runtime_reserve_and_tail_projection_with_metrics(with_prompt);
  };
  const PromptModeDecision first = decide_prompt_mode(signals);
  context_packs::StepMessageBuildResult built = build_with(prompt_for(first.mode));
  ContextPressure pressure = pressure_of(built.metrics);
  // The measured pressure goes into a copy, since the selection hands back the signals as they
  // came in.
  PromptModeSignals pressed = signals;
  pressed.context_pressure = pressure;
  PromptModeDecision second = decide_prompt_mode(pressed);
  if (second.mode != first.mode) {
    built = build_with(prompt_for(second.mode));
    pressure = pressure_of(built.metrics);
  }
  // The mode is read here, before `second` is moved into the result.
  std::string prompt(prompt_for(second.mode));
  return {.decision = std::move(second),
          .build = std::move(built),
          .system_prompt = std::move(prompt),
          .signals = signals,
          .pressure = pressure};
}

PreparedStepMessages prepare_step_messages_with_context_policy_and_evidence_view_with_registry_projection(
    const StepMessagesInput& in) {
  // Without a caller's memo an empty one takes its place for this call, so both cases run the same
  // code and only the reuse between steps is lost.
  StepMessagesMemo fresh;
  StepMessagesMemo& memo = in.memo ? *in.memo : fresh;
  // This must come before step_context and the layers, which look up records, token counts and
  // forms in the memo by position.
  follow_conversation(memo, in.messages, in.messages_revision, in.request_id, in.registered_tools);
  const StepContext c = step_context(in, memo);
  const StepInjectModes inject_modes = in.inject_modes ? *in.inject_modes : process_inject_modes();
  // The ids feed both the registry snapshot and the skill selection passed to it, so they are
  // settled first.
  const std::set<std::string> read_resource_ids =
      skills::follow_read_resource_ids(memo.read_resource_ids, in.messages, in.messages_revision, in.request_id);
  const skills::RegistrySnapshot registry = skills::build_registry_snapshot_with_projection_and_resource_contexts(
      in.session, true, read_resource_ids,
      skills::follow_turn_skill_selection(memo.turn_skill_selection, in.session.skills.loaded_skills, in.messages,
                                          in.messages_revision, in.request_id, read_resource_ids));
  std::vector<RuntimePayloadLayer> layers = fixed_layers(in, c, registry);
  const Json tools = tool_definitions_json(in.tools);
  const std::uint64_t tool_tokens = tool_definition_tokens(memo, tools);
  const std::uint64_t window = in.context_window;

  // Every build of the step shares one cut of the transcript.
  std::optional<context_packs::TranscriptCut> cut;
  // The whole window goes in as the budget and the layers' share separately as the reserve, so a
  // new reserve calls for a new selection. The remaining inputs are the same in each call.
  auto select = [&](std::uint64_t reserve) {
    context_packs::TranscriptBuildInput build{.messages = c.after_watermark,
                                     .policy = in.setup.context_policy,
                                     .problem_tag = in.setup.active_problem_tag,
                                     .step = in.step,
                                     .step_limit = in.step_limit,
                                     .tool_lines = c.summary_lines(),
                                     .ranked_tool_lines = &c.tool_ranking(),
                                     .evidence_card_count = c.evidence_count,
                                     .intent_fallback = c.latest_user_text,
                                     .next_action = c.followup_hint,
                                     .mission = c.mission,
                                     .tool_definitions = tools,
                                     .tool_definition_tokens = tool_tokens,
                                     .input_budget = window,
                                     .runtime_reserve = reserve,
                                     .post_checkpoint = c.context_checkpoint,
                                     .message_tokens = c.after_watermark_tokens,
                                     .units = &c.kept_tool_lines->transcript_units};
    // The first call makes the cut, before a prompt has been set; later calls with another reserve
    // or prompt use it as it stands.
    if (!cut) cut = context_packs::cut_transcript_for_step(build);
    build.cut = &*cut;
    return select_prompt_mode_for_step(build, in.setup.system_prompt, in.setup.minimal_system_prompt, c.signals);
  };
  auto progress_for = [&](const PromptModeSelection& selection, std::uint64_t reserve) {
    ProgressLayerResult result{.decision = decide_step_progress(in.step, in.setup.runtime_signals, inject_modes,
                                                                selection.build)};
    // There is room for continuity only while the reserve is below a quarter of the window: with a
    // window of 200000, a reserve of 49999 passes and 50000 does not. The saturating product keeps
    // a huge reserve from wrapping into a small one.
    const bool continuity_room = !c.context_checkpoint && infra::saturating_mul(reserve, 4) < window;
    const auto& held = in.setup.turn_context_index.index;
    auto payload = context_packs::build_progress_payload(
        {.session = in.session,
         .turn_context_index = held ? &*held : nullptr,
         .include_index = result.decision.include_index,
         .recovery_emphasis = result.decision.recovery_emphasis,
         .request_id = in.request_id,
         .window = window,
         .visible_refs = *c.visible_refs,
         .continuity_room = continuity_room,
         .mission_view = c.mission,
         .skill_resources = registry.skill_resource_states,
         .artifact_handles = registry.artifact_registry.handles});
    if (payload) {
      result.recovery_records = payload->recent_tool_recovery.entries.size();
      result.layer = labelled_payload_layer("progress_v1", infra::write_json(*payload), RuntimePayloadSlot::progress);
    }
    return result;
  };

  // A conversation message the request before sent unchanged is moved back
  // in from its kept form; the others are copied.
  const TranscriptMessageCopier copy_from_memo = [&](const AnthropicMessage& message) {
    // The lookup is made only for a caller's memo, as a fresh one holds no form from an earlier
    // request. A message without an index is handled with a null form.
    const std::optional<std::size_t> at = in.memo ? c.conversation_index(&message) : std::nullopt;
    return llm::copy_of_conversation_message(message, at ? &memo.forms[*at] : nullptr);
  };
  PreparedStepMessages out;
  std::uint64_t extra_reserve = 0;
  std::uint32_t raises = 0;
  bool first_attempt = true;
  while (true) {
    out.planner_iterations = infra::saturating_add(out.planner_iterations, 1);
    // The step's own layers change only when one is dropped: measured once an
    // attempt, the projection and progress layers at every pass.
    const std::uint64_t fixed_layer_tokens = estimate_layers(layers);
    // The first guess covers the fixed layers alone, because the projection and progress layers
    // can be measured only once a transcript has been fitted.
    std::uint64_t reserve = infra::saturating_add(fixed_layer_tokens, extra_reserve);
    PromptModeSelection selection = select(reserve);
    ProgressLayerResult progress;
    // Looks for a reserve that reproduces itself. Say the fixed layers take 3000 tokens and the
    // first fit yields projection and progress layers of 500: the refit is 3500, the transcript is
    // fitted again, and if those layers still measure 500 the next pass stops.
    for (std::uint32_t pass = 1; pass <= reserve_convergence_passes; ++pass) {
      progress = progress_for(selection, reserve);
      // The figure comes from the latest pass that built a payload; a pass without one does not
      // reset it.
      if (progress.recovery_records) out.turn_context_recovery_records = *progress.recovery_records;
      const std::uint64_t refit = infra::saturating_add(
          infra::saturating_add(
              infra::saturating_add(fixed_layer_tokens, estimate_layer(build_transcript_message(selection.build.metrics))),
              estimate_layer(progress.layer)),
          extra_reserve);
      if (refit == reserve) break;
      // If the last pass still changes the reserve, the progress layer stems from the selection
      // before this one. The total measured on the assembled messages then decides whether another
      // attempt follows.
      selection = select(refit);
      reserve = refit;
    }
    // An attempt before this one hands its copies back for this one to take.
    llm::hand_back_unchanged_messages(out.messages, out.kept_forms);
    AssembledPayloadMessages assembled = assemble_payload_messages_with_sources(
        selection.build.messages,
        runtime_payload_layers_with_tail_and_progress(layers, build_transcript_message(selection.build.metrics),
                                                      progress.layer),
        copy_from_memo);
    out.messages = std::move(assembled.messages);
    // This has to run within the attempt, while the messages the sources point to still exist.
    set_message_forms(out, assembled.sources, in, c, memo);
    const std::uint64_t total = prompt_tokens(selection.system_prompt, out.message_measures, tool_tokens);
    // Later attempts leave this figure alone, so it shows the size before a raised reserve or a
    // dropped layer.
    if (first_attempt) out.est_tokens_before_payload_fit = total;
    first_attempt = false;

    // The figures are written at each attempt, ahead of the fit test, so they describe the last
    // attempt whichever break ends the loop.
    out.system_prompt = selection.system_prompt;
    out.policy_reasons = selection.decision.reasons;
    out.prompt_mode = std::string(prompt_mode_name(selection.decision.mode));
    out.context_pressure = std::string(context_pressure_name(selection.pressure));
    out.metrics = selection.build.metrics;
    out.transcript_compacted_chars = selection.build.metrics.compacted_chars;
    out.runtime_reserved_tokens = reserve;
    out.est_tokens_before_send = total;
    out.decision_should_inject = progress.decision.include_index;
    out.progress_emphasis = progress.decision.recovery_emphasis;

    // A total equal to the window fits, so the subtraction below works on a positive overshoot and
    // cannot wrap.
    if (total <= window) break;
    out.payload_fit_applied = true;
    if (raises < reserve_raises_per_layer_set) {
      // The overshoot is added to the reserve: a total of 105000 in a window of 100000 adds 5000,
      // so the next transcript is fitted around that much more. The raises add up and are kept
      // when the working set is dropped.
      extra_reserve = infra::saturating_add(extra_reserve, total - window);
      ++raises;
      continue;
    }
    // The working set is the one layer given up here. Once it is gone and two more raises have not
    // helped, the loop ends with the total still above the window. That bounds it at six attempts:
    // two raises and a drop, then two raises and the final exit.
    const auto removed = std::erase_if(
        layers, [](const RuntimePayloadLayer& layer) { return layer.slot == RuntimePayloadSlot::working_set; });
    if (removed == 0) break;
    out.dropped_runtime_layers.emplace_back("working_set_v1");
    raises = 0;
  }
  set_final_figures(out, in);
  return out;
}

// Puts a message that is not from the conversation just before the newest exchange of a prepared
// step. Measures and forms get an entry at the same offset, so they still match the messages;
// token totals and other figures in `prepared` are not updated.
void add_step_context_message(PreparedStepMessages& prepared, llm::AnthropicMessage message) {
  // Compared before the insertion, which changes the number of messages.
  const bool aligned = prepared.message_measures.size() == prepared.messages.size() &&
                       prepared.kept_forms.size() == prepared.messages.size();
  const std::size_t at = llm::newest_exchange_start(prepared.messages);
  const auto offset = static_cast<std::ptrdiff_t>(at);
  // Measured before the message is moved into the list, since its content may be gone afterwards.
  const llm::MessageMeasure measure = llm::measure_message(message);
  prepared.messages.insert(prepared.messages.begin() + offset, std::move(message));
  // Lists of another length do not match the messages one to one, and the offset could lie past
  // their end, so they are left as they are.
  if (!aligned) return;
  prepared.message_measures.insert(prepared.message_measures.begin() + offset, measure);
  prepared.kept_forms.insert(prepared.kept_forms.begin() + offset, nullptr);
}

}  // namespace ostrel::chat
