// The loopback model service that every model test talks to: its routes, its
// scripted queues and its record of requests.
#include <gtest/gtest.h>

#include "infra/net/http_client.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {
namespace {

TEST(LlmDouble, RoutesEveryModelEndpointWhateverItsPrefix) {
  struct Case {
    std::string_view method;
    std::string_view path;
    std::optional<LlmRoute> route;
  };
  const Case cases[] = {
      {"POST", "/v1/chat/completions", LlmRoute::openai_chat_completions},
      {"POST", "/api/openai/v1/embeddings", LlmRoute::openai_embeddings},
      {"GET", "/v1/models", LlmRoute::openai_models},
      {"POST", "/v1/messages", LlmRoute::anthropic_messages},
      {"POST", "/v1beta/models/gemini-2.5-pro:streamGenerateContent", LlmRoute::gemini_stream_generate_content},
      {"POST", "/v1/projects/p/locations/us-central1/publishers/google/models/g:streamGenerateContent",
       LlmRoute::gemini_stream_generate_content},
      {"POST", "/v1beta/models/g:generateContent", LlmRoute::gemini_generate_content},
      {"POST", "/v1/projects/p/locations/l/publishers/google/models/e:batchEmbedContents",
       LlmRoute::gemini_batch_embed_contents},
      {"GET", "/v1/chat/completions", std::nullopt},
      {"POST", "/v1/models", std::nullopt},
      {"POST", "/v1/complete", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(llm_route_of(c.method, c.path), c.route) << c.method << " " << c.path;
}

TEST(LlmDouble, AnswersInQueueOrderAndRecordsEveryRequest) {
  LlmDouble service;
  service.enqueue(LlmRoute::openai_models, json_response(R"({"data":[{"id":"a"}]})"));
  service.enqueue(LlmRoute::openai_models, error_response(401, R"({"error":"bad key"})"));
  auto get = [&](std::string path) {
    infra::HttpRequest request{.url = service.base_url() + path};
    request.headers = {{"x-api-key", "k"}};
    return infra::http_send(request);
  };
  EXPECT_EQ(get("/v1/models")->body, R"({"data":[{"id":"a"}]})");
  EXPECT_EQ(get("/v1/models")->status, 401);
  auto unscripted = get("/v1/models");
  EXPECT_EQ(unscripted->status, 500);
  EXPECT_EQ(unscripted->body, "llm double: nothing scripted for models");
  EXPECT_EQ(get("/elsewhere")->status, 404);

  auto recorded = service.requests_to(LlmRoute::openai_models);
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].header("x-api-key"), "k");
  EXPECT_EQ(service.requests().size(), 4u);
}

TEST(LlmDouble, CutsBodiesWhereTheTestSays) {
  EXPECT_EQ(cut_every("abcde", 2), (std::vector<std::string>{"ab", "cd", "e"}));
  EXPECT_EQ(cut_at("a\xE4\xBD\xA0z", {2, 3}), (std::vector<std::string>{"a\xE4", "\xBD", "\xA0z"}));
  EXPECT_EQ(joined(cut_every(openai_text_frame("x"), 3)), openai_text_frame("x"));
  EXPECT_EQ(sse_done(), "data: [DONE]\n\n");
  EXPECT_EQ(anthropic_event("ping"), "event: ping\ndata: {\"type\":\"ping\"}\n\n");
}

}  // namespace
}  // namespace ostrel::test
