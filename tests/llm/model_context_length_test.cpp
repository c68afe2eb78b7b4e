#include "llm/model_context_length.hpp"

#include <gtest/gtest.h>

#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;
using test::LlmRoute;

// The names the common OpenAI-compatible servers give the context length in their listings.
TEST(ModelContextLength, OpenAiListingsUnderTheirServersNames) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {R"({"data":[{"id":"m","context_length":131072}]})", 131072},
      {R"({"data":[{"id":"m","max_model_len":32768}]})", 32768},
      {R"({"data":[{"id":"m","context_window":200000}]})", 200000},
      {R"({"data":[{"id":"m","max_context_length":8192}]})", 8192},
      {R"({"data":[{"id":"other","context_length":4096},{"id":"m","max_model_len":16384}]})", 16384},
      {R"({"data":[{"id":"m","context_length":0,"max_model_len":2048}]})", 2048},
      {R"({"data":[{"id":"m","context_length":"131072"}]})", std::nullopt},
      {R"({"data":[{"id":"m","context_length":-5}]})", std::nullopt},
      {R"({"data":[{"id":"m"}]})", std::nullopt},
      {R"({"data":[{"id":"other","context_length":4096}]})", std::nullopt},
      {R"({"models":[]})", std::nullopt},
  };
  for (const auto& [listing, expected] : cases)
    EXPECT_EQ(context_length_from_model_listing(Json::parse(listing), "m"), expected) << listing;
}

TEST(ModelContextLength, AnthropicAndGeminiModelRecords) {
  EXPECT_EQ(context_length_from_model_record(Json::parse(R"({"id":"c","max_input_tokens":200000})"),
                                             LlmProvider::Anthropic),
            200000u);
  EXPECT_EQ(context_length_from_model_record(Json::parse(R"({"name":"models/g","inputTokenLimit":1048576})"),
                                             LlmProvider::Gemini),
            1048576u);
  EXPECT_EQ(context_length_from_model_record(Json::parse(R"({"inputTokenLimit":1048576})"), LlmProvider::Anthropic),
            std::nullopt);
  EXPECT_EQ(context_length_from_model_record(Json::parse(R"({"id":"c"})"), LlmProvider::Anthropic), std::nullopt);
}

// The answer's reserve is the output limit, never more than a quarter of the
// context, so that a 32k window leaves most of its room to the conversation;
// a small window keeps room for a real answer (a quarter of it) beside the
// eighth the answer's limit leaves spare.
TEST(ModelContextLength, TheBudgetIsTheContextLessTheAnswersReserve) {
  EXPECT_EQ(input_budget_in_window({.tokens = 131072}, 16000), 115072u);
  EXPECT_EQ(input_budget_in_window({.tokens = 65536}, 16000), 49536u);
  EXPECT_EQ(input_budget_in_window({.tokens = 32768}, 16000), 24576u);
  EXPECT_EQ(input_budget_in_window({.tokens = 8192}, 16000), 8192u - 2048u - 292u);
  EXPECT_EQ(input_budget_in_window({.tokens = 8192}, 1000), 8192u - 1000u - 142u) << "a real answer is the limit";
  EXPECT_EQ(input_budget_in_window({.tokens = 1}, 16000), 1u);
  EXPECT_EQ(input_budget_in_window({.tokens = std::uint64_t{1} << 40}, 16000), 4294967295u);
}

// Once the server counted a prompt, our estimates are measured by its count:
// the budget grows by what the estimate runs over (or shrinks by what it runs
// under), and where the server's count for each estimated token says less
// room, by that rate; the answer gets what the prompt leaves with an eighth
// spare, never less than a small answer room, and a prompt is refused only
// past the window less that room, or past a larger one the server accepted.
TEST(ModelContextLength, TheServersCountMeasuresThePromptAndTheAnswersRoom) {
  const ContextWindow unmeasured{.tokens = 8192};
  const ContextWindow counted_low{.tokens = 8192, .estimate_excess = 8402, .counted_estimate = 16060};
  const ContextWindow counted_high{.tokens = 8192, .estimate_excess = -500, .accepted_prompt_tokens = 8100};
  // Counted at a token and a half for each estimated one, as dense JSON counts.
  const ContextWindow counted_dense{.tokens = 8192, .estimate_excess = -2000, .counted_estimate = 4000};
  EXPECT_EQ(input_budget_in_window(unmeasured, 16000), 5852u);
  // 7,658 counted for 16,060 estimated: what is left out counts at that rate too, so 5,852 counted take 12,272.
  EXPECT_EQ(input_budget_in_window(counted_low, 16000), 12272u);
  EXPECT_EQ(input_budget_in_window(counted_high, 16000), 5852u - 500u) << "the counted prompt's estimate unknown";
  // 6,000 counted for 4,000 estimated: 5,852 counted take 3,852 by the difference, less than by the rate.
  EXPECT_EQ(input_budget_in_window(counted_dense, 16000), 3852u);
  // Beside the least answer room only: what a prompt that cannot keep a real answer's room is fitted to.
  EXPECT_EQ(input_limit_in_window(unmeasured), 8192u - 256u);
  EXPECT_EQ(input_limit_in_window(counted_dense), 5290u) << "7,936 counted at a token and a half";
  EXPECT_EQ(input_budget_in_window(ContextWindow{.tokens = 8192, .estimate_excess = -10000}, 16000), 1u);

  EXPECT_EQ(server_count_of(unmeasured, 16060), std::nullopt) << "the estimate alone says nothing of the window";
  EXPECT_EQ(server_count_of(counted_low, 16060), 7658u);
  EXPECT_EQ(server_count_of(counted_low, 100), 1u);
  EXPECT_EQ(server_count_of(counted_high, 7000), 7500u);
  EXPECT_EQ(cautious_server_count_of(counted_low, 16060), 7658u);
  EXPECT_EQ(cautious_server_count_of(counted_low, 9000), 4292u) << "at the rate, where the difference says 598";
  EXPECT_EQ(cautious_server_count_of(counted_low, 20000), 7658u + 3940u) << "by the difference, above the rate";
  EXPECT_EQ(cautious_server_count_of(counted_dense, 5000), 7500u) << "at the rate, where the difference says 7,000";
  EXPECT_EQ(cautious_server_count_of(counted_high, 7000), 7500u);
  EXPECT_EQ(cautious_server_count_of(unmeasured, 7000), std::nullopt);
  // Erring low, for refusing: a large result in the counted prompt makes the difference say too much of a small part.
  EXPECT_EQ(least_server_count_of(counted_dense, 1000), 1500u) << "by the rate, where the difference says 3,000";
  EXPECT_EQ(least_server_count_of(counted_low, 9000), 598u) << "by the difference, below the rate";
  EXPECT_EQ(least_server_count_of(counted_high, 7000), 7500u) << "the counted prompt's estimate unknown";
  EXPECT_EQ(least_server_count_of(unmeasured, 7000), std::nullopt);
  // A prompt that differs in its conversation only: what changed counts one for one where the count holds the
  // counted prompt's texts (all but its tool definitions) at three quarters of their estimate or more, as a
  // template that renders no tool definitions counts them; else at the rate, as the texts count.
  EXPECT_EQ(least_server_count_of_conversation_change(counted_low, 15600, 8739), 7198u)
      << "8,739 of the 16,060 in tool definitions the server does not count";
  EXPECT_EQ(least_server_count_of_conversation_change(counted_low, 15600, 2000), 7439u) << "the texts counted at half";
  EXPECT_EQ(least_server_count_of_conversation_change(counted_dense, 3000, 0), 5000u);
  EXPECT_EQ(least_server_count_of_conversation_change(counted_high, 7000, 0), 7500u);
  EXPECT_EQ(least_server_count_of_conversation_change(unmeasured, 7000, 0), std::nullopt);
  EXPECT_EQ(proportional_server_count_of(counted_low, 9000), 4291u) << "a part, as a message names it";
  EXPECT_EQ(proportional_server_count_of(counted_high, 7000), 7500u);

  EXPECT_EQ(largest_prompt_sent(unmeasured), 8192u - 256u);
  EXPECT_EQ(largest_prompt_sent(counted_high), 8100u) << "as large as one the server accepted";
  EXPECT_EQ(largest_prompt_sent(ContextWindow{.tokens = 400}), 300u);

  EXPECT_EQ(answer_limit_in_window(std::nullopt, 16000, 100000), 16000u);
  EXPECT_EQ(answer_limit_in_window(unmeasured, 2048, 16060), 2048u) << "the server has not counted: its reserve";
  EXPECT_EQ(answer_limit_in_window(counted_low, 2048, 16060), (8192u - 7658u) - (8192u - 7658u) / 8);
  EXPECT_EQ(answer_limit_in_window(counted_low, 2048, 9000), 2048u);
  // Far from the counted prompt, its count is less sure: the 9,000 estimated
  // count 4,292 at the counted prompt's rate, and 7,060 tokens of difference leave 882 more aside.
  EXPECT_EQ(answer_limit_in_window(counted_low, 8192, 9000), (8192u - 4292u - 882u) - (8192u - 4292u - 882u) / 8);
  EXPECT_EQ(answer_limit_in_window(counted_high, 2048, 9000), 256u)
      << "a prompt past the window leaves no room: the least answer room goes, for the server to refuse";
  EXPECT_EQ(answer_limit_in_window(counted_high, 100, 9000), 100u);
  EXPECT_EQ(answer_limit_in_window(ContextWindow{.tokens = 400, .estimate_excess = -500}, 2048, 9000), 100u)
      << "a quarter of a small window";
}

// The server's counts read part by part, as llama.cpp's server with a
// template that renders no tool definitions counts: the agent's 12,000
// estimated tokens of instructions and tool definitions count 3,600, each
// estimated token of a log read 2.2. One count of eight reads (50,000
// estimated) is split without making the instructions denser than a token
// and a half for each estimated one: the conversation's rate is the rest of
// the count, where the whole prompt's difference left nothing for anything
// but the instructions. Two counts tell the parts apart exactly, and a
// prompt whose instructions are longer counts that much more at their rate.
TEST(ModelContextLength, TheServersCountsTellTheInstructionsAndTheConversationApart) {
  const CountedPrompt eight_reads{.estimated = 62000, .fixed_estimated = 12000, .counted = 113600};
  const CountedPrompt at_heads{.estimated = 15000, .fixed_estimated = 12000, .counted = 10200};
  auto window_of = [](const CountedPrompt& latest, std::optional<CountedPrompt> earlier) {
    return ContextWindow{.tokens = 32768,
                         .estimate_excess = static_cast<std::int64_t>(latest.estimated) -
                                            static_cast<std::int64_t>(latest.counted),
                         .counted_estimate = latest.estimated,
                         .counted_fixed_estimate = latest.fixed_estimated,
                         .earlier_count = earlier};
  };
  const ContextWindow one = window_of(eight_reads, std::nullopt);
  ContextWindow whole_prompt = one;
  whole_prompt.counted_fixed_estimate = 0;
  EXPECT_EQ(input_budget_in_window(whole_prompt, 16000), 1u) << "by the whole prompt's difference, nothing fits";
  // 18,000 for the instructions; the 95,600 left count 1.912 for each of the 50,000 estimated.
  EXPECT_EQ(input_budget_in_window(one, 16000), 12000u + 3439u);
  EXPECT_EQ(cautious_server_count_of(one, 14000), 18000u + 3824u);
  // The instructions counted at their densest bound the count of a prompt
  // that leaves the logs out: the retry at its budget, 46,561 estimated
  // tokens from the counted prompt, counts at most 24,576, and its answer
  // keeps the room beside that with an eighth spare.
  EXPECT_EQ(cautious_server_count_of(one, 15439, 12000), 24576u);
  EXPECT_EQ(answer_limit_in_window(one, 8192, 15439, 12000), 8192u - 1024u);
  EXPECT_LE(least_server_count_of_conversation_change(one, 14000, 9000).value(), 18000u + 3824u)
      << "the retry at its heads is sent: what was left out counted as the conversation counts";
  const std::optional<PartCounts> split = part_counts_of(one, 12000);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->fixed, 18000u);
  EXPECT_LE(split->least_fixed, 3600u) << "the instructions are not blamed on one count of a long conversation";
  EXPECT_FALSE(split->measured);

  const ContextWindow two = window_of(at_heads, eight_reads);
  const std::optional<PartCounts> parts = part_counts_of(two, 12000);
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->measured);
  EXPECT_EQ(parts->fixed, 3600u);
  EXPECT_EQ(parts->least_fixed, 3600u);
  EXPECT_NEAR(parts->conversation_rate, 2.2, 1e-9);
  EXPECT_EQ(input_budget_in_window(two, 16000), 12000u + 9534u) << "20,976 counted left at 2.2 each";
  EXPECT_EQ(answer_limit_in_window(two, 8192, 21534, 12000), 8193u - 1024u) << "24,575 counted by the parts";
  EXPECT_EQ(cautious_server_count_of(two, 20000), 3600u + 17600u);
  EXPECT_EQ(cautious_server_count_of(two, 21000, 13000), 3600u + 17600u + 300u)
      << "a thousand more of instructions count 0.3 each";
  EXPECT_EQ(part_counts_of(two, 14000)->fixed, 4200u);
  EXPECT_EQ(budget_with_fixed_part(two, 21534, 16000), 21534u + 4000u - 546u)
      << "4,000 more of instructions take 1,200 counted tokens, 546 of the conversation's";
  EXPECT_EQ(budget_with_fixed_part(one, 15439, 0), 15439u);

  // One count that leaves the instructions less than their densest (the
  // conversation counted one for one) bounds nothing: the distance from the
  // counted prompt still leaves an eighth of it aside for the answer.
  const ContextWindow near = window_of(CountedPrompt{20000, 12000, 24000}, std::nullopt);
  EXPECT_EQ(cautious_server_count_of(near, 14000, 12000), 18000u);
  EXPECT_EQ(answer_limit_in_window(near, 16000, 14000, 12000), (32768u - 18000u - 750u) - (32768u - 18000u - 750u) / 8);

  // Counts that no reading by parts explains tell nothing apart: one count is split.
  const ContextWindow disagreeing = window_of(at_heads, CountedPrompt{62000, 12000, 1000});
  EXPECT_FALSE(part_counts_of(disagreeing, 12000)->measured);
  const ContextWindow alike = window_of(at_heads, CountedPrompt{15100, 12000, 10400});
  EXPECT_FALSE(part_counts_of(alike, 12000)->measured) << "conversations of the same share tell nothing apart";
}

// Each count the server gives is kept beside the earlier one whose
// conversation's share of its prompt is the furthest from its own.
TEST(ModelContextLength, EachCountIsKeptBesideTheOneThatBestTellsThePartsApart) {
  LlmService service;
  service.chat = RoleConfig{"counted-model", "k", "http://127.0.0.1:9/v1", true, LlmProvider::OpenAi};
  auto usage = [](std::uint64_t counted) {
    return ProviderUsage{.input_tokens = counted, .output_tokens = 10, .usage_observed = true};
  };
  remember_answered_prompt(service.chat, usage(3700), 12500, 12000);
  ContextWindow known = remember_refused_prompt(service.chat, 32768, 113600, 62000, 12000);
  const CountedPrompt question{.estimated = 12500, .fixed_estimated = 12000, .counted = 3700};
  EXPECT_EQ(known.earlier_count, question);
  EXPECT_TRUE(part_counts_of(known, 12000)->measured);
  remember_answered_prompt(service.chat, usage(10200), 15000, 12000);
  follow_known_chat_model_context_length(service);
  ASSERT_TRUE(service.chat_context_window);
  const CountedPrompt refused{.estimated = 62000, .fixed_estimated = 12000, .counted = 113600};
  EXPECT_EQ(service.chat_context_window->earlier_count, refused) << "its share, 0.81, is further from 0.2 than 0.04";
  EXPECT_EQ(service.chat_context_window->counted_fixed_estimate, 12000u);
  EXPECT_EQ(part_counts_of(*service.chat_context_window, 12000)->fixed, 3600u);
}

// The server's count of the fixed part is kept for the endpoint and model,
// for the fixed part it counted: another fixed part, model or endpoint has
// none, a prompt of that part that counts less ends it, and so does
// forgetting the endpoint.
TEST(ModelContextLength, TheFixedPartsCountIsKeptForItsEndpointModelAndPart) {
  const RoleConfig chat{"fixed-model", "k", "http://127.0.0.1:9/v1", true, LlmProvider::OpenAi};
  RoleConfig other_model = chat;
  other_model.model = "other-model";
  RoleConfig other_endpoint = chat;
  other_endpoint.base_url = "http://127.0.0.1:10/v1";
  const FixedPartCount count{.estimated = 12000, .counted = 7300};
  remember_fixed_part_count(chat, 41, count);
  EXPECT_EQ(known_fixed_part_count(chat, 41), count);
  EXPECT_EQ(known_fixed_part_count(chat, 42), std::nullopt) << "another fixed part";
  EXPECT_EQ(known_fixed_part_count(other_model, 41), std::nullopt);
  EXPECT_EQ(known_fixed_part_count(other_endpoint, 41), std::nullopt);

  auto usage = [](std::uint64_t counted) {
    return ProviderUsage{.input_tokens = counted, .output_tokens = 10, .usage_observed = true};
  };
  remember_answered_prompt(chat, usage(9000), 13000, 12000);
  remember_refused_prompt(chat, 8192, 9500, 13500, 12000);
  EXPECT_EQ(known_fixed_part_count(chat, 41), count) << "prompts of that part that count more keep it";
  remember_answered_prompt(chat, usage(7000), 12100, 12000);
  EXPECT_EQ(known_fixed_part_count(chat, 41), std::nullopt) << "the server counts otherwise now";

  remember_fixed_part_count(chat, 41, count);
  forget_endpoint_context_windows("http://127.0.0.1:9/v1/");
  EXPECT_EQ(known_fixed_part_count(chat, 41), std::nullopt);
}

struct Endpoint {
  LlmProvider provider;
  std::string prefix;
  std::string model;
  LlmRoute route;
  std::string answer;
  std::string path;
};

// Each wire format is asked where it describes the model, with the role's
// credentials; the budget and the half retry budget follow, a retry budget
// of its own stays.
TEST(ModelContextLength, TheChatRoleIsAskedOnceAndTheBudgetsFollow) {
  test::LlmDouble model;
  const std::vector<Endpoint> endpoints = {
      {LlmProvider::OpenAi, "/v1", "listed-model", LlmRoute::openai_models,
       R"({"data":[{"id":"listed-model","max_model_len":40000}]})", "/v1/models"},
      {LlmProvider::Anthropic, "/v1", "claude-record", LlmRoute::model_record,
       R"({"id":"claude-record","max_input_tokens":40000})", "/v1/models/claude-record"},
      {LlmProvider::Gemini, "/v1beta", "gemini-record", LlmRoute::model_record,
       R"({"name":"models/gemini-record","inputTokenLimit":40000})", "/v1beta/models/gemini-record"},
  };
  for (const Endpoint& endpoint : endpoints) {
    model.enqueue(endpoint.route, test::json_response(endpoint.answer));
    LlmService service;
    service.chat = RoleConfig{endpoint.model, "sk-own", model.base_url() + endpoint.prefix, true, endpoint.provider};
    service.max_tokens = 10000;
    follow_chat_model_context_length(service, {});
    EXPECT_EQ(service.input_token_budget, 30000u) << endpoint.path;
    EXPECT_EQ(service.input_token_budget_retry, 15000u) << endpoint.path;
    const auto asked = model.requests_to(endpoint.route);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().path, endpoint.path);

    LlmService own_retry = service;
    own_retry.input_token_budget = kDefaultInputTokenBudget;
    own_retry.input_token_budget_retry = 7000;
    own_retry.input_token_budget_retry_is_half = false;
    follow_chat_model_context_length(own_retry, {});
    EXPECT_EQ(own_retry.input_token_budget, 30000u);
    EXPECT_EQ(own_retry.input_token_budget_retry, 7000u);
    EXPECT_EQ(model.requests_to(endpoint.route).size(), asked.size()) << "the answer is kept: " << endpoint.path;
  }
  EXPECT_EQ(model.requests_to(LlmRoute::openai_models).at(0).header("authorization"), "Bearer sk-own");
}

// A listing that runs out of time says nothing, and is not waited for again.
TEST(ModelContextLength, ALookupThatTimesOutIsNotAskedAgain) {
  test::TempHome home;
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.01");
  test::LlmDouble model;
  LlmService service;
  service.chat = RoleConfig{"slow-model", "k", model.base_url() + "/v1", true, LlmProvider::OpenAi};
  auto stalled = test::json_response(R"({"data":[{"id":"slow-model","context_length":9000}]})");
  stalled.stall_before_head = true;
  model.enqueue(LlmRoute::openai_models, stalled);
  follow_chat_model_context_length(service, {});
  EXPECT_EQ(service.input_token_budget, 64000u);
  follow_chat_model_context_length(service, {});
  EXPECT_EQ(model.requests_to(LlmRoute::openai_models).size(), 1u);
  model.release_stalls();
}

TEST(ModelContextLength, WhereNothingSaysOrABudgetIsSetTheBudgetStays) {
  test::LlmDouble model;
  LlmService service;
  service.chat = RoleConfig{"quiet-model", "k", model.base_url() + "/v1", true, LlmProvider::OpenAi};
  model.enqueue(LlmRoute::openai_models, test::json_response(R"({"data":[{"id":"quiet-model"}]})"));
  follow_chat_model_context_length(service, {});
  EXPECT_EQ(service.input_token_budget, 64000u);
  EXPECT_EQ(service.input_token_budget_retry, 32000u);

  LlmService failing = service;
  failing.chat.model = "failing-model";
  model.enqueue(LlmRoute::openai_models, test::error_response(503, "{}"));
  model.enqueue(LlmRoute::openai_models, test::json_response(R"({"data":[{"id":"failing-model","context_length":9000}]})"));
  follow_chat_model_context_length(failing, {});
  EXPECT_EQ(failing.input_token_budget, 64000u) << "a server error says nothing";
  follow_chat_model_context_length(failing, {});
  EXPECT_EQ(failing.input_token_budget, 9000u - 2250u - 321u) << "and is asked again";

  LlmService set = service;
  set.chat.model = "set-model";
  set.input_token_budget = 12000;
  set.input_token_budget_follows_model = false;
  const std::size_t before = model.requests().size();
  follow_chat_model_context_length(set, {});
  EXPECT_EQ(set.input_token_budget, 12000u);
  EXPECT_EQ(model.requests().size(), before) << "a set budget asks nothing";
}

}  // namespace
}  // namespace ostrel::llm
