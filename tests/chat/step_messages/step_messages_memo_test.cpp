// The step messages prepared with the turn's memo, step after step of a long
// turn, against the same preparation reading every message afresh: they must
// be equal at every step, through the points where the transcript is cut to
// the window, the reserve is raised and the working set dropped, the stored
// history's watermark moves, and the conversation is replaced (a new
// revision) with an earlier message changed. The request built from them
// with the messages' kept forms (their measures, wire texts and the copies
// each request hands back for the next, kept from step to step) must be the
// one built afresh, byte for byte in all three wire formats, through budget
// fitting that shrinks or drops messages and a message rewritten for one
// request. At every step, the tool lines, their ranking and progress hint
// and the records' references the memo keeps are those read afresh from the
// messages after the watermark, through repeats, lines of every class, image
// batches and the watermark's moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chat/step_messages/step_messages.hpp"
#include "chat/step_messages/step_messages_memo.hpp"
#include "context_packs/context_pack_draft.hpp"
#include "context_packs/step_message_projection.hpp"
#include "context_packs/tool_line_ranking.hpp"
#include "context_packs/transcript_classifiers.hpp"
#include "llm/anthropic/anthropic_streamed_step.hpp"
#include "llm/budget_fitting.hpp"
#include "llm/gemini/gemini_payloads.hpp"
#include "llm/openai/openai_messages.hpp"
#include "llm/openai/openai_streamed_step.hpp"
#include "llm/token_estimate.hpp"
#include "tools/tool_results/request_summaries.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using llm::AnthropicMessage;

// A files write's receipt as the turn stores it; `size` pads its preview so
// the transcript outgrows a small window.
Json receipt(const std::string& request, const std::string& call, int step, std::size_t size) {
  return {{"mode", "tool_result_v2"},
          {"payload_tier", "protocol_receipt"},
          {"request_id", request},
          {"tool_name", "files"},
          {"tool_call_id", call},
          {"display_ref", "@tool:w" + std::to_string(step)},
          {"output_paths", {"@session/out/f" + std::to_string(step) + ".txt"}},
          {"result_summary",
           {{"status", "ok"}, {"path", "out/f" + std::to_string(step) + ".txt"}, {"preview", std::string(size, 'p')}}}};
}

AnthropicMessage call_message(const std::string& call, int step) {
  return {"assistant",
          {llm::TextBlock{"writing " + std::to_string(step)},
           llm::ToolUseBlock{call, "files", Json{{"action", "write"}, {"path_ref", "f" + std::to_string(step)}}}}};
}

AnthropicMessage result_message(Json content, const std::string& call) {
  return {"user", {llm::ToolResultBlock{call, std::move(content), std::nullopt}}};
}

// The messages one step of the turn adds, with what long turns also hold now
// and then: a large result, another request's result, a runtime-state result, the same
// receipt twice, a recovery note, a scaffold message, an exact read, a search, a
// result whose call comes only later, a call whose result the next step
// brings, and a new text of the user's; and
// receipts whose lines the tool lane ranks in every class (fetches, file
// reads it leaves out, skills loaded, lines it drops) and image batches, one
// finished before the watermark moves past it and one after.
std::vector<AnthropicMessage> step_messages(int step) {
  const std::string call = "call_" + std::to_string(step);
  std::vector<AnthropicMessage> added;
  if (step == 91) added.push_back(result_message(receipt("r1", "split_call", step, 300), "split_call"));
  added.push_back(call_message(call, step));
  // Now and then a result too large for a small window even as the newest.
  const std::size_t size = step % 25 == 13 ? 30000 : 200 + static_cast<std::size_t>(step % 9) * 150;
  Json content = receipt("r1", call, step, size);
  if (step % 10 == 7) {
    content["tool_name"] = "web_fetch";
    content["result_summary"]["url"] = "https://example.org/page" + std::to_string(step % 3);
  }
  if (step % 10 == 8) content["tool_name"] = "files cat";
  if (step % 10 == 9) content["tool_name"] = "skills load";
  if (step % 10 == 2) content["tool_name"] = "user note";
  if (step == 8) {
    content["tool_name"] = "analyze_images";
    content["result_summary"]["query"] = "batch remaining=0";
  }
  if (step == 34 || step == 141) {
    content["tool_name"] = "images";
    content["result_summary"]["action"] = "analyze";
    content["result_summary"]["remaining_count"] = step == 34 ? 3 : 0;
  }
  if (step % 7 == 0) content["request_id"] = "r0";
  if (step % 11 == 0) content["mode"] = "tool_runtime_state_v1";
  if (step % 13 == 0) content = receipt("r1", call, step - 1, 200);  // the receipt of the step before, again
  if (step % 17 == 0) content["result_summary"]["recovery_entry_ref"] = "rec_" + std::to_string(step);
  if (step == 23) content["tool_name"] = "tool_result_read";
  if (step % 10 == 5) {
    content["tool_name"] = "web_search";
    content["query"] = "\"files " + std::to_string(step % 20) + "\"";
    content["result_summary"]["returned_count"] = 2;
  }
  added.push_back(result_message(std::move(content), call));
  if (step == 30) added.push_back(result_message(receipt("r1", "late_call", step, 300), "late_call"));
  if (step == 45) added.push_back(call_message("late_call", step));
  if (step == 90) added.push_back(call_message("split_call", step));
  if (step == 20) added.push_back({"user", {llm::TextBlock{"Internal runtime recovery: retry the write"}}});
  if (step == 35) added.push_back({"user", {llm::ContextPayloadBlock{"progress_v1", Json{{"step", step}}}}});
  if (step == 60) added.push_back({"user", {llm::TextBlock{"now also write the index " + std::string(12000, 'i')}}});
  return added;
}

void expect_same(const PreparedStepMessages& kept, const PreparedStepMessages& fresh, int step) {
  SCOPED_TRACE("step " + std::to_string(step));
  EXPECT_TRUE(kept.messages == fresh.messages);
  EXPECT_EQ(kept.system_prompt, fresh.system_prompt);
  EXPECT_EQ(kept.policy_reasons, fresh.policy_reasons);
  EXPECT_EQ(kept.dropped_runtime_layers, fresh.dropped_runtime_layers);
  EXPECT_EQ(kept.prompt_mode, fresh.prompt_mode);
  EXPECT_EQ(kept.context_pressure, fresh.context_pressure);
  EXPECT_TRUE(kept.metrics == fresh.metrics);
  EXPECT_EQ(kept.injected_memory_chars, fresh.injected_memory_chars);
  EXPECT_EQ(kept.turn_context_recovery_records, fresh.turn_context_recovery_records);
  EXPECT_EQ(kept.progress_chars, fresh.progress_chars);
  EXPECT_EQ(kept.runtime_reserved_tokens, fresh.runtime_reserved_tokens);
  EXPECT_EQ(kept.planner_iterations, fresh.planner_iterations);
  EXPECT_EQ(kept.transcript_compacted_chars, fresh.transcript_compacted_chars);
  EXPECT_EQ(kept.est_tokens_before_payload_fit, fresh.est_tokens_before_payload_fit);
  EXPECT_EQ(kept.est_tokens_before_send, fresh.est_tokens_before_send);
  EXPECT_EQ(kept.decision_should_inject, fresh.decision_should_inject);
  EXPECT_EQ(kept.progress_emphasis, fresh.progress_emphasis);
  EXPECT_EQ(kept.progress_injected, fresh.progress_injected);
  EXPECT_EQ(kept.injected_memory, fresh.injected_memory);
  EXPECT_EQ(kept.payload_fit_applied, fresh.payload_fit_applied);
}

// The bodies of a step's prepared messages fitted to `budget` in the three
// wire formats: with the prepared measures and kept forms, handed over as the
// model call hands them (the OpenAI-compatible body written from the kept
// texts, the unchanged messages handed back to their forms afterwards), or
// afresh from a copy without them.
struct FittedBodies {
  std::string openai;
  Json anthropic;
  Json gemini;
  std::vector<AnthropicMessage> messages;  // as fitted
  std::uint64_t estimated_after = 0;
  bool shrank_a_kept_message = false;
};

FittedBodies fitted_bodies(PreparedStepMessages& prepared, const std::vector<llm::ToolDefinition>& tools,
                           std::uint32_t budget, bool reasoning_fallback, bool kept) {
  llm::PreparedBudgetMessages fitted =
      kept ? llm::prepare_messages_for_budget(prepared.system_prompt, std::move(prepared.messages), budget, false, 90,
                                              prepared.message_measures, prepared.kept_forms, true)
           : llm::prepare_messages_for_budget(prepared.system_prompt, prepared.messages, budget, false, 90);
  const llm::UnchangedMessagesHandBack hand_back(fitted);
  Json body = llm::build_openai_chat_body("m", 512, {}, tools, false, true);
  EXPECT_TRUE(llm::populate_total_prompt_metrics(fitted, body["tools"], prepared.system_prompt).has_value());
  FittedBodies sent{.estimated_after = fitted.estimated_total_tokens_after};
  if (kept) {
    EXPECT_EQ(fitted.kept_forms.size(), fitted.messages.size());
    // Every message holding a tool call or result came with a kept form, so one without it was shrunk.
    for (std::size_t i = 0; i < fitted.kept_forms.size(); ++i)
      if (!fitted.kept_forms[i] && std::ranges::any_of(fitted.messages[i].content, [](const llm::ContentBlock& block) {
            return std::holds_alternative<llm::ToolUseBlock>(block) || std::holds_alternative<llm::ToolResultBlock>(block);
          }))
        sent.shrank_a_kept_message = true;
    sent.openai = llm::openai_chat_body_text(body, prepared.system_prompt, fitted.messages, fitted.kept_forms,
                                             reasoning_fallback);
  } else {
    body["messages"] =
        llm::convert_to_openai_messages_with_options(prepared.system_prompt, fitted.messages, reasoning_fallback);
    sent.openai = infra::json_dump(body);
  }
  sent.anthropic = llm::build_anthropic_chat_body("m", 512, prepared.system_prompt, fitted.messages, tools);
  sent.gemini = llm::build_gemini_chat_payload(prepared.system_prompt, fitted.messages, tools, 512, {});
  sent.messages = fitted.messages;
  return sent;
}

// What a turn feature does to a message it rewrites for one request: the
// request's copy changes and loses its kept form; the conversation does not.
void rewrite_for_the_request(PreparedStepMessages& prepared, std::size_t at) {
  prepared.messages[at].content.emplace_back(llm::TextBlock{"(rewritten for this request)"});
  prepared.message_measures[at] = llm::measure_message(prepared.messages[at]);
  if (!prepared.kept_forms.empty()) prepared.kept_forms[at] = nullptr;
}

class StepMessagesMemoTurn : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  StepMessagesMemoTurn() {
    setup.system_prompt = "FULL SYSTEM PROMPT " + std::string(2000, 'f');
    setup.minimal_system_prompt = "MINIMAL PROMPT";
    session.mission = runtime::SessionMission{.objective_raw = "Write the files", .revision = 1};
    for (int i = 0; i < 20; ++i)
      cards.push_back({.id = "E" + std::to_string(i),
                       .claim = std::string(60, 'c'),
                       .source_type = "web",
                       .source_id = "https://example.org/" + std::to_string(i)});
  }

  PreparedStepMessages prepare(int step, StepMessagesMemo* memo) {
    return prepare_step_messages_with_context_policy_and_evidence_view_with_registry_projection(
        {.messages = messages,
         .session = session,
         .setup = setup,
         .request_id = "r1",
         .step = static_cast<std::uint32_t>(step),
         .step_limit = 200,
         .evidence_cards = cards,
         .evidence_view = view,
         .tools = tools,
         .context_window = GetParam(),
         .inject_modes = &inject_modes,
         .memo = memo,
         .messages_revision = revision});
  }

  // Each prepared message's measure is its own.
  static void expect_measured(const PreparedStepMessages& prepared, int step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(prepared.message_measures.size(), prepared.messages.size());
    ASSERT_EQ(prepared.kept_forms.size(), prepared.messages.size());
    for (std::size_t i = 0; i < prepared.messages.size(); ++i)
      EXPECT_TRUE(prepared.message_measures[i] == llm::measure_message(prepared.messages[i])) << "message " << i;
  }
  // The step's estimate is the prompt's as measured afresh.
  void expect_estimated(const PreparedStepMessages& prepared, int step) {
    SCOPED_TRACE("step " + std::to_string(step));
    Json definitions = Json::array();
    for (const llm::ToolDefinition& tool : tools)
      definitions.push_back({{"name", tool.name}, {"description", tool.description}, {"input_schema", tool.input_schema}});
    EXPECT_EQ(prepared.est_tokens_before_send,
              llm::estimate_prompt_tokens_for_debug(prepared.system_prompt, prepared.messages, definitions));
  }

  // What the memo keeps of the tool lines after the watermark and of the
  // records' references is what reading them all afresh gives; returns the
  // progress hint a pack drafted from the messages after the watermark shows.
  std::string expect_kept_tool_lines(const StepMessagesMemo& memo, int step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::size_t start = std::min(
        context_packs::persisted_watermark_start(messages, session.history_summary.summarized_message_count),
        messages.size());
    std::vector<std::string> lines;
    for (std::size_t m = start; m < messages.size(); ++m)
      for (const llm::ContentBlock& block : messages[m].content)
        if (const auto* result = std::get_if<llm::ToolResultBlock>(&block))
          if (auto line = tools::current_request_summary_line(result->content, "r1")) push_unique(lines, *line);
    EXPECT_EQ(memo.tool_lines.start, start);
    EXPECT_EQ(memo.tool_lines.lines, lines);
    const std::vector<std::string> ranked = context_packs::normalize_tool_continuity_lines_for_pack(lines);
    EXPECT_EQ(memo.tool_lines.ranking.ranked.lines(), ranked);
    context_packs::ProgressHintSignals signals;
    for (const std::string& line : ranked) signals |= context_packs::progress_hint_signals(line);
    EXPECT_TRUE(memo.tool_lines.ranking.signals == signals);

    // The follow-up signals and the cut's units over the messages after the
    // watermark, as reading them all afresh gives them.
    tools::FollowupSignals followup;
    std::vector<std::uint64_t> tokens;
    for (std::size_t m = start; m < messages.size(); ++m) {
      for (const llm::ContentBlock& block : messages[m].content)
        if (const auto* result = std::get_if<llm::ToolResultBlock>(&block))
          followup |= tools::followup_signals_of(result->content, "r1");
      tokens.push_back(llm::estimate_message_tokens(messages[m]));
    }
    EXPECT_TRUE(memo.tool_lines.followup == followup);
    context_packs::TranscriptUnits units;
    context_packs::extend_transcript_units(units, std::span(messages).subspan(start), tokens);
    EXPECT_TRUE(memo.tool_lines.transcript_units == units);
    std::optional<std::string> latest;
    for (std::size_t m = messages.size(); m-- > start && !latest;) latest = real_user_text(messages[m]);
    const auto at = memo.latest_real_user_text_at;
    EXPECT_EQ(at && *at >= start ? memo.real_user_text[*at] : std::nullopt, latest);

    const CurrentRequestToolRecords records = collect_current_request_tool_records(messages, "r1");
    std::vector<std::string> refs;
    for (const Json& record : records.records)
      for (std::string& ref : record_recovery_refs(record)) push_unique(refs, std::move(ref));
    EXPECT_EQ(memo.visible_refs, refs);

    // The tools' hints come after the lines, as the step lists them.
    for (std::string& hint : collect_step_context_hints(records.records, nullptr)) push_unique(lines, std::move(hint));
    context_packs::RankedToolLines with_hints = memo.tool_lines.ranking;
    for (std::size_t i = memo.tool_lines.lines.size(); i < lines.size(); ++i)
      context_packs::add_tool_continuity_line(with_hints, lines[i]);
    const std::vector<AnthropicMessage> after(messages.begin() + static_cast<std::ptrdiff_t>(start), messages.end());
    auto draft = [&](const context_packs::RankedToolLines* ranking) {
      return context_packs::build_context_pack_draft({.messages = after,
                                                      .policy = setup.context_policy,
                                                      .problem_tag = "t",
                                                      .step = static_cast<std::uint32_t>(step),
                                                      .step_limit = 200,
                                                      .tool_lines = lines,
                                                      .ranked_tool_lines = ranking});
    };
    const context_packs::ContextPackDraft kept = draft(&with_hints);
    EXPECT_TRUE(kept == draft(nullptr));
    // A draft of the cut's candidates reading their kept dialogue positions
    // is the one reading the candidates themselves.
    std::vector<AnthropicMessage> candidates;
    for (std::size_t i : units.candidates) candidates.push_back(after[i]);
    auto candidates_draft = [&](const std::vector<std::size_t>* dialogue) {
      return context_packs::build_context_pack_draft({.messages = candidates,
                                                      .policy = setup.context_policy,
                                                      .problem_tag = "t",
                                                      .step = static_cast<std::uint32_t>(step),
                                                      .step_limit = 200,
                                                      .tool_lines = lines,
                                                      .dialogue_messages = dialogue});
    };
    EXPECT_TRUE(candidates_draft(&memo.tool_lines.transcript_units.dialogue) == candidates_draft(nullptr));
    return kept.phase_state.substr(kept.phase_state.find("progress_hint=") + 14);
  }

  std::vector<AnthropicMessage> messages{{"user", {llm::TextBlock{"write the files"}}}};
  std::uint64_t revision = 0;
  runtime::SessionState session;
  ChatTurnSetup setup;
  std::vector<evidence::EvidenceCard> cards;
  evidence::EvidenceSessionView view;
  std::vector<llm::ToolDefinition> tools = {{"files", "Reads and writes files", Json{{"type", "object"}}}};
  StepInjectModes inject_modes{.context_pack = context_packs::InjectMode::always,
                               .tool_recovery = context_packs::InjectMode::always};
};

TEST_P(StepMessagesMemoTurn, EveryStepGivesWhatAFreshPreparationGives) {
  StepMessagesMemo memo;
  bool trimmed = false, fitted = false, dropped_layer = false, shrank_kept = false, dropped_kept = false,
       rewritten = false, reused = false;
  std::vector<std::string> hints;  // each progress hint in the order the turn shows them
  for (int step = 1; step <= 150; ++step) {
    if (step == 70) {
      // The stored history now covers the turn's first messages.
      session.history_summary.summarized_message_count = 12;
      session.history_summary.evicted_span_summaries = {"the first writes"};
    }
    if (step == 120) session.history_summary.summarized_message_count = 40;  // and further on
    // The turn's tools change now and then, twice only in how its numbers are written.
    auto numbers = [](auto of) {
      Json list = Json::array();
      for (int i = 0; i < 40; ++i) list.push_back(of(i));
      return list;
    };
    if (step == 30)
      tools.push_back({"web", "Searches the web", Json{{"type", "object"}, {"enum", numbers([](int i) { return i; })}}});
    if (step == 45) tools.back().input_schema["enum"] = numbers([](int i) { return static_cast<double>(i); });
    if (step == 50) tools.back().input_schema["enum"] = numbers([](int) { return -0.0; });
    if (step == 55) tools.back().input_schema["enum"] = numbers([](int) { return 0.0; });
    if (step == 60) tools.pop_back();
    if (step == 100) {
      // An earlier message changes: the conversation is replaced under a new revision.
      std::vector<AnthropicMessage> replaced = messages;
      auto& result = std::get<llm::ToolResultBlock>(replaced[replaced.size() - 3].content.at(0));
      result.content["result_summary"]["preview"] = std::string(5000, 'q');
      messages = std::move(replaced);
      ++revision;
    }
    auto spares = [&] {
      return std::ranges::count_if(memo.forms, [](const llm::KeptMessageForm& form) { return form.spare_copy.has_value(); });
    };
    const auto spares_before = spares();
    const bool same_revision = memo.revision == revision;
    PreparedStepMessages kept = prepare(step, &memo);
    reused = reused || (same_revision && spares() < spares_before);
    const std::string hint = expect_kept_tool_lines(memo, step);
    if (hints.empty() || hints.back() != hint) hints.push_back(hint);
    PreparedStepMessages fresh = prepare(step, nullptr);
    expect_estimated(kept, step);
    if (!kept.payload_fit_applied) {
      // The reserve is what the runtime layers sent (the messages without a form) measure afresh.
      std::uint64_t layers = 0;
      for (std::size_t i = 0; i < kept.messages.size(); ++i)
        if (!kept.kept_forms[i]) layers += llm::measure_message(kept.messages[i]).tokens;
      EXPECT_EQ(kept.runtime_reserved_tokens, layers) << "step " << step;
    }
    if (step % 5 == 0) {
      // A turn feature's own layer, added after the preparation.
      const AnthropicMessage directive{"user", {llm::ContextPayloadBlock{"skill_resource_directive_v1", Json{{"step", step}}}}};
      add_step_context_message(kept, directive);
      add_step_context_message(fresh, directive);
    }
    expect_same(kept, fresh, step);
    expect_measured(kept, step);
    if (step % 7 == 3) {
      // The first conversation message of the request, rewritten for it alone.
      const auto first_kept = std::ranges::find_if(kept.kept_forms, [](const llm::KeptMessageForm* form) { return form; });
      if (first_kept != kept.kept_forms.end()) {
        const auto at = static_cast<std::size_t>(first_kept - kept.kept_forms.begin());
        rewrite_for_the_request(kept, at);
        rewrite_for_the_request(fresh, at);
        rewritten = true;
      }
    }
    // A quarter of the window (room for the newest message at least), so
    // that budget fitting shrinks and drops messages too; the reasoning
    // fallback now and then, as after a server's refusal.
    const auto budget = static_cast<std::uint32_t>(std::max<std::uint64_t>(GetParam() / 4, 6000));
    const bool reasoning_fallback = step % 9 == 4;
    const FittedBodies afresh = fitted_bodies(fresh, tools, budget, reasoning_fallback, false);
    const FittedBodies sent = fitted_bodies(kept, tools, budget, reasoning_fallback, true);
    EXPECT_TRUE(sent.messages == afresh.messages) << "step " << step;
    EXPECT_EQ(sent.openai, afresh.openai) << "step " << step;
    EXPECT_EQ(sent.anthropic, afresh.anthropic) << "step " << step;
    EXPECT_EQ(sent.gemini, afresh.gemini) << "step " << step;
    EXPECT_EQ(sent.estimated_after, afresh.estimated_after) << "step " << step;
    shrank_kept = shrank_kept || sent.shrank_a_kept_message;
    dropped_kept = dropped_kept || sent.messages.size() < fresh.messages.size();
    if (HasFailure()) return;
    trimmed = trimmed || fresh.metrics.lost_tool_pair_count > 0;
    fitted = fitted || fresh.payload_fit_applied;
    dropped_layer = dropped_layer || !fresh.dropped_runtime_layers.empty();
    for (AnthropicMessage& message : step_messages(step)) messages.push_back(std::move(message));
  }
  if (GetParam() < 100'000) {
    EXPECT_TRUE(trimmed) << "the window never cut the transcript";
  }
  EXPECT_TRUE(rewritten) << "no message was rewritten for a request";
  // Images finished, a batch left once the watermark passed the finished
  // ones, and finished again.
  const std::vector<std::string> expected_hints{"no_tool_progress", "retrieval_in_progress", "visual_analysis_complete",
                                                "visual_analysis_in_progress", "visual_analysis_complete"};
  EXPECT_EQ(hints, expected_hints);
  EXPECT_TRUE(reused) << "no request took a message the one before handed back";
  if (GetParam() == 24'000) {
    EXPECT_TRUE(shrank_kept) << "budget fitting never shrank a message with a kept form";
    EXPECT_TRUE(dropped_kept) << "budget fitting never dropped a message";
  }
  if (GetParam() < 5'000) {
    EXPECT_TRUE(fitted) << "the payload never needed fitting";
    EXPECT_TRUE(dropped_layer) << "the working set was never dropped";
  }
}

// A roomy window keeps the whole turn; a smaller one cuts it; the smallest
// raises the reserve and drops the working set as well.
INSTANTIATE_TEST_SUITE_P(Windows, StepMessagesMemoTurn, ::testing::Values(1'000'000, 24'000, 3'000));

TEST(StepMessagesMemo, StartsAfreshForAnotherRevisionRequestOrAShorterList) {
  std::vector<AnthropicMessage> messages{{"user", {llm::TextBlock{"write"}}}};
  for (int step = 1; step <= 3; ++step)
    for (AnthropicMessage& message : step_messages(step)) messages.push_back(std::move(message));
  StepMessagesMemo memo;
  follow_conversation(memo, messages, 0, "r1", nullptr);
  ASSERT_EQ(memo.message_tokens.size(), messages.size());
  EXPECT_EQ(memo.tool_records.collected.records.size(), 3u);

  auto fresh = [](const std::vector<AnthropicMessage>& list, std::uint64_t revision, std::string_view request) {
    StepMessagesMemo made;
    follow_conversation(made, list, revision, request, nullptr);
    return made;
  };
  auto same = [](const StepMessagesMemo& a, const StepMessagesMemo& b) {
    return a.message_tokens == b.message_tokens && a.summary_lines == b.summary_lines &&
           a.followup_signals == b.followup_signals && a.real_user_text == b.real_user_text &&
           a.tool_records.collected.records == b.tool_records.collected.records &&
           a.tool_records.collected.enriched == b.tool_records.collected.enriched &&
           a.record_recovery_refs == b.record_recovery_refs && a.search_records == b.search_records &&
           a.record_hints == b.record_hints;
  };

  std::vector<AnthropicMessage> changed = messages;
  changed[2] = result_message(receipt("r1", "call_1", 1, 3000), "call_1");
  follow_conversation(memo, changed, 1, "r1", nullptr);
  EXPECT_TRUE(same(memo, fresh(changed, 1, "r1"))) << "a new revision";

  follow_conversation(memo, changed, 1, "r0", nullptr);
  EXPECT_TRUE(same(memo, fresh(changed, 1, "r0"))) << "another request";
  EXPECT_TRUE(memo.tool_records.collected.records.empty());

  changed.resize(2);
  follow_conversation(memo, changed, 1, "r0", nullptr);
  EXPECT_TRUE(same(memo, fresh(changed, 1, "r0"))) << "a shorter list";
}

}  // namespace
}  // namespace ostrel::chat
