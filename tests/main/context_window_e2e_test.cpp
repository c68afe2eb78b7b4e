// End-to-end: what the model is sent in the window its server has, through
// the real executable over the bridge, against a loopback server that counts
// its own prompts and refuses past its window (tests/support/windowed_server.hpp).
// The servers count a token for every nine bytes of the request's texts unless
// a test says otherwise: under half the program's estimate, as a small model's
// chat template that renders no tool definitions counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "support/bridge_chat.hpp"
#include "support/windowed_server.hpp"

namespace ostrel::test {
namespace {

using nlohmann::json;

// The words of a refusal for the window, whose figures are the server's own
// counts: the instructions' (its count of them alone) and, where the message
// is named, the room they leave it and the message's (the refused prompt's
// count less theirs).
std::string instructions_past_window(std::uint64_t window, std::uint64_t fixed) {
  return fmt::format("error: MODEL_PROVIDER_ERROR: The model's context window is {} tokens, and at most {} of them "
                     "hold a prompt beside the answer, but the agent's instructions and tool definitions alone take "
                     "{} tokens as the server counts them, so no message fits beside them. Use a model with a longer "
                     "context window, or start the model server with a larger context size if the model allows it.",
                     window, window - 256, fixed);
}

std::string message_past_window(std::size_t chars, std::uint64_t window, std::uint64_t fixed,
                                std::uint64_t refused) {
  return fmt::format("error: MODEL_PROVIDER_ERROR: Your message ({} characters) does not fit in the model's context "
                     "window of {} tokens: at most {} of them hold a prompt beside the answer, the agent's "
                     "instructions and tool definitions take {} of them as the server counts them, which leaves {} "
                     "for the message, and the server counts {} in the message with the notes the agent sends "
                     "beside it. Shorten the message or send it in parts, or use a model with a longer context "
                     "window, or start the model server with a larger context size if the model allows it.",
                     chars, window, window - 256, fixed, window - 256 - fixed, refused - fixed);
}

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

// llama-cpp-python's server at 8,192 tokens, as it answers: its template
// renders no tool definitions and it counts about four bytes of the
// messages' texts a token (3.9 here), so the agent's instructions take most of the
// window; it lists no window and reports no usage. The first answer runs
// into the room its prompt leaves and is marked cut. The second turn, past
// the window, is refused inside its stream and, in words, in its replay; the
// retry fitted to the window those words state leaves the earlier turn out
// and is answered. Every later turn is sent once, its prompt and its
// answer's limit within the window, and answered.
TEST(ChatOverTheBridge, ALlamaCppPythonServerAtEightThousandTokensAnswersEveryTurn) {
  BridgeChat chat;
  WindowedServer server(chat.model, {.window = 8192,
                                     .refusal = WindowedServer::Refusal::llama_cpp_python,
                                     .bytes_per_token = 3.9,
                                     .counts_tool_definitions = false});
  std::vector<std::pair<std::string, std::string>> turns;
  for (int turn = 1; turn <= 4; ++turn) {
    SCOPED_TRACE(turn);
    const std::string question = fmt::format("Tell me a long story about dragon {}.", turn);
    const std::string opening = fmt::format("Story {}: ", turn);
    server.say(opening + std::string(4000, 's'));
    const std::size_t before = server.seen().size();
    const std::string id = fmt::format("r-{}", turn);
    ASSERT_TRUE(chat.start_conversation(id, "s-dragons", conversation_of(turns, question)).ok);
    std::optional<infra::OrderedJson> done;
    for (int wait = 0; wait < 300 && !done; ++wait) {
      done = chat.wait_for("chat:done", id, std::chrono::milliseconds(100));
      if (auto error = chat.wait_for("chat:error", id, std::chrono::milliseconds(10))) FAIL() << error->dump();
    }
    ASSERT_TRUE(done);
    const std::string answer = (*done)["content"].get<std::string>();
    EXPECT_TRUE(answer.starts_with(opening)) << answer.substr(0, 80);
    EXPECT_EQ(done->value("cut_off", ""), "output_limit") << "4,000 characters do not fit the answer's room";
    ASSERT_TRUE(chat.idle());
    const auto seen = server.seen();
    ASSERT_GT(seen.size(), before);
    const WindowedServer::Seen& answered = seen.back();
    EXPECT_FALSE(answered.refused);
    EXPECT_NE(answered.body.find(question), std::string::npos);
    if (turn == 2) {
      ASSERT_EQ(seen.size() - before, 3u) << "the stream, its replay, the retry";
      EXPECT_TRUE(seen[before].refused && seen[before].streamed);
      EXPECT_TRUE(seen[before + 1].refused && !seen[before + 1].streamed);
    } else {
      EXPECT_EQ(seen.size() - before, 1u) << "sent once";
    }
    if (turn > 1) {
      EXPECT_LE(answered.counted + answered.max_tokens, answered.window)
          << answered.counted << " + " << answered.max_tokens << ": the window is known";
      EXPECT_EQ(answered.body.find(turns.back().second), std::string::npos) << "the answer before gives way";
    }
    turns.emplace_back(question, answer);
  }
}

// Exchanges of 3,000 characters (thirty are past a 16k window beside the
// answer's default limit, by nine bytes a token), then the question.
json long_chat(const std::string& question, int exchanges = 30) {
  std::vector<std::pair<std::string, std::string>> turns;
  for (int i = 1; i <= exchanges; ++i)
    turns.emplace_back(fmt::format("Question {}: {}", i, std::string(1500, 'q')),
                       fmt::format("Answer {}: {}", i, std::string(1500, 'a')));
  return conversation_of(turns, question);
}

// A server whose window the program learns from a refusal, listing nothing
// (llama.cpp at 8,192; OpenAI's wording at 16,384, prompt and answer's limit
// together, counting six or nine bytes a token, so that what the retry leaves
// out counts well under its estimate): the refusal's count measures the
// retry, which the server accepts, and one refusal does not end later chats:
// a new chat's greeting is sent and answered.
TEST(ChatOverTheBridge, OneRefusalForALongChatEndsNoLaterChat) {
  const std::vector<WindowedServer::Options> servers = {
      {.window = 8192},
      {.window = 16384, .refusal = WindowedServer::Refusal::openai, .bytes_per_token = 6.0},
      {.window = 16384, .refusal = WindowedServer::Refusal::openai},
  };
  for (const WindowedServer::Options& options : servers) {
    SCOPED_TRACE(testing::Message() << options.window << " at " << options.bytes_per_token << " bytes a token");
    BridgeChat chat;
    WindowedServer server(chat.model, options);
    // The llama.cpp server checks the prompt alone: a shorter chat is past its window.
    const json conversation = long_chat("And the last one?", options.window == 8192 ? 8 : 30);
    ASSERT_TRUE(chat.start_conversation("r-long", "s-long", conversation).ok);
    EXPECT_EQ(chat.ending("r-long"), "Answered.");
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].refused) << seen[0].counted;
    EXPECT_FALSE(seen[1].refused) << seen[1].counted << " + " << seen[1].max_tokens;
    EXPECT_NE(seen[1].body.find("And the last one?"), std::string::npos);
    ASSERT_TRUE(chat.idle());

    server.say("Hello! I am an agent.");
    ASSERT_TRUE(chat.start("r-new", "s-new", "Hello! Who are you?").ok);
    EXPECT_EQ(chat.ending("r-new"), "Hello! I am an agent.");
    seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[2].refused);
  }
}

// Dense JSON, as a data file or code reads: about three bytes a token for a
// tokenizer, three quarters of the program's estimate.
std::string dense_json_of(int part, std::size_t bytes) {
  std::string text;
  for (int row = 0; text.size() < bytes; ++row)
    text += fmt::format(R"({{"part":{},"row":{},"name":"item-{}-{}","price":{}.{},"tags":["a{}","b{}"]}})"
                        "\n",
                        part, row, part, row, row * 7 % 100, row % 10, row % 13, row % 17);
  text.resize(bytes);
  return text;
}

// A server in `wire`'s format that lists its window and counts three bytes a
// token, as dense JSON counts, refusing as its format does.
WindowedServer::Options listing_server(llm::LlmProvider wire, std::uint64_t window) {
  return {.window = window,
          .refusal = WindowedServer::Refusal::openai,
          .bytes_per_token = 3.0,
          .wire = wire,
          .lists_window = true};
}

// The data folder of a session, made.
std::filesystem::path data_folder(const BridgeChat& chat, const std::string& session) {
  const std::filesystem::path data = chat.app->home() / "Documents" / "Ostrel" / "sessions" / session / "data";
  std::filesystem::create_directories(data);
  return data;
}

// A `files cat` of a file in the session's data folder.
ScriptedCall read_of(std::string id, const std::string& name) {
  return {.id = std::move(id), .name = "files", .input = {{"action", "cat"}, {"path_ref", "@session/data/" + name}}};
}

// Writes `parts` files of 8.5 KB of dense JSON ("part-01.json" on) in a data
// folder and has the server call `files cat` for them, `per_step` at a time.
void script_reads(WindowedServer& server, const std::filesystem::path& data, int parts, int per_step) {
  for (int first = 1; first <= parts; first += per_step) {
    std::vector<ScriptedCall> reads;
    for (int part = first; part < first + per_step && part <= parts; ++part) {
      const std::string name = fmt::format("part-{:02}.json", part);
      std::ofstream(data / name) << dense_json_of(part, 8704);
      reads.push_back(read_of(fmt::format("call_{}", part), name));
    }
    server.calls(std::move(reads));
  }
}

// A turn that reads sixteen files of 8.5 KB each, one `files cat` a step, on a
// server with a 32k window that counts three (or three and a half) bytes a
// token, reports its counts and refuses as OpenAI does, prompt and answer's
// limit together: the turn completes; each request the server accepts keeps a
// real answer's room beside its prompt, the turn's older results giving way
// instead (and the context report says so). Where the server lists no window,
// the program learns it from a refusal, and the retry fits the window the
// refusal names, by the server's count.
TEST(ChatOverTheBridge, ALongToolTurnFitsTheWindowAsTheServerCountsIt) {
  struct Case {
    double bytes_per_token;
    bool listed;
  };
  for (const Case& c : {Case{3.0, true}, Case{3.5, true}, Case{3.0, false}}) {
    SCOPED_TRACE(testing::Message() << c.bytes_per_token << (c.listed ? " listed" : " learned"));
    BridgeChat chat;
    chat.model.enqueue(LlmRoute::openai_models,
                       json_response(c.listed ? R"({"data":[{"id":"gpt-test","context_length":32768}]})"
                                              : R"({"data":[{"id":"gpt-test"}]})"));
    WindowedServer server(chat.model, {.window = 32768,
                                       .refusal = WindowedServer::Refusal::openai,
                                       .bytes_per_token = c.bytes_per_token});
    const std::filesystem::path data = data_folder(chat, "s-files");
    constexpr int parts = 16;
    script_reads(server, data, parts, 1);
    server.say("All sixteen parts read.");
    ASSERT_TRUE(chat.start("r-files", "s-files", "Read the sixteen parts in data/ one by one, then sum up.").ok);
    EXPECT_EQ(chat.ending("r-files"), "All sixteen parts read.");

    const auto seen = server.seen();
    ASSERT_GE(seen.size(), static_cast<std::size_t>(parts + 1));
    std::size_t refusals = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      if (seen[i].refused) {
        ++refusals;
        ASSERT_LT(i + 1, seen.size());
        EXPECT_FALSE(seen[i + 1].refused) << "the retry fits the window the refusal named: " << seen[i + 1].counted
                                          << " + " << seen[i + 1].max_tokens;
        continue;
      }
      EXPECT_GE(seen[i].max_tokens, 4096u) << "a real answer's room beside " << seen[i].counted << " tokens";
    }
    EXPECT_EQ(refusals, c.listed ? 0u : 1u) << "a window learned once holds for the turn";
    EXPECT_NE(seen.back().body.find("part-16.json"), std::string::npos) << "the newest result is sent";
    int left_out = 0;
    while (auto usage = chat.wait_for("chat:context_usage", "r-files", std::chrono::milliseconds(200)))
      left_out = std::max(left_out, (*usage)["left_out_messages"].get<int>());
    EXPECT_GT(left_out, 0) << "older results gave way";
  }
}
// A window learned from a refusal is a guess about a server that can change:
// a server at 4,096 refuses the agent's instructions alone, in llama.cpp's
// words and in OpenAI's, and the turn says so with the server's count of
// them (asked once, by a one-token request of them alone); the next turn of
// the same chat asks the server again (it refuses again, and the message
// says so again); started with a larger window, it answers a new chat and
// the same chat. A learned window that holds the instructions refuses no
// long paste before the server, grown since, is asked.
TEST(ChatOverTheBridge, AWindowLearnedFromARefusalIsAskedAgain) {
  for (const auto refuses : {WindowedServer::Refusal::llama_cpp, WindowedServer::Refusal::openai}) {
    SCOPED_TRACE(static_cast<int>(refuses));
    BridgeChat chat;
    WindowedServer server(chat.model, {.window = 4096, .refusal = refuses});
    ASSERT_TRUE(chat.start("r-first", "s-a", "Hello!").ok);
    std::string ended = chat.ending("r-first");
    ASSERT_EQ(server.seen().size(), 2u);
    ASSERT_TRUE(server.seen()[1].one_token());
    const std::string refusal = instructions_past_window(4096, server.seen()[1].counted);
    EXPECT_EQ(ended, refusal);
    ASSERT_TRUE(chat.idle());
    ASSERT_TRUE(chat.start("r-again", "s-a", "Hello again!").ok);
    ended = chat.ending("r-again");
    EXPECT_EQ(ended, refusal);
    EXPECT_EQ(server.seen().size(), 3u) << "the server is asked again, the instructions' count is not";
    ASSERT_TRUE(chat.idle());

    server.resize(32768);
    server.say("Hello from the larger window.");
    ASSERT_TRUE(chat.start("r-new", "s-b", "Hello!").ok);
    EXPECT_EQ(chat.ending("r-new"), "Hello from the larger window.");
    ASSERT_TRUE(chat.idle());
    server.say("Hello again.");
    ASSERT_TRUE(chat.start_conversation("r-same", "s-a", conversation_of({{"Hello!", "?"}}, "Hello again!")).ok);
    EXPECT_EQ(chat.ending("r-same"), "Hello again.");
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_FALSE(seen[3].refused);
    EXPECT_FALSE(seen[4].refused);
  }

  BridgeChat chat;
  WindowedServer server(chat.model, {.window = 16384, .refusal = WindowedServer::Refusal::openai});
  ASSERT_TRUE(chat.start_conversation("r-long", "s-long", long_chat("And the last one?")).ok);
  EXPECT_EQ(chat.ending("r-long"), "Answered.");
  ASSERT_EQ(server.seen().size(), 2u);
  EXPECT_TRUE(server.seen()[0].refused) << "the window is learned at 16384";
  ASSERT_TRUE(chat.idle());
  server.resize(32768);
  const std::string paste = "Sum this up: " + std::string(100000, 'p');
  ASSERT_TRUE(chat.start("r-paste", "s-paste", paste).ok);
  EXPECT_EQ(chat.ending("r-paste"), "Answered.");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[2].body.find(paste), std::string::npos);
}

// Saving the endpoint, or fetching its models, forgets what was learned of
// its window: the next chat is sent whole, with the answer's full limit,
// where before it was fitted to the window a refusal had stated.
TEST(ChatOverTheBridge, SavingTheEndpointOrFetchingItsModelsForgetsALearnedWindow) {
  const std::string base_url_suffix = "/v1";
  for (const std::string action : {"save_custom_llm_endpoint", "fetch_custom_llm_models"}) {
    SCOPED_TRACE(action);
    BridgeChat chat;
    const std::string base_url = chat.model.base_url() + base_url_suffix;
    const infra::OrderedJson endpoint{
        {"base_url", base_url}, {"chat_model", "own-chat"}, {"multimodal_model", "own-chat"}, {"embedding_model", "own-embed"}};
    const infra::OrderedJson save{{"endpoint", endpoint}, {"customLlmApikey", nullptr}};
    ASSERT_TRUE(chat.client->call("save_custom_llm_endpoint", save).ok);
    WindowedServer server(chat.model, {.window = 16384, .refusal = WindowedServer::Refusal::openai});
    ASSERT_TRUE(chat.start_conversation("r-learn", "s-learn", long_chat("And the last one?")).ok);
    EXPECT_EQ(chat.ending("r-learn"), "Answered.");
    ASSERT_TRUE(chat.idle());
    server.resize(32768);

    ASSERT_TRUE(chat.start_conversation("r-fitted", "s-fitted", long_chat("Once more?")).ok);
    EXPECT_EQ(chat.ending("r-fitted"), "Answered.");
    ASSERT_TRUE(chat.idle());
    ASSERT_EQ(server.seen().size(), 3u);
    EXPECT_LE(server.seen()[2].max_tokens, 4096u) << "fitted to the learned window";
    const std::string first_answer = "Answer 1: " + std::string(1500, 'a');
    EXPECT_EQ(server.seen()[2].body.find(first_answer), std::string::npos);

    chat.model.enqueue(LlmRoute::openai_models, json_response(R"({"data":[{"id":"own-chat"}]})"));
    const BridgeAnswer done = action == "save_custom_llm_endpoint"
                                  ? chat.client->call(action, save)
                                  : chat.client->call(action, {{"baseUrl", base_url + "/"}, {"apiKey", ""}});
    ASSERT_TRUE(done.ok) << done.error;
    ASSERT_TRUE(chat.start_conversation("r-whole", "s-whole", long_chat("And now?")).ok);
    EXPECT_EQ(chat.ending("r-whole"), "Answered.");
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[3].refused);
    EXPECT_EQ(seen[3].max_tokens, 16000u) << "the learned window is forgotten";
    EXPECT_NE(seen[3].body.find(first_answer), std::string::npos);
  }
}

// The instructions' count is kept for the endpoint and model: a second chat
// refused for them asks it again only where the instructions changed; the
// endpoint saved with another model asks it again, and so does fetching its
// models (its server may have changed).
TEST(ChatOverTheBridge, TheInstructionsAreCountedOnceForEachEndpointAndModel) {
  BridgeChat chat;
  const std::string base_url = chat.model.base_url() + "/v1";
  auto save = [&](const std::string& model) {
    const infra::OrderedJson endpoint{
        {"base_url", base_url}, {"chat_model", model}, {"multimodal_model", model}, {"embedding_model", "own-embed"}};
    return infra::OrderedJson{{"endpoint", endpoint}, {"customLlmApikey", nullptr}};
  };
  ASSERT_TRUE(chat.client->call("save_custom_llm_endpoint", save("own-chat")).ok);
  WindowedServer server(chat.model, {.window = 4096});
  std::optional<json> counted;
  // A chat refused for the instructions; true where its turn asked for their count.
  auto asks = [&](const std::string& id) {
    const std::size_t before = server.seen().size();
    EXPECT_TRUE(chat.start(id, "s-" + id, "Hello!").ok);
    const std::string ended = chat.ending(id);
    EXPECT_TRUE(chat.idle());
    const auto seen = server.seen();
    const auto asked = std::find_if(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(),
                                    [](const WindowedServer::Seen& s) { return s.one_token(); });
    if (asked == seen.end()) return false;
    EXPECT_EQ(ended, instructions_past_window(4096, asked->counted));
    counted = json::parse(asked->body);
    return true;
  };
  EXPECT_TRUE(asks("r-1"));
  const json first = *counted;
  EXPECT_EQ(first["model"], "own-chat");
  if (asks("r-2")) EXPECT_NE(counted->dump(), first.dump()) << "asked again only for other instructions";

  ASSERT_TRUE(chat.client->call("save_custom_llm_endpoint", save("other-chat")).ok);
  EXPECT_TRUE(asks("r-3")) << "another model";
  EXPECT_EQ((*counted)["model"], "other-chat");

  chat.model.enqueue(LlmRoute::openai_models, json_response(R"({"data":[{"id":"other-chat"}]})"));
  ASSERT_TRUE(chat.client->call("fetch_custom_llm_models", {{"baseUrl", base_url}, {"apiKey", ""}}).ok);
  EXPECT_TRUE(asks("r-4")) << "the endpoint fetched again";
}

// The three wire formats, each against a server speaking it.
const std::vector<llm::LlmProvider> kWires = {llm::LlmProvider::OpenAi, llm::LlmProvider::Anthropic,
                                              llm::LlmProvider::Gemini};

// The tool results a request carries, in order, as the texts each format sends them in.
std::vector<json> tool_results_in(const std::string& body_text) {
  const json body = json::parse(body_text);
  std::vector<json> results;
  auto add = [&](const json& text) { results.push_back(json::parse(text.get<std::string>(), nullptr, false)); };
  for (const json& message : body.value("messages", json::array())) {
    if (message.value("role", "") == "tool") add(message["content"]);
    if (message.contains("content") && message["content"].is_array())
      for (const json& block : message["content"])
        if (block.value("type", "") == "tool_result") add(block["content"]);
  }
  for (const json& content : body.value("contents", json::array()))
    for (const json& part : content.value("parts", json::array()))
      if (part.contains("functionResponse")) add(part["functionResponse"]["response"]["content"]);
  return results;
}

// How many tool steps (a call message and its results) a request carries.
std::size_t tool_pairs_in(const std::string& body_text) {
  const json body = json::parse(body_text);
  auto has = [](const json& blocks, auto&& test) {
    return blocks.is_array() && std::ranges::any_of(blocks, test);
  };
  std::size_t pairs = 0;
  for (const json& message : body.value("messages", json::array()))
    if (message.contains("tool_calls") ||
        has(message.value("content", json()), [](const json& b) { return b.value("type", "") == "tool_use"; }))
      ++pairs;
  for (const json& content : body.value("contents", json::array()))
    if (has(content.value("parts", json()), [](const json& part) { return part.contains("functionCall"); })) ++pairs;
  return pairs;
}

// The transcript note a request carries: what the model is told of what it is sent.
json transcript_note_in(const std::string& body_text) {
  json note;
  std::function<void(const json&)> find = [&](const json& value) {
    if (value.is_string() && value.get_ref<const std::string&>().find("\"transcript_v1\"") != std::string::npos) {
      const json parsed = json::parse(value.get<std::string>(), nullptr, false);
      if (parsed.is_object() && parsed.value("schema_version", "") == "transcript_v1") note = parsed;
    } else if (value.is_structured()) {
      for (const json& member : value) find(member);
    }
  };
  find(json::parse(body_text));
  return note;
}

// The name of the last whole row of a part as dense_json_of writes it.
std::string last_row_name(const std::string& text) {
  const std::size_t end = text.rfind('\n');
  const std::size_t start = text.rfind('\n', end - 1) + 1;
  return json::parse(text.substr(start, end - start))["name"];
}

// One step of eight parallel `files cat` calls of 22 KB whose results
// together outgrow a 64k window (each alone is within what a tool shows
// inline, so that reading it back shows it whole): on every wire format the
// request is sent cut to fit, prompt and answer within the window by the
// server's own count; each result keeps its head and the handle that reads
// the rest, and the model reads each one back through it, whole.
TEST(ChatOverTheBridge, AStepsParallelResultsAreCutToFitTheWindowAndReadBackThroughTheirHandles) {
  for (const llm::LlmProvider wire : kWires) {
    SCOPED_TRACE(llm::provider_text(wire));
    BridgeChat chat(chat_env_of(wire));
    WindowedServer server(chat.model, listing_server(wire, 65536));
    const std::filesystem::path data = data_folder(chat, "s-eight");
    constexpr int parts = 8;
    std::vector<ScriptedCall> reads;
    std::vector<std::string> texts;
    for (int part = 1; part <= parts; ++part) {
      const std::string name = fmt::format("part-{}.json", part);
      texts.push_back(dense_json_of(part, 22 * 1024));
      std::ofstream(data / name) << texts.back();
      reads.push_back(read_of(fmt::format("call_{}", part), name));
    }
    server.calls(reads);
    // Where each result is stored: Gemini's calls carry no id, and the program names them.
    auto stored = [&](int part) {
      return wire == llm::LlmProvider::Gemini ? fmt::format("tr_r-eight_1_pending_tool_1_{}", part)
                                              : fmt::format("tr_r-eight_1_call_{}", part);
    };
    for (int part = 1; part <= parts; ++part)
      server.call(fmt::format("back_{}", part), "tool_result_read",
                  {{"artifact_ref", stored(part)},
                   {"source", "wire_result"},
                   {"json_pointer", "/content"}});
    server.say("All eight parts read.");
    ASSERT_TRUE(chat.start("r-eight", "s-eight", "Read the eight parts in data/ at once, then sum them up.").ok);
    EXPECT_EQ(chat.ending("r-eight"), "All eight parts read.");

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(parts + 2));
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_FALSE(seen[i].refused || seen[i].over_window())
          << i << ": " << seen[i].counted << " + " << seen[i].max_tokens << " in " << seen[i].window;
    const std::vector<json> cut = tool_results_in(seen[1].body);
    ASSERT_EQ(cut.size(), static_cast<std::size_t>(parts));
    for (int part = 1; part <= parts; ++part) {
      SCOPED_TRACE(part);
      const json& result = cut[part - 1];
      const std::string& text = texts[part - 1];
      EXPECT_EQ(result.value("raw_truncated", false), true);
      EXPECT_EQ(result["exact_read_plan"]["artifact_ref"], stored(part));
      EXPECT_NE(result.value("rehydration_hint", "").find("tool_result_read"), std::string::npos);
      // The head: the stored value begins with the file's first rows, and stops before its end.
      const std::string head = result.value("raw_excerpt", "");
      EXPECT_TRUE(head.starts_with(json{{"content", text}}.dump().substr(0, 200))) << head.substr(0, 200);
      EXPECT_EQ(head.find(last_row_name(text)), std::string::npos);
      // Read back through its handle, the part arrives whole.
      const std::vector<json> read = tool_results_in(seen[1 + part].body);
      ASSERT_FALSE(read.empty());
      EXPECT_NE(read.back().dump().find(last_row_name(text)), std::string::npos) ;
    }
  }
}

// Forty reads at four a step on a 32k window (three bytes a token): on every
// wire format the turn completes; no request passes the window with its
// answer's limit by the server's count, and every step keeps a real
// answer's room (4,096 tokens), the older results giving way; the transcript
// note tells the model how many of the turn's tool steps the request carries
// and how many were left out.
TEST(ChatOverTheBridge, FortyReadsAtFourAStepKeepTheAnswersRoomAndTellTheModelWhatWasLeftOut) {
  for (const llm::LlmProvider wire : kWires) {
    SCOPED_TRACE(llm::provider_text(wire));
    BridgeChat chat(chat_env_of(wire));
    WindowedServer server(chat.model, listing_server(wire, 32768));
    const std::filesystem::path data = data_folder(chat, "s-forty");
    constexpr int steps = 10;
    script_reads(server, data, 4 * steps, 4);
    server.say("All forty parts read.");
    ASSERT_TRUE(chat.start("r-forty", "s-forty", "Read the forty parts in data/, four at a time, then sum up.").ok);
    EXPECT_EQ(chat.ending("r-forty"), "All forty parts read.");

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(steps + 1));
    std::size_t left_out = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(seen[i].refused || seen[i].over_window()) << seen[i].counted << " + " << seen[i].max_tokens;
      EXPECT_GE(seen[i].max_tokens, 4096u) << "a real answer's room beside " << seen[i].counted << " tokens";
      const json note = transcript_note_in(seen[i].body);
      ASSERT_TRUE(note.is_object());
      const std::size_t pairs = tool_pairs_in(seen[i].body);
      EXPECT_EQ(note["retained_tool_pair_count"], pairs);
      EXPECT_EQ(note["lost_tool_pair_count"], i - pairs) << "each earlier step is one pair, sent or left out";
      left_out = std::max(left_out, i - pairs);
    }
    EXPECT_GT(left_out, 0u) << "older results gave way";
    EXPECT_NE(seen.back().body.find("part-40.json"), std::string::npos) << "the newest results are sent";
  }
}

// A server that lists a window of 4,096 refuses the agent's instructions on
// every wire format; the user restarts it with 32,768, as the message
// advises, and the next chat is answered without saving the endpoint again:
// the listing is asked again after the refusal, and the chat is fitted to
// the window it lists now.
TEST(ChatOverTheBridge, AListedWindowIsAskedAgainAfterARefusalForIt) {
  for (const llm::LlmProvider wire : kWires) {
    SCOPED_TRACE(llm::provider_text(wire));
    BridgeChat chat(chat_env_of(wire));
    WindowedServer server(chat.model, {.window = 4096,
                                       .refusal = WindowedServer::Refusal::openai,
                                       .wire = wire,
                                       .lists_window = true});
    const LlmRoute listing = wire == llm::LlmProvider::OpenAi ? LlmRoute::openai_models : LlmRoute::model_record;
    ASSERT_TRUE(chat.start("r-small", "s-small", "Hello!").ok);
    EXPECT_TRUE(chat.ending("r-small").starts_with("error: ")) << chat.ending("r-small");
    ASSERT_TRUE(chat.idle());
    EXPECT_EQ(chat.model.requests_to(listing).size(), 1u);

    server.resize(32768);
    server.say("Hello from the larger window.");
    ASSERT_TRUE(chat.start("r-large", "s-large", "Hello!").ok);
    EXPECT_EQ(chat.ending("r-large"), "Hello from the larger window.");
    EXPECT_EQ(chat.model.requests_to(listing).size(), 2u) << "asked again before the chat was fitted";
    const auto seen = server.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back().refused);
    EXPECT_EQ(seen.back().max_tokens, 8192u) << "fitted to the window listed now";
  }
}

// A chat of fifteen turns at a 32k listing, whose instructions and tools
// take most of it: short questions, answers of 1,500 characters. On every
// wire format each turn's newest exchanges reach the model whole and no
// question is cut; what gives way is the oldest answers.
TEST(ChatOverTheBridge, TheNewestTurnsOfALongChatReachTheModelWhole) {
  for (const llm::LlmProvider wire : kWires) {
    SCOPED_TRACE(llm::provider_text(wire));
    BridgeChat chat(chat_env_of(wire));
    WindowedServer server(chat.model, listing_server(wire, 32768));
    std::vector<std::pair<std::string, std::string>> turns;
    for (int turn = 1; turn <= 15; ++turn) {
      SCOPED_TRACE(turn);
      const std::string question = fmt::format("Tell me about wind {:02} and its fact, please?", turn);
      const std::string answer = fmt::format("Fact {} is amber-w{}. ", turn, turn) + std::string(1500, 'a');
      server.say(answer);
      const std::string id = fmt::format("r-{}", turn);
      ASSERT_TRUE(chat.start_conversation(id, "s-long", conversation_of(turns, question)).ok);
      ASSERT_EQ(chat.ending(id), answer);
      ASSERT_TRUE(chat.idle());
      const WindowedServer::Seen seen = server.seen().back();
      EXPECT_FALSE(seen.refused || seen.over_window()) << seen.counted << " + " << seen.max_tokens;
      for (const auto& [asked, answered] : turns) EXPECT_NE(seen.body.find(asked), std::string::npos) << asked;
      for (std::size_t back = 1; back <= std::min<std::size_t>(turns.size(), 3); ++back)
        EXPECT_NE(seen.body.find(turns[turns.size() - back].second), std::string::npos) << back << " turns back";
      if (turn == 15) {
        EXPECT_EQ(seen.body.find(turns.front().second), std::string::npos) << "the oldest answer gives way";
        EXPECT_NE(seen.body.find("Fact 1 is amber-w1."), std::string::npos) << "cut to its head";
      }
      turns.emplace_back(question, answer);
    }
  }
}

// A tool result that cannot fit even cut to its head: a server that lists no
// window and reports no usage (llama.cpp's), started with a window just past
// the agent's instructions, refuses the request that carries a large read;
// the retry fitted to the window it states is not sent, and the turn ends
// naming the result, not the instructions, as what did not fit.
TEST(ChatOverTheBridge, AResultThatCannotFitIsNamedAsWhatDidNotFit) {
  BridgeChat chat;
  WindowedServer server(chat.model, {.window = 1'000'000, .reports_usage = false});
  const std::string question = "Read data/big.json and tell me what it holds.";
  server.say("A greeting.");
  ASSERT_TRUE(chat.start("r-measure", "s-measure", question).ok);
  EXPECT_EQ(chat.ending("r-measure"), "A greeting.");
  ASSERT_TRUE(chat.idle());
  server.resize(server.seen().back().counted + 256 + 30);

  std::ofstream(data_folder(chat, "s-big") / "big.json") << dense_json_of(1, 60 * 1024);
  server.calls({read_of("call_big", "big.json")});
  ASSERT_TRUE(chat.start("r-big", "s-big", question).ok);
  const std::string ended = chat.ending("r-big");
  EXPECT_TRUE(ended.starts_with("error: MODEL_PROVIDER_ERROR: The model's context window is ")) << ended;
  EXPECT_NE(ended.find("the result of the `files` call"), std::string::npos) << ended;
  EXPECT_EQ(ended.find("alone"), std::string::npos) << ended;
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 4u) << "the retry that cannot fit is not sent; the instructions are counted alone";
  EXPECT_TRUE(seen[2].refused);
  ASSERT_TRUE(seen[3].one_token());
  EXPECT_NE(ended.find(fmt::format("the agent's instructions and tool definitions take {} as the server counts them",
                                   seen[3].counted)),
            std::string::npos)
      << ended;
}

// A log of `bytes` bytes, as a server writes one: a tokenizer counts it at
// under two bytes a token.
std::string log_of(int part, std::size_t bytes) {
  std::string text;
  for (int row = 0; text.size() < bytes; ++row)
    text += fmt::format("2025-03-{:02} 12:{:02}:{:02} INFO worker-{} request id={} path=/api/items/{} status=200 "
                        "took={}ms\n",
                        part, row % 60, row * 7 % 60, row % 5, 1000 + row, row * 13, row % 97);
  text.resize(bytes);
  return text;
}

// A server with a window of 32,768 that counts as a real tokenizer does:
// prose at four bytes a token, a log read at 1.8.
WindowedServer::Options tokenizing_server(llm::LlmProvider wire, bool listed,
                                          WindowedServer::Refusal refusal = WindowedServer::Refusal::llama_cpp) {
  return {.window = 32768,
          .refusal = refusal,
          .bytes_per_token = 4.0,
          .tool_output_bytes_per_token = 1.8,
          .wire = wire,
          .lists_window = listed};
}

// One step of eight parallel `files cat` reads of 30 KB logs, sent whole at
// first (each result as a tool shows it, about 25,400 characters) where the
// window is not known: on every wire format, at a window of 32,768 that the
// server lists or states in its refusal, the turn completes. A refusal's
// count, beside the first step's, tells the instructions' count from the
// logs' (2.2 tokens for each estimated one), and the retry is fitted by it:
// each result keeps far more than its head, prompt and answer within the
// window, and the answer keeps the room the window leaves beside the prompt
// (no less than a real answer's), not a limit cut for how far the retry is
// from the refused prompt. llama-cpp-python's server (its refusal only in
// the replay of an empty stream, no usage in its streams, no tool
// definitions rendered) gives one count: the retry is fitted to it
// conservatively, its answer still keeping that room, and sent. Where its
// first step's stream came back empty, the replay's answer reports its
// count: that count is the first, and the refusal's the second.
TEST(ChatOverTheBridge, AStepOfEightParallelLogReadsCompletesAtAThirtyTwoThousandWindow) {
  struct Case {
    WindowedServer::Options server;
    bool counts_twice;
    bool first_stream_empty = false;
  };
  std::vector<Case> cases;
  for (const llm::LlmProvider wire : kWires)
    for (const bool listed : {true, false}) cases.push_back({tokenizing_server(wire, listed), true});
  WindowedServer::Options python =
      tokenizing_server(llm::LlmProvider::OpenAi, false, WindowedServer::Refusal::llama_cpp_python);
  python.bytes_per_token = 3.9;
  python.counts_tool_definitions = false;
  cases.push_back({python, false});
  cases.push_back({python, true, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << llm::provider_text(c.server.wire) << (c.server.lists_window ? " listed" : "")
                                    << (c.server.refusal == WindowedServer::Refusal::llama_cpp_python
                                            ? " llama-cpp-python"
                                            : "")
                                    << (c.first_stream_empty ? " replayed" : ""));
    BridgeChat chat(chat_env_of(c.server.wire));
    WindowedServer server(chat.model, c.server);
    const std::filesystem::path data = data_folder(chat, "s-logs");
    std::vector<ScriptedCall> reads;
    for (int part = 1; part <= 8; ++part) {
      const std::string name = fmt::format("part-{}.log", part);
      std::ofstream(data / name) << log_of(part, 30 * 1024);
      reads.push_back(read_of(fmt::format("call_{}", part), name));
    }
    if (c.first_stream_empty) server.say("");
    server.calls(reads);
    server.say("All eight logs read.");
    ASSERT_TRUE(chat.start("r-logs", "s-logs", "Read the eight logs in data/ at once, then tell me what failed.").ok);
    EXPECT_EQ(chat.ending("r-logs"), "All eight logs read.");

    const auto seen = server.seen();
    ASSERT_GE(seen.size(), 2u);
    if (c.first_stream_empty) {
      EXPECT_TRUE(seen[1].counted > 0 && !seen[1].streamed && !seen[1].refused) << "the replay was answered";
    }
    const std::size_t before_refusal = c.first_stream_empty ? 2 : 1;
    const std::size_t refusal_requests = c.server.refusal == WindowedServer::Refusal::llama_cpp_python ? 2 : 1;
    EXPECT_LE(seen.size(), before_refusal + refusal_requests + 1)
        << "at most one refusal (and its replay) before the retry";
    const WindowedServer::Seen& sent = seen.back();
    EXPECT_FALSE(sent.refused);
    EXPECT_LE(sent.counted + sent.max_tokens, sent.window)
        << sent.counted << " + " << sent.max_tokens << " by the server's count";
    EXPECT_GE(sent.max_tokens, 4096u) << "a real answer's room beside " << sent.counted << " tokens";
    const std::vector<json> results = tool_results_in(sent.body);
    ASSERT_EQ(results.size(), 8u);
    for (const json& result : results) {
      EXPECT_EQ(result.value("raw_truncated", false), true);
      EXPECT_TRUE(result.contains("exact_read_plan")) << "the handle that reads the rest";
      if (c.counts_twice) {
        EXPECT_GT(result.dump().size(), 2400u) << "more than the head: fitted by the logs' own count";
      }
    }
  }
}

// A paste of a log in a new chat, `size` characters in all.
std::string paste_of(std::size_t size) { return "What failed here?\n" + log_of(1, size - 19) + "."; }

// A new chat's first message, pasted logs of several sizes, at windows of
// 4k, 8k and 16k, on servers that count the instructions and tool
// definitions at a rate of their own and the log at another, as real
// tokenizers do (and on llama-cpp-python's, whose template renders no tool
// definitions and which reports no usage in its streams), in every wire
// format. A refused message names the part that does not fit by the server's
// own counts: the instructions where they alone leave no room for any
// message (at 4k), else the message, with the room the instructions leave it
// and its own count; every figure given as the server's is the server's. The
// instructions are counted once, by a one-token request of them alone, for
// the endpoint and model: the figure does not move from one message to the
// next. Where the server accepts the message, nothing more is asked.
TEST(ChatOverTheBridge, ARefusedFirstMessageNamesThePartThatDoesNotFitByTheServersCounts) {
  enum class Cause { answered, instructions, message };
  struct Row {
    std::uint64_t window;
    std::size_t size;
    Cause cause;
  };
  const std::vector<Row> rows = {
      {4096, 1000, Cause::instructions},  {4096, 6000, Cause::instructions},  {4096, 30000, Cause::instructions},
      {8192, 1000, Cause::answered},      {8192, 6000, Cause::message},       {8192, 30000, Cause::message},
      {16384, 6000, Cause::answered},     {16384, 14000, Cause::answered},    {16384, 30000, Cause::message},
      {16384, 60000, Cause::message},
  };
  std::vector<WindowedServer::Options> servers;
  for (const llm::LlmProvider wire : kWires)
    servers.push_back({.refusal = WindowedServer::Refusal::llama_cpp,
                       .bytes_per_token = 3.0,
                       .instructions_bytes_per_token = 10.0,
                       .wire = wire});
  servers.push_back({.refusal = WindowedServer::Refusal::llama_cpp_python,
                     .bytes_per_token = 3.0,
                     .instructions_bytes_per_token = 5.0,
                     .counts_tool_definitions = false});
  for (const WindowedServer::Options& options : servers) {
    SCOPED_TRACE(testing::Message() << llm::provider_text(options.wire) << " " << static_cast<int>(options.refusal));
    BridgeChat chat(chat_env_of(options.wire));
    WindowedServer server(chat.model, options);
    std::optional<std::uint64_t> fixed;
    std::string counted_body;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      SCOPED_TRACE(testing::Message() << row.window << " " << row.size);
      server.resize(row.window);
      const std::size_t before = server.seen().size();
      const std::string id = fmt::format("r-{}", i);
      ASSERT_TRUE(chat.start(id, fmt::format("s-{}", i), paste_of(row.size)).ok);
      const std::string ended = chat.ending(id);
      ASSERT_TRUE(chat.idle());
      const auto seen = server.seen();
      std::vector<WindowedServer::Seen> asked(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end());
      const auto one_token = std::ranges::find_if(asked, &WindowedServer::Seen::one_token);
      if (one_token != asked.end()) {
        // Asked again only where the instructions changed (the runtime's state, which they tell, may).
        EXPECT_NE(one_token->body, counted_body) << "the same instructions are counted once";
        counted_body = one_token->body;
        fixed = one_token->counted;
        EXPECT_EQ(std::ranges::count_if(asked, &WindowedServer::Seen::one_token), 1);
      }
      const auto refused = std::ranges::find_if(asked | std::views::reverse, [](const WindowedServer::Seen& s) {
        return s.refused && !s.one_token();
      });
      switch (row.cause) {
        case Cause::answered:
          EXPECT_EQ(ended, "Answered.");
          EXPECT_EQ(one_token, asked.end()) << "nothing more is asked";
          break;
        case Cause::instructions:
          ASSERT_TRUE(fixed);
          EXPECT_GT(*fixed, row.window - 256) << "they alone leave no room";
          EXPECT_EQ(ended, instructions_past_window(row.window, *fixed));
          break;
        case Cause::message:
          ASSERT_TRUE(fixed);
          ASSERT_NE(refused, asked.rend());
          EXPECT_LT(*fixed, row.window - 256) << "a shorter message would fit";
          EXPECT_EQ(ended, message_past_window(row.size, row.window, *fixed, refused->counted));
          break;
      }
    }
    EXPECT_TRUE(fixed);
  }
}

}  // namespace
}  // namespace ostrel::test
