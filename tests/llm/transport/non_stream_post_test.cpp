// One-answer model posts and replays against the loopback model service.
#include <gtest/gtest.h>

#include <thread>

#include "llm/transport/non_stream_post.hpp"
#include "llm/transport/replay_race.hpp"
#include "llm/transport/stream_errors.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"

namespace ostrel::llm {
namespace {

using namespace std::chrono_literals;
using infra::Json;
using test::LlmRoute;

// Posts go to a loopback service that belongs to a single test, because gtest builds a new fixture
// for each one. A test queues a scripted answer on a route, posts to that route, then checks the
// returned value or error and often the request the service recorded last. The answer has to be
// queued before the post that consumes it. The later tests do the same with replays, first
// directly and then inside a race against a stop and a time limit.
class NonStreamPost : public ::testing::Test {
 protected:
  std::string chat_url() const { return service.base_url() + "/v1/chat/completions"; }

  test::LlmDouble service;
};

TEST_F(NonStreamPost, ErrorsCarryTheStatusTextAndTheBody) {
  struct Case {
    test::ScriptedResponse answer;
    std::string status;
    std::string message;
  };
  // The last two rows lie in the 2xx range, so they fail on parsing rather than on status: 299
  // with text that is not JSON, and 200 with an empty body. The 299 row also fixes the text used
  // for a code without a known reason phrase.
  std::vector<Case> cases = {
      {test::error_response(429, "slow down"), "429 Too Many Requests", "slow down"},
      {test::error_response(500, ""), "500 Internal Server Error", ""},
      {test::error_response(299, "not json"), "299 <unknown status code>", ""},
      {test::json_response(""), "200 OK", ""},
  };
  for (const Case& c : cases) {
    service.enqueue(LlmRoute::openai_chat_completions, c.answer);
    auto answer = post_openai_json_with_result_id(chat_url(), "k", true, Json::object(), "r");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().status, c.status);
    // For a 2xx answer only the prefix is compared, as the rest is the parser's own wording. For
    // other statuses the message is the body itself, and an empty body gives an empty message.
    if (c.answer.status >= 200 && c.answer.status <= 299)
      EXPECT_TRUE(answer.error().message.starts_with("Failed to parse response JSON: ")) << answer.error().message;
    else
      EXPECT_EQ(answer.error().message, c.message);
  }
}

TEST_F(NonStreamPost, AnswersAreParsedAndHeadersFollowTheProvider) {
  service.enqueue(LlmRoute::anthropic_messages, test::json_response(R"({"content":[{"type":"text","text":"hi"}]})"));
  auto anthropic = post_anthropic_json_with_result_id(service.base_url() + "/v1/messages", "k", false,
                                                      Json{{"max_tokens", 5}}, "  ");
  ASSERT_TRUE(anthropic.has_value());
  EXPECT_EQ((*anthropic)["content"][0]["text"], "hi");
  auto sent = service.requests().back();
  EXPECT_EQ(sent.header("anthropic-version"), "2025-01-01");
  EXPECT_FALSE(sent.header("x-result-id").has_value()) << "a blank result id is not sent";

  // Gemini's project/location-style path reaches the same route as the plain one.
  service.enqueue(LlmRoute::gemini_generate_content, test::json_response(R"({"candidates":[]})"));
  auto gemini = post_gemini_json_with_optional_result_id(
      service.base_url() + "/v1/projects/p/locations/us/publishers/google/models/g:generateContent", "k", true,
      Json::object(), std::nullopt);
  ASSERT_TRUE(gemini.has_value()) << gemini.error().message;
  EXPECT_EQ(service.requests().back().header("x-goog-api-key"), "k");
}

TEST_F(NonStreamPost, AnAnswerBodyPastTheReplyBoundEndsTheTransferWithAClearError) {
  // A valid JSON answer one byte past the bound, and one exactly at it.
  for (std::size_t size : {max_reply_bytes + 1, max_reply_bytes}) {
    // The text around the padding takes 10 bytes, 8 before it and 2 after, so size - 10 padding
    // characters make the body exactly size bytes long.
    std::string body = R"({"pad":")" + std::string(size - 10, 'x') + R"("})";
    ASSERT_EQ(body.size(), size);
    test::ScriptedResponse answer = test::json_response("");
    // Sent in pieces of 1 MiB: the body at the bound fills 64 of them, and the longer one needs a
    // 65th holding a single byte.
    answer.pieces = test::cut_every(body, 1 << 20);
    service.enqueue(LlmRoute::openai_chat_completions, std::move(answer));
    auto posted = post_openai_json_with_result_id(chat_url(), "k", true, Json::object(), "r");
    // The bound is inclusive: 67108864 bytes still parse, and one more turns a valid 200 answer
    // into a network_error.
    if (size > max_reply_bytes) {
      ASSERT_FALSE(posted.has_value());
      EXPECT_EQ(posted.error().status, "network_error");
      EXPECT_EQ(posted.error().message, "POST " + chat_url() + ": the answer body grew past 67108864 bytes");
    } else {
      ASSERT_TRUE(posted.has_value()) << posted.error().message;
      EXPECT_EQ((*posted)["pad"].get_ref<const std::string&>().size(), size - 10);
    }
  }
}

TEST_F(NonStreamPost, AnUnreachableServiceIsANetworkError) {
  std::string url;
  {
    // The double lives only in this inner scope. Its address is kept and the service is gone
    // before the post, so nothing should be listening there.
    test::LlmDouble gone;
    url = gone.base_url() + "/v1/embeddings";
  }
  auto answer = post_openai_json_with_result_id(url, "k", false, Json::object(), "r");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().status, "network_error");
  // The text after the prefix comes from the failed connection and can differ between systems, so
  // it is not compared.
  EXPECT_TRUE(answer.error().message.starts_with("POST " + url + ": ")) << answer.error().message;
}

TEST_F(NonStreamPost, ReplaysSendTheStreamedBodyWithStreamingOff) {
  Json streamed{{"model", "m"}, {"messages", Json::array()}, {"stream_options", {{"include_usage", true}}}};
  // The null value stands for a payload without a stream key. Both a missing flag and a true one
  // must end as false, with stream_options and the other keys unchanged.
  for (Json stream_flag : {Json(), Json(true)}) {
    Json payload = streamed;
    if (!stream_flag.is_null()) payload["stream"] = stream_flag;
    Json replay = openai_non_stream_payload(payload);
    Json expected = streamed;
    expected["stream"] = false;
    EXPECT_EQ(infra::json_dump(replay), infra::json_dump(expected));
  }

  RoleConfig role{.api_key = "k", .uses_custom_endpoint = true};
  service.enqueue(LlmRoute::openai_chat_completions, test::json_response(R"({"choices":[]})"));
  auto ok = post_non_stream_replay(LlmProvider::OpenAi, chat_url(), role, " s1 ",
                                   openai_non_stream_payload(streamed));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  ASSERT_TRUE(replay_answer_json(*ok).has_value());
  auto sent = service.requests().back();
  // The keys are in alphabetical order although the payload was built with model first, so the
  // exact text can be compared.
  EXPECT_EQ(sent.body, R"({"messages":[],"model":"m","stream":false,"stream_options":{"include_usage":true}})");
  EXPECT_EQ(sent.header("x-result-id"), "s1");
  EXPECT_EQ(sent.header("authorization"), "Bearer k");

  // A refusal is an answer: the step reads its status, headers and body as
  // it reads a refusal of the streamed request.
  auto refusal = test::error_response(400, R"({"error":{"code":"context_length_exceeded"}})");
  refusal.headers = {{"Retry-After", "3"}};
  service.enqueue(LlmRoute::openai_chat_completions, refusal);
  // A 400 still gives a value, not an error; only replay_answer_json turns such an answer into an
  // error. Here the streamed payload is sent without conversion, since the test is about the
  // answer.
  auto refused = post_non_stream_replay(LlmProvider::OpenAi, chat_url(), role, std::nullopt, streamed);
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->text, R"({"error":{"code":"context_length_exceeded"}})");
  // The service sends Retry-After, and the answer lists it in lower case, so callers have to
  // search for the lower-case name.
  EXPECT_NE(std::find(refused->headers.begin(), refused->headers.end(), std::pair<std::string, std::string>{"retry-after", "3"}),
            refused->headers.end());
  service.enqueue(LlmRoute::openai_chat_completions, test::error_response(502, "bad upstream"));
  EXPECT_EQ(replay_answer_json(*post_non_stream_replay(LlmProvider::OpenAi, chat_url(), role, std::nullopt, streamed)).error(),
            "non-stream replay failed 502 Bad Gateway: bad upstream");
  service.enqueue(LlmRoute::openai_chat_completions, test::json_response("{"));
  auto broken = replay_answer_json(*post_non_stream_replay(LlmProvider::OpenAi, chat_url(), role, std::nullopt, streamed));
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("non-stream replay failed 200 OK: ")) << broken.error();
  // A replay reports broken JSON with its own prefix and the status, without the "Failed to parse"
  // wording that post_openai_json_with_result_id uses.
  EXPECT_EQ(broken.error().find("Failed to parse"), std::string::npos);
}

TEST_F(NonStreamPost, AReplayRaceEndsOnTheStopOrTheLimit) {
  test::TempHome home;
  // Limits shrink to 0.005 of their length: 600 s lasts 3 s and 30 s lasts 150 ms.
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.005");
  RoleConfig role{.api_key = "k"};
  // The race supplies the token, and the post must receive it so that ending the race can also end
  // the transfer.
  auto replay = [&](std::stop_token stop) {
    return post_non_stream_replay(LlmProvider::OpenAi, chat_url(), role, std::nullopt, Json::object(), stop);
  };
  service.enqueue(LlmRoute::openai_chat_completions, test::json_response(R"({"id":1})"));
  auto answered = replay_non_stream_or_cancel<ReplayAnswer>(replay, {}, 600s);
  ASSERT_TRUE(answered.has_value()) << answered.error();
  EXPECT_EQ(replay_answer_json(*answered).value()["id"], 1);

  auto silent = test::json_response("{}");
  // No response head is sent, so the post cannot finish by itself and only the limit or the stop
  // can end the race. The same script is queued again for the stop case.
  silent.stall_before_head = true;
  service.enqueue(LlmRoute::openai_chat_completions, silent);
  // The text names the limit as the caller gave it, 30 seconds, although the scaled wait is much
  // shorter.
  EXPECT_EQ(replay_non_stream_or_cancel<ReplayAnswer>(replay, {}, 30s).error(),
            "non-stream replay failed: no answer within 30 seconds");

  service.enqueue(LlmRoute::openai_chat_completions, silent);
  // Declared before the thread that refers to it. The jthread is destroyed first and joins, so the
  // stop source outlives its use.
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  // The stop comes after 20 ms of real time, well inside the scaled limit of 3 s, so the result
  // must be the cancellation and not the time-out text.
  EXPECT_EQ(replay_non_stream_or_cancel<ReplayAnswer>(replay, stop.get_token(), 600s).error(), "E_REQUEST_CANCELLED");
  service.release_stalls();
}

}  // namespace
}  // namespace ostrel::llm
