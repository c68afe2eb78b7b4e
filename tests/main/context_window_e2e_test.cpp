// End-to-end: what the model is sent in the window its server has, through
// the real executable over the bridge, against a loopback server that counts
// its own prompts and refuses past its window (tests/support/windowed_server.hpp).
// The servers count a token for every nine bytes of the request unless a test
// says otherwise: under half the program's estimate, as a small model's chat
// template that renders no tool definitions counts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "support/bridge_chat.hpp"
#include "support/windowed_server.hpp"

namespace ostrel::test {
namespace {

using nlohmann::json;

// A 32k window, as llama.cpp and vLLM list it, of a server that reports no
// usage: the answer keeps a quarter of it, so on the estimate alone a short
// chat reaches the model whole (a three-turn chat keeps what the user said,
// twelve turns keep every answer) and each request fits the window with its
// answer. A long chat leaves its oldest turns out, and the context report the
// page shows says how many.
TEST(ChatOverTheBridge, AThirtyTwoThousandTokenWindowKeepsShortChatsAndSaysWhenTurnsAreLeftOut) {
  BridgeChat chat;
  chat.model.enqueue(LlmRoute::openai_models, json_response(R"({"data":[{"id":"gpt-test","context_length":32768}]})"));
  WindowedServer server(chat.model, {.window = 32768, .refusal = WindowedServer::Refusal::vllm, .reports_usage = false});

  std::vector<std::pair<std::string, std::string>> turns;
  const std::vector<std::pair<std::string, std::string>> chat_turns = {
      {"hello", "Hello! How can I help?"},
      {"my favourite colour is ochre", "Ochre is a warm earth colour."},
  };
  for (std::size_t i = 0; i < chat_turns.size(); ++i) {
    server.say(chat_turns[i].second);
    const std::string id = "r-short-" + std::to_string(i);
    ASSERT_TRUE(chat.start_conversation(id, "s-short", conversation_of(turns, chat_turns[i].first)).ok);
    EXPECT_EQ(chat.ending(id), chat_turns[i].second);
    turns.push_back(chat_turns[i]);
  }
  server.say("Your favourite colour is ochre.");
  ASSERT_TRUE(chat.start_conversation("r-short-2", "s-short", conversation_of(turns, "what is my favourite colour?")).ok);
  EXPECT_EQ(chat.ending("r-short-2"), "Your favourite colour is ochre.");
  const std::string third = server.seen().back().body;
  for (const auto& [asked, answered] : turns) {
    EXPECT_NE(third.find(asked), std::string::npos) << asked;
    EXPECT_NE(third.find(answered), std::string::npos) << answered;
  }
  ASSERT_TRUE(chat.idle());

  turns.clear();
  for (int i = 1; i <= 11; ++i)
    turns.emplace_back(fmt::format("Question {}?", i), fmt::format("Answer {}: {}", i, std::string(600, 'a')));
  ASSERT_TRUE(chat.start_conversation("r-twelve", "s-twelve", conversation_of(turns, "Question 12?")).ok);
  EXPECT_EQ(chat.ending("r-twelve"), "Answered.");
  const std::string twelfth = server.seen().back().body;
  for (const auto& [asked, answered] : turns) EXPECT_NE(twelfth.find(answered), std::string::npos) << asked;
  const auto usage = chat.wait_for("chat:context_usage", "r-twelve");
  ASSERT_TRUE(usage);
  EXPECT_EQ((*usage)["left_out_messages"], 0);
  EXPECT_EQ((*usage)["shortened_messages"], 0);
  ASSERT_TRUE(chat.idle());

  turns.clear();
  for (int i = 1; i <= 40; ++i)
    turns.emplace_back(fmt::format("Question {}: {}", i, std::string(600, 'q')),
                       fmt::format("Answer {}: {}", i, std::string(1500, 'a')));
  ASSERT_TRUE(chat.start_conversation("r-long", "s-long", conversation_of(turns, "What did you answer first?")).ok);
  EXPECT_EQ(chat.ending("r-long"), "Answered.");
  const std::string long_body = server.seen().back().body;
  EXPECT_EQ(long_body.find(turns.front().second), std::string::npos) << "the oldest turns give way";
  EXPECT_NE(long_body.find(turns.back().second), std::string::npos) << "the latest turn stays whole";
  EXPECT_NE(long_body.find("What did you answer first?"), std::string::npos);
  const auto left_out = chat.wait_for("chat:context_usage", "r-long");
  ASSERT_TRUE(left_out);
  EXPECT_GT((*left_out)["left_out_messages"].get<int>(), 0) << left_out->dump();

  for (const auto& seen : server.seen()) {
    EXPECT_FALSE(seen.refused) << "every request fits the window with its answer: " << seen.counted << " + "
                               << seen.max_tokens;
    EXPECT_EQ(seen.max_tokens, 8192u);
  }
}

// An 8k window, listed truthfully, of a server that checks prompt and answer
// together (vLLM): the program's estimate of the agent's instructions and
// tools alone is past the window, yet the first chat is sent; the server's
// refusal counts the prompt, the retry's answer fits beside it, and from
// then on requests like the ones the server accepted are sent and fit: a
// long chat (whose older turns give way: the instructions fill most of such
// a window) and a new chat.
TEST(ChatOverTheBridge, AnEightThousandTokenWindowIsMeasuredByTheServersOwnCount) {
  BridgeChat chat;
  chat.model.enqueue(LlmRoute::openai_models, json_response(R"({"data":[{"id":"gpt-test","max_model_len":8192}]})"));
  WindowedServer server(chat.model, {.window = 8192, .refusal = WindowedServer::Refusal::vllm});

  server.say("I am an agent.");
  ASSERT_TRUE(chat.start("r-hello", "s-hello", "Hello! Who are you?").ok);
  EXPECT_EQ(chat.ending("r-hello"), "I am an agent.");
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].refused) << "the answer's reserve did not fit beside the prompt";
  EXPECT_EQ(seen[0].max_tokens, 2048u);
  EXPECT_FALSE(seen[1].refused) << seen[1].counted << " + " << seen[1].max_tokens;
  EXPECT_LT(seen[1].max_tokens, 2048u);
  ASSERT_TRUE(chat.idle());

  std::vector<std::pair<std::string, std::string>> turns = {{"Hello! Who are you?", "I am an agent."}};
  for (int i = 1; i <= 10; ++i)
    turns.emplace_back(fmt::format("Question {}: {}", i, std::string(1000, 'q')),
                       fmt::format("Answer {}: {}", i, std::string(1000, 'a')));
  server.say("You asked ten questions.");
  ASSERT_TRUE(chat.start_conversation("r-long", "s-hello", conversation_of(turns, "What did I ask?")).ok);
  EXPECT_EQ(chat.ending("r-long"), "You asked ten questions.");
  const auto left_out = chat.wait_for("chat:context_usage", "r-long");
  ASSERT_TRUE(left_out);
  EXPECT_GT((*left_out)["left_out_messages"].get<int>() + (*left_out)["shortened_messages"].get<int>(), 0);
  ASSERT_TRUE(chat.idle());
  server.say("Hello again.");
  ASSERT_TRUE(chat.start("r-new", "s-new", "Hello! Who are you?").ok);
  EXPECT_EQ(chat.ending("r-new"), "Hello again.");
  seen = server.seen();
  ASSERT_EQ(seen.size(), 4u) << "each request after the server's count is sent once and accepted";
  for (std::size_t i = 2; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].refused) << i << ": " << seen[i].counted << " + " << seen[i].max_tokens;
    EXPECT_GT(seen[i].max_tokens, 0u);
  }
  EXPECT_NE(seen[2].body.find("What did I ask?"), std::string::npos);
}

// A server whose window the program learns from a refusal (llama.cpp at
// 8,192, listing nothing): the refusal's count measures the retry, which the
// server accepts, and one refusal does not end later chats: a new chat's
// greeting is sent and answered.
TEST(ChatOverTheBridge, OneRefusalForALongChatEndsNoLaterChat) {
  BridgeChat chat;
  WindowedServer server(chat.model, {.window = 8192});
  std::vector<std::pair<std::string, std::string>> turns;
  for (int i = 1; i <= 8; ++i)
    turns.emplace_back(fmt::format("Question {}: {}", i, std::string(1500, 'q')),
                       fmt::format("Answer {}: {}", i, std::string(1500, 'a')));
  ASSERT_TRUE(chat.start_conversation("r-long", "s-long", conversation_of(turns, "And the last one?")).ok);
  EXPECT_EQ(chat.ending("r-long"), "Answered.");
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].refused) << seen[0].counted;
  EXPECT_FALSE(seen[1].refused) << seen[1].counted;
  EXPECT_NE(seen[1].body.find("And the last one?"), std::string::npos);
  ASSERT_TRUE(chat.idle());

  server.say("Hello! I am an agent.");
  ASSERT_TRUE(chat.start("r-new", "s-new", "Hello! Who are you?").ok);
  EXPECT_EQ(chat.ending("r-new"), "Hello! I am an agent.");
  seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[2].refused);
}


}  // namespace
}  // namespace ostrel::test
