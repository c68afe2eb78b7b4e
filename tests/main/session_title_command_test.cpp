// `generate_chat_session_title` as the interface reaches it, against the
// loopback model service: the title, its request, the errors, and the cached
// title service that a settings change through a command rebuilds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_harness.hpp"
#include "infra/text/json.hpp"
#include "runtime/user_preferences.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {
namespace {

// Builds a chat completion body whose `choices` array holds one assistant message with `text` as
// its content. The brace depth matters: one level less would make `choices` an object instead of
// an array. `dump()` does the escaping, so a text with quotes, newlines or a whole JSON object
// still arrives as one plain string.
std::string openai_answer(const std::string& text) {
  return infra::Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}

class GenerateChatSessionTitle : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the harness and the double's address are
  // ready when the endpoint is saved. Every test therefore starts with `title-m1` as its chat
  // model.
  GenerateChatSessionTitle() { use_endpoint("title-m1"); }

  // Points the chat role at the double through the interface's own command.
  void use_endpoint(const std::string& chat_model) {
    // Saving through the command is what drops the cached title service. The cache tests depend on
    // the contrast with `runtime::save_custom_llm_endpoint`, which writes the same preferences but
    // leaves the cache alone.
    harness.value("save_custom_llm_endpoint", {{"endpoint", endpoint(chat_model)}, {"customLlmApikey", "sk-title"}});
  }
  IpcJson endpoint(const std::string& chat_model) const {
    // The base address is saved with a trailing slash on purpose: the first test expects the path
    // `/v1/chat/completions`, so the slash must not show up doubled.
    return {{"base_url", service.base_url() + "/v1/"},
            {"chat_model", chat_model},
            {"multimodal_model", "vision-m"},
            {"embedding_model", "embed-m"}};
  }
  CommandResult title(IpcJson request) {
    return harness.call("generate_chat_session_title", {{"request", std::move(request)}});
  }
  // Indexes the chat completion requests from the start of the test, so `body(1)` is the second
  // title request that reached the service. `at` throws if fewer were sent.
  infra::Json body(std::size_t index) const {
    return infra::Json::parse(service.requests_to(LlmRoute::openai_chat_completions).at(index).body);
  }

  CommandHarness harness;
  LlmDouble service;
};

TEST_F(GenerateChatSessionTitle, AnswersTheCleanedTitleOfTheChatModel) {
  // One answer combines three wrappings: a code fence, a `Title:` label and an explanation after
  // the fence. All of them must go for the title to be `Patent Review`.
  service.enqueue(LlmRoute::openai_chat_completions,
                  json_response(openai_answer("```\nTitle: Patent Review\n```\nBecause the user asked.")));
  // The three attachments cover one rule each: padded values are trimmed into `claims.pdf
  // (application/pdf)`, a blank name drops the entry, and a null type leaves the bare name
  // `notes`. The language `ja-JP` must become `ja`, with Japanese as the title language.
  auto answer = title({{"session_id", "  sess-7 "},
                       {"content", "  please review this patent  "},
                       {"ui_language", "ja-JP"},
                       {"attachments", IpcJson::array({IpcJson{{"name", " claims.pdf "}, {"mime_type", " application/pdf "}},
                                                       IpcJson{{"name", "  "}, {"mime_type", "text/plain"}},
                                                       IpcJson{{"name", "notes"}, {"mime_type", nullptr}}})}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"title":"Patent Review"})");

  auto request = service.requests_to(LlmRoute::openai_chat_completions).at(0);
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.header("x-result-id"), "sess-7");
  EXPECT_EQ(request.header("authorization"), "Bearer sk-title");
  auto sent = body(0);
  EXPECT_EQ(sent["model"], "title-m1");
  EXPECT_EQ(sent["max_tokens"], 32);
  // The message content is itself JSON text and is compared as a string, so key order and spacing
  // count. The `json` raw string delimiter is needed because `(application/pdf)"` contains the
  // `)"` that would end a plain raw string.
  EXPECT_EQ(sent["messages"][1]["content"],
            R"json({"attachments":["claims.pdf (application/pdf)","notes"],"first_user_message":"please review this patent",)json"
            R"json("target_title_language":"Japanese","ui_language":"ja"})json");
}

// Every form a small model wraps its title in answers the title alone, JSON included.
TEST_F(GenerateChatSessionTitle, AnswersTheTitleInsideEachFormTheModelWrapsItIn) {
  for (const std::string raw : {R"({"title": "Tea party plan"})", "```json\n{\"title\": \"Tea party plan\"}\n```",
                                "Title: Tea party plan", "\"Tea party plan\""}) {
    service.enqueue(LlmRoute::openai_chat_completions, json_response(openai_answer(raw)));
    auto answer = title({{"session_id", "s"}, {"content", "plan a tea party for six"}});
    ASSERT_TRUE(answer.has_value()) << raw << " -> " << answer.error();
    EXPECT_EQ(answer->dump(), R"({"title":"Tea party plan"})") << raw;
  }
}

TEST_F(GenerateChatSessionTitle, AttachmentsAloneSufficeAndTheLanguageDefaultsToEnglish) {
  service.enqueue(LlmRoute::openai_chat_completions, json_response(openai_answer("Scan Summary")));
  // A blank content is accepted here only because there is an attachment; the same kind of content
  // with an empty list is refused in the error test below. The attachment also leaves out
  // `mime_type` altogether.
  auto answer = title({{"session_id", "s"}, {"content", " "}, {"attachments", IpcJson::array({{{"name", "scan.png"}}})}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["title"], "Scan Summary");
  // Parsed twice: `body(0)` parses the request, and the content of its second message is a string
  // that holds JSON again.
  EXPECT_EQ(infra::Json::parse(body(0)["messages"][1]["content"].get<std::string>())["ui_language"], "en");
}

TEST_F(GenerateChatSessionTitle, FailsWithTheCheckAndModelTexts) {
  // `answers` stays empty for a request that must be refused before anything is sent, and its size
  // is the number of requests the case may cause.
  struct Case {
    IpcJson request;
    std::vector<ScriptedResponse> answers;
    std::string error;
  };
  // The last four cases reach the model. A quoted `New Chat` counts as no title, cut-off JSON with
  // the request's own keys counts as an echo, and null content has its own text, distinct from the
  // empty title.
  const std::vector<Case> cases = {
      {{{"session_id", "s"}, {"content", " \n "}, {"attachments", IpcJson::array()}},
       {},
       "Session title generation requires message content or an attachment."},
      {{{"session_id", " "}, {"content", "hello"}}, {}, "Session title generation requires a session_id."},
      {{{"session_id", "s"}, {"content", "hello"}},
       {error_response(503, "overloaded")},
       "Session title API error 503 Service Unavailable: overloaded"},
      {{{"session_id", "s"}, {"content", "hello"}},
       {json_response(openai_answer("\"New Chat\""))},
       "Session title model returned an empty title"},
      {{{"session_id", "s"}, {"content", "hello"}},
       {json_response(openai_answer(R"({"attachments":[],"first_user_message":"hello","target_title_language":)"))},
       "Session title model echoed the title request"},
      {{{"session_id", "s"}, {"content", "hello"}},
       {json_response(R"({"choices":[{"message":{"content":null}}]})")},
       "Session title model returned empty content"},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    for (const auto& scripted : c.answers) service.enqueue(LlmRoute::openai_chat_completions, scripted);
    sent += c.answers.size();
    auto answer = title(c.request);
    ASSERT_FALSE(answer.has_value()) << c.error;
    EXPECT_EQ(answer.error(), c.error);
    // The double counts over the whole test, so the expected totals after the six cases are 0, 0,
    // 1, 2, 3 and 4. This also shows that the 503 answer is not retried.
    EXPECT_EQ(service.requests().size(), sent) << c.error;
  }
}

TEST_F(GenerateChatSessionTitle, TheCachedServiceIsRebuiltOnlyAfterASettingsChange) {
  // The first title builds the service with `title-m1` and leaves it cached for the steps below.
  service.enqueue(LlmRoute::openai_chat_completions, json_response(openai_answer("One")));
  ASSERT_TRUE(title({{"session_id", "s"}, {"content", "first"}}).has_value());

  // The preferences change behind the commands' back: the cached service stays.
  ASSERT_TRUE(runtime::save_custom_llm_endpoint(
      runtime::CustomLlmEndpoint{service.base_url() + "/v1", "title-m2", "vision-m", "embed-m"}, "sk-title"));
  service.enqueue(LlmRoute::openai_chat_completions, json_response(openai_answer("Two")));
  ASSERT_TRUE(title({{"session_id", "s"}, {"content", "second"}}).has_value());
  // The stored preferences already say `title-m2` here, so seeing `title-m1` proves that the
  // request used the cached service.
  EXPECT_EQ(body(1)["model"], "title-m1");

  // Saving through the command drops it: the next title uses the new settings.
  use_endpoint("title-m3");
  service.enqueue(LlmRoute::openai_chat_completions, json_response(openai_answer("Three")));
  ASSERT_TRUE(title({{"session_id", "s"}, {"content", "third"}}).has_value());
  EXPECT_EQ(body(2)["model"], "title-m3");
}

TEST_F(GenerateChatSessionTitle, ABuildFailureIsReportedAndNotCached) {
  // A custom endpoint with its key but without its other models cannot be built.
  harness.value("save_custom_llm_endpoint",
                {{"endpoint", {{"base_url", service.base_url() + "/v1"}, {"chat_model", "title-m1"}}},
                 {"customLlmApikey", "sk-title"}});
  auto failed = title({{"session_id", "s"}, {"content", "hello"}});
  ASSERT_FALSE(failed.has_value());
  // Both absent models are named in one message, and the empty request list below shows that the
  // failure comes before any network call.
  EXPECT_EQ(failed.error(), "Custom LLM endpoint is missing its multimodal, embedding model");
  EXPECT_TRUE(service.requests().empty());

  // Fixed without a command that clears the cache: the next request builds again.
  ASSERT_TRUE(runtime::save_custom_llm_endpoint(
      runtime::CustomLlmEndpoint{service.base_url() + "/v1", "title-m4", "vision-m", "embed-m"}, "sk-title"));
  service.enqueue(LlmRoute::openai_chat_completions, json_response(openai_answer("Fixed")));
  auto fixed = title({{"session_id", "s"}, {"content", "hello"}});
  ASSERT_TRUE(fixed.has_value()) << fixed.error();
  // Index 0 is right although this is the second title call, because the failed one sent nothing.
  EXPECT_EQ(body(0)["model"], "title-m4");
}

}  // namespace
}  // namespace ostrel::test
