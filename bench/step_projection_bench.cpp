// The step projection as the step messages call it: 400 messages (200 tool
// calls with their results, about 2 MB of text and JSON) under a
// 64,000-token budget, beside its floor, one prompt estimate over the same
// messages, and the pack drafting and rendering the projection does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/core.h>

#include "context_packs/budgeted_context_pack.hpp"
#include "context_packs/context_pack_draft.hpp"
#include "context_packs/context_pack_text.hpp"
#include "context_packs/step_message_projection.hpp"
#include "llm/message_refs.hpp"
#include "llm/token_estimate.hpp"

namespace {

using namespace ostrel;
using infra::Json;
using llm::AnthropicMessage;

constexpr int kPairs = 200;
// The conversation comes to about 1.9 MB, so it would fit this budget whole only if one token
// covered some 30 bytes.
constexpr std::uint64_t kBudget = 64000;

// Eight rows with 1,000-character abstracts make roughly 9,000 characters of JSON, close to the
// 8,500 of the plain-text results, so both kinds of result weigh about the same.
Json search_result(int turn) {
  Json rows = Json::array();
  for (int r = 0; r < 8; ++r)
    rows.push_back({{"rank", r},
                    {"title", fmt::format("Result {} of call {}: a descriptive title of the document", r, turn)},
                    {"abstract", std::string(1000, 'a')},
                    {"url", fmt::format("https://example.org/doc/{}/{}", turn, r)}});
  return {{"status", "ok"}, {"tool_name", "web_search"}, {"rows", rows}};
}

// Each turn appends an assistant message holding a tool call, then a user message holding its
// result, so no call is left unanswered.
std::vector<AnthropicMessage> conversation() {
  std::vector<AnthropicMessage> messages;
  for (int turn = 0; turn < kPairs; ++turn) {
    // The call and its result carry the same id, which ties the pair together; the turn number
    // keeps it unique within the conversation.
    const std::string id = fmt::format("call-{}", turn);
    AnthropicMessage use{"assistant", {}};
    // Turns 0, 10, 20 and so on put text ahead of the call, which gives 20 assistant messages with
    // mixed content.
    if (turn % 10 == 0) use.content.push_back(llm::TextBlock{fmt::format("Looking further, step {}", turn)});
    use.content.push_back(llm::ToolUseBlock{id, "web_search", Json{{"query", std::string(1200, 'q')}, {"page", turn}}});
    messages.push_back(std::move(use));
    Json content = turn % 2 == 0 ? search_result(turn) : Json(std::string(8500, 'o'));
    messages.push_back({"user", {llm::ToolResultBlock{id, std::move(content), std::nullopt}}});
  }
  // Inserted after the loop, ahead of what turn 0 put there: the first message ends up with three
  // blocks, this text, the step 0 text and the call. The fixture's intent uses the same words.
  messages.front().content.insert(messages.front().content.begin(), llm::TextBlock{"Compare the laptops"});
  return messages;
}

Json tool_schemas() {
  Json tools = Json::array();
  for (int t = 0; t < 30; ++t)
    tools.push_back({{"name", fmt::format("tool_{}", t)},
                     {"description", std::string(300, 'd')},
                     {"input_schema", {{"type", "object"}, {"properties", {{"x", {{"type", "string"}}}}}}}});
  return tools;
}

// Inputs shared by the three benchmarks. Both methods are const and pass the same step data (step
// 5 of 20, 24 tool lines, 12 evidence cards), so drafts timed on their own stay comparable with
// those of a projection. A value changed in one method has to change in the other.
struct Fixture {
  std::vector<AnthropicMessage> messages = conversation();
  Json tools = tool_schemas();
  std::string system_prompt = std::string(15000, 's');
  runtime::ContextPolicy policy;
  std::vector<std::string> tool_lines;
  // Must hold a value: draft() dereferences it, while project() hands over the optional itself.
  std::optional<std::string> intent = std::string("Compare the laptops");
  // Stays empty, like the mission below, so the projection is measured with neither.
  std::optional<std::string> next;
  std::optional<llm::MissionView> mission;

  Fixture() {
    for (int i = 0; i < 24; ++i) tool_lines.push_back(fmt::format("web_search query {} matched_total=40 returned_count=8", i));
  }
  context_packs::StepMessageBuildResult project() const {
    return context_packs::build_messages_for_step_with_runtime_reserve_and_tail_projection_with_metrics(
        {.messages = messages, .policy = policy, .problem_tag = "general_task", .step = 5, .step_limit = 20,
         .tool_lines = tool_lines, .evidence_card_count = 12, .intent_fallback = intent, .next_action = next,
         .mission = mission, .system_prompt = system_prompt, .tool_definitions = tools, .input_budget = kBudget,
         .runtime_reserve = 3000, .post_checkpoint = false});
  }
  // Takes the messages as a parameter because the pack benchmark drafts twice, from the whole
  // conversation and from the retained part.
  context_packs::ContextPackDraft draft(const std::vector<AnthropicMessage>& from) const {
    return context_packs::build_context_pack_draft({.messages = from, .policy = policy, .problem_tag = "general_task",
                                                    .step = 5, .step_limit = 20, .tool_lines = tool_lines,
                                                    .evidence_card_count = 12, .intent_fallback = *intent});
  }
};

// Built on the first call. The benchmarks call it before their loops, so making the conversation
// is not timed, and const keeps one benchmark from changing another's input.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_StepProjection(benchmark::State& state) {
  const Fixture& f = fixture();
  context_packs::StepMessageBuildMetrics metrics;
  for (auto _ : state) {
    auto built = f.project();
    // Copied out because the result dies with each round. The input is the same every time, so the
    // last round's numbers serve as the counters.
    metrics = built.metrics;
    benchmark::DoNotOptimize(built.messages.data());
  }
  state.counters["kept_messages"] = static_cast<double>(metrics.retained_message_count);
  state.counters["kept_pairs"] = static_cast<double>(metrics.retained_tool_pair_count);
  state.counters["fit_renders"] = static_cast<double>(metrics.pack_fit_iterations);
}
BENCHMARK(BM_StepProjection)->Unit(benchmark::kMillisecond);

// The least the projection must walk: one estimate of every message.
void BM_EstimatePromptTokensFloor(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(llm::estimate_prompt_tokens_for_debug(f.system_prompt, f.messages, f.tools));
  // Counted after the timed loop, so the dumps cost the measurement nothing. Text blocks are left
  // out: only tool inputs and results add to the sum.
  std::uint64_t bytes = 0;
  for (const AnthropicMessage& message : f.messages)
    for (const llm::ContentBlock& block : message.content) {
      if (const auto* use = std::get_if<llm::ToolUseBlock>(&block)) bytes += infra::json_dump(use->input).size();
      if (const auto* result = std::get_if<llm::ToolResultBlock>(&block)) bytes += infra::json_dump(result->content).size();
    }
  state.counters["conversation_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EstimatePromptTokensFloor)->Unit(benchmark::kMillisecond);

// The pack work of one projection: both drafts, their full and minimal
// renders, and a budgeted render per step of a budget search.
void BM_PackDraftsAndRenders(benchmark::State& state) {
  const Fixture& f = fixture();
  // One projection before timing starts picks the messages for the second draft. They are copied
  // because the projection's result is a temporary that is gone after this statement.
  const std::vector<AnthropicMessage> retained = llm::copy_messages(f.project().messages);
  const context_packs::ContextPackLaneSizes weights{6000, 1500, 1800, 3000, 2200, 1200};
  for (auto _ : state) {
    const auto all = f.draft(f.messages);
    benchmark::DoNotOptimize(context_packs::render_full_context_pack_text(all));
    benchmark::DoNotOptimize(context_packs::render_minimal_context_pack_text(all));
    const auto kept = f.draft(retained);
    benchmark::DoNotOptimize(context_packs::render_full_context_pack_text(kept));
    benchmark::DoNotOptimize(context_packs::render_minimal_context_pack_text(kept));
    // Halves from 16000 and stops before 500, so it renders at 16000, 8000, 4000, 2000 and 1000:
    // five budgeted renders on top of the four full and minimal ones.
    for (std::uint64_t budget = 16000; budget > 500; budget /= 2)
      benchmark::DoNotOptimize(context_packs::render_context_pack_with_budget(kept, weights, budget));
  }
}
BENCHMARK(BM_PackDraftsAndRenders)->Unit(benchmark::kMillisecond);

}  // namespace
