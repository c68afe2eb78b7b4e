// Embeddings against the loopback model service: the request, the vectors and
// the retry schedule (waits shortened by the test time scale).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/text/json.hpp"
#include "infra/log/log.hpp"
#include "llm/oneshot/embeddings.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;
using test::LlmRoute;

// Every test gets its own home, model double and service, so queued answers, recorded requests and
// log text do not carry over between tests.
class Embeddings : public ::testing::Test {
 protected:
  Embeddings() {
    // With this factor the waits of 1, 3 and 8 seconds take about 12 ms together. The log lines
    // still name the unscaled seconds, and the tests match on those.
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.001");
    home.set_env("OSTREL_LOG_PROFILE", "debug");
    infra::reset_log_state_for_tests();
    // The base URL ends in extra slashes on purpose: the request is expected at `/v1/embeddings`,
    // so they must be dropped before the path is joined. The double is already running here,
    // because members are built before the constructor body.
    service.embedding = RoleConfig{"embed-1", "sk-embed", llm.base_url() + "/v1//", true, LlmProvider::OpenAi};
  }
  // The body runs before the members are destroyed, so the log state is reset while the temporary
  // home still exists.
  ~Embeddings() override { infra::reset_log_state_for_tests(); }

  // Reads the log as it stands at the call, with the lines of all earlier calls in the same test.
  std::string log() const { return test::read_text(home.user_data_root() / "app.log"); }

  test::TempHome home;
  test::LlmDouble llm;
  LlmService service;
};

// The items come with index 1 before index 0, so sorting by index would give a different result
// from keeping the answer's order. The numbers are exact in binary, which allows comparing floats
// with `==`.
const std::string kTwoVectors = R"({"data":[{"index":1,"embedding":[0,1]},{"index":0,"embedding":[0.5,-2.25]}]})";

TEST_F(Embeddings, OneRequestForTheBatchVectorsInAnswerOrder) {
  llm.enqueue(LlmRoute::openai_embeddings, test::json_response(kTwoVectors));
  auto vectors = embed_texts(service, " res-1 ", {"alpha", "beta"});
  ASSERT_TRUE(vectors.has_value()) << vectors.error();
  EXPECT_EQ(*vectors, (std::vector<EmbeddingVector>{{0.0f, 1.0f}, {0.5f, -2.25f}}));

  auto requests = llm.requests_to(LlmRoute::openai_embeddings);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/embeddings");
  EXPECT_EQ(Json::parse(requests[0].body),
            Json({{"model", "embed-1"}, {"input", {"alpha", "beta"}}, {"encoding_format", "float"}}));
  // The id was passed as " res-1 ", so it is trimmed before it goes into the header.
  EXPECT_EQ(requests[0].header("x-result-id"), "res-1");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-embed");

  llm.enqueue(LlmRoute::openai_embeddings, test::json_response(R"({"data":[{"embedding":[3]}]})"));
  ASSERT_TRUE(embed_texts(service, "", {"one"}).has_value());
  // The first call's request is still recorded, so back() is needed to pick the newer one.
  EXPECT_EQ(Json::parse(llm.requests_to(LlmRoute::openai_embeddings).back().body)["input"], Json({"one"}));
}

TEST_F(Embeddings, AnEmptyBatchSendsNothingWhateverTheProvider) {
  service.embedding.provider = LlmProvider::Anthropic;
  // The provider set above cannot embed, yet an empty batch succeeds: emptiness is checked before
  // the provider. With one text the provider is refused, again before a request goes out.
  auto vectors = embed_texts(service, "r", {});
  ASSERT_TRUE(vectors.has_value());
  EXPECT_TRUE(vectors->empty());
  EXPECT_TRUE(llm.requests().empty());
  EXPECT_EQ(embed_texts(service, "r", {"a"}).error(),
            "Embedding role does not support Anthropic-compatible endpoints. Use an OpenAI-compatible embedding "
            "gateway.");
  EXPECT_TRUE(llm.requests().empty());
}

TEST_F(Embeddings, TransientFailuresAreRetriedOnTheSchedule) {
  // Three failures and one success use up exactly the four attempts, so the call still succeeds.
  for (int i = 0; i < 3; ++i) llm.enqueue(LlmRoute::openai_embeddings, test::error_response(503, "busy"));
  llm.enqueue(LlmRoute::openai_embeddings, test::json_response(kTwoVectors));
  ASSERT_TRUE(embed_texts(service, "r", {"a", "b"}).has_value());
  // The log is read before the second round of failures, so its retry lines cannot satisfy the
  // checks below.
  auto text = log();
  for (const char* line : {"retrying attempt 2/4 after 1s", "retrying attempt 3/4 after 3s",
                           "retrying attempt 4/4 after 8s"}) {
    EXPECT_NE(text.find(std::string("[llm] embedding request failed with retryable status 503 Service "
                                    "Unavailable; ") + line),
              std::string::npos)
        << line;
  }

  for (int i = 0; i < 4; ++i) llm.enqueue(LlmRoute::openai_embeddings, test::error_response(503, "busy"));
  auto failed = embed_texts(service, "r", {"a"});
  EXPECT_EQ(failed.error(), "Embedding API error 503 Service Unavailable: busy");
  // Four attempts from the first call and four from the second. The last failure is returned
  // without a fifth try.
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), 8u);
}

TEST_F(Embeddings, OtherFailuresEndTheCallAtOnce) {
  llm.enqueue(LlmRoute::openai_embeddings, test::error_response(400, "bad input"));
  EXPECT_EQ(embed_texts(service, "r", {"a"}).error(), "Embedding API error 400 Bad Request: bad input");
  llm.enqueue(LlmRoute::openai_embeddings, test::json_response("not json"));
  EXPECT_TRUE(embed_texts(service, "r", {"a"}).error().starts_with(
      "Embedding API error 200 OK: Failed to parse response JSON: "));
  // One request for each of the two calls: neither a 400 nor a 200 with an unreadable body is
  // retried.
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), 2u);

  // A refused connection is transient: four attempts, then the network error.
  service.embedding.base_url = "http://127.0.0.1:1/v1";
  auto unreachable = embed_texts(service, "r", {"a"});
  EXPECT_TRUE(unreachable.error().starts_with("Embedding API error network_error: ")) << unreachable.error();
  EXPECT_NE(log().find("retrying attempt 4/4"), std::string::npos);
}

// A caller that cannot wait asks for one attempt; the kind of its failure
// tells a passing fault (no answer, busy, rate limited) from a refusal.
TEST_F(Embeddings, OneAttemptOnRequestAndTheKindOfItsFailure) {
  llm.enqueue(LlmRoute::openai_embeddings, test::error_response(503, "busy"));
  auto busy = embed_texts(service, "r", {"a"}, {}, EmbeddingRetry::none);
  EXPECT_EQ(busy.error(), "Embedding API error 503 Service Unavailable: busy");
  // The same 503 that is otherwise tried four times reaches the service once here, and no retry
  // line is logged.
  EXPECT_EQ(llm.requests_to(LlmRoute::openai_embeddings).size(), 1u);
  EXPECT_EQ(log().find("retrying attempt"), std::string::npos);

  // The kind is judged from the error text alone, so the wording of these messages matters to
  // callers. The first row uses a message just produced by a real call. Status does not decide
  // everything: a 400 whose message says `upstream timed out` counts as passing. A wrong vector
  // count or an unsupported provider does not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {busy.error(), true},
      {"Embedding API error network_error: Empty reply from server", true},
      {"Embedding API error 429 Too Many Requests: slow down", true},
      {"Gemini embedding API error 500 Internal Server Error: oops", true},
      {"Embedding API error 400 Bad Request: upstream timed out", true},
      {R"(Embedding API error 404 Not Found: {"error":{"message":"model not found"}})", false},
      {"Embedding API error 401 Unauthorized: bad key", false},
      {"Embedding API returned 2 vectors for 3 inputs", false},
      {"Embedding role does not support Anthropic-compatible endpoints. Use an OpenAI-compatible embedding gateway.",
       false},
  };
  for (const auto& [text, transient] : cases) EXPECT_EQ(is_transient_embedding_error(text), transient) << text;
}

// Each answer is sent for three inputs, yet only the last row reports a count. Its two vectors,
// one of them empty, are well formed, so it gets as far as 2 against 3. The rows with one faulty
// item are also short, but report the item, so items are checked before the count.
TEST_F(Embeddings, MalformedAnswers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"data":{}})", "Embedding API returned no data array"},
      {R"([1])", "Embedding API returned no data array"},
      {R"({"data":[{"vector":[1]}]})", "Embedding API returned an item without embedding"},
      {R"({"data":[{"embedding":[1,"2"]}]})", "Embedding API returned a non-numeric vector value"},
      {R"({"data":[{"embedding":[1]},{"embedding":[]}]})", "Embedding API returned 2 vectors for 3 inputs"},
  };
  for (const auto& [answer, error] : cases) {
    llm.enqueue(LlmRoute::openai_embeddings, test::json_response(answer));
    EXPECT_EQ(embed_texts(service, "r", {"a", "b", "c"}).error(), error) << answer;
  }
}

}  // namespace
}  // namespace ostrel::llm
