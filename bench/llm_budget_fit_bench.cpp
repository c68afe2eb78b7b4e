// Budget fitting of one chat step: a 500-message conversation of user turns,
// assistant answers and tool calls whose results are large (search envelopes
// with prompt views, plain text outputs), fitted into the default 12000-token
// budget and then completed with the tool schemas (about 2.3 MB of JSON in
// all). Reports messages per second; beside it the floor, one serialisation
// of the same conversation: each tool call's input and each tool result
// written as JSON once (their texts as they are), as a fit must at least do.
//
// Figures (load average 42-44, taskset -c 14, CPU time, medians of five
// interleaved rounds): before 35.5 ms (6.2x the floor), after each message
// was measured once and the oldest dropped in one pass 8.1 ms against a floor
// of 5.7 ms (1.41x; 1.31x in instructions: 74.0 M against 56.4 M, of which
// measuring is 55.8 M and copying the 500 messages into the fitted copy 6 M).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "llm/budget_fitting.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::llm;
using ostrel::infra::Json;

constexpr int kMessages = 500;

Json search_envelope(int turn) {
  Json rows = Json::array();
  for (int r = 0; r < 25; ++r) {
    rows.push_back({{"rank", r},
                    {"title", fmt::format("Result {} of turn {}: a long descriptive title of the document", r, turn)},
                    {"abstract", std::string(600, 'a')},
                    {"url", fmt::format("https://example.org/doc/{}/{}", turn, r)},
                    {"score", 0.5}});
  }
  return {{"mode", "tool_result_v2"},
          {"tool_name", "search"},
          {"status", "ok"},
          {"derived", std::string(2000, 'd')},
          {"prompt_view", {{"rows", rows}, {"summary", "twenty-five results"}}}};
}

std::vector<AnthropicMessage> conversation() {
  std::vector<AnthropicMessage> messages;
  messages.push_back({"user", {TextBlock{"<long_term_memory>" + std::string(800, 'm')}}});
  for (int turn = 0; static_cast<int>(messages.size()) < kMessages; ++turn) {
    const std::string id = fmt::format("call-{}", turn);
    messages.push_back({"user", {TextBlock{fmt::format("Question {}: {}", turn, std::string(300, 'q'))}}});
    messages.push_back({"assistant", {ToolUseBlock{id, "search", Json{{"query", "q"}}}}});
    Json content = turn % 2 == 0 ? search_envelope(turn) : Json(std::string(12000, 'o'));
    messages.push_back({"user", {ToolResultBlock{id, content, std::nullopt}}});
    messages.push_back({"assistant", {TextBlock{std::string(1500, 'b')}}});
  }
  messages.resize(kMessages);
  return messages;
}

Json tool_schemas() {
  Json tools = Json::array();
  for (int t = 0; t < 30; ++t) {
    tools.push_back({{"name", fmt::format("tool_{}", t)},
                     {"description", std::string(300, 'd')},
                     {"input_schema", {{"type", "object"}, {"properties", {{"x", {{"type", "string"}}}}}}}});
  }
  return tools;
}

void BM_FitConversationToBudget(benchmark::State& state) {
  std::string home = (fs::temp_directory_path() / "ostrel-budget-bench-XXXXXX").string();
  if (mkdtemp(home.data())) ostrel::infra::set_environment_value("HOME", home);
  const std::vector<AnthropicMessage> messages = conversation();
  const Json tools = tool_schemas();
  const std::string system_prompt(6000, 's');
  for (auto _ : state) {
    PreparedBudgetMessages prepared = prepare_messages_for_budget(system_prompt, messages, 12000, false, 90);
    populate_total_prompt_metrics(prepared, tools, system_prompt);
    benchmark::DoNotOptimize(prepared.estimated_total_tokens_after);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMessages), benchmark::Counter::kIsRate);
  std::error_code ignored;
  fs::remove_all(home, ignored);
}
BENCHMARK(BM_FitConversationToBudget)->Unit(benchmark::kMillisecond);

void BM_SerialiseConversationOnce(benchmark::State& state) {
  const std::vector<AnthropicMessage> messages = conversation();
  const std::string system_prompt(6000, 's');
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = system_prompt.size();
    for (const AnthropicMessage& message : messages)
      for (const ContentBlock& block : message.content) {
        if (const auto* text = std::get_if<TextBlock>(&block)) bytes += text->text.size();
        if (const auto* use = std::get_if<ToolUseBlock>(&block)) bytes += ostrel::infra::json_dump(use->input).size();
        if (const auto* result = std::get_if<ToolResultBlock>(&block))
          bytes += serialize_tool_result_content(result->content).size();
      }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SerialiseConversationOnce)->Unit(benchmark::kMillisecond);

}  // namespace
