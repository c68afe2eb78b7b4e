// The LLM commands as the interface reaches them, against the loopback model
// service: the model list of a custom endpoint.
#include <gtest/gtest.h>

#include <string>

#include "command_harness.hpp"
#include "support/llm_double.hpp"
#include "support/raw_answer_server.hpp"

namespace ostrel::test {
namespace {

// Scripts a model service on the loopback address, asks for its model list through the command
// harness, and compares either the returned JSON or the error text. An answer has to be enqueued
// before the fetch that consumes it, since the call returns only once the command has finished.
// The harness and the service belong to the fixture, so each test starts with no queued answers
// and no recorded requests.
class FetchCustomLlmModels : public ::testing::Test {
 protected:
  CommandResult fetch(const std::string& base_url, const std::string& key = "sk-list") {
    return harness.call("fetch_custom_llm_models", {{"baseUrl", base_url}, {"apiKey", key}});
  }

  CommandHarness harness;
  LlmDouble service;
};

TEST_F(FetchCustomLlmModels, ListsTheEndpointModelsInItsOrder) {
  // Entries without an "id" are dropped, here the loose text and the object with only "owned_by".
  // An empty id is still an id and stays, and an "owned_by" that is not a string, such as 7,
  // becomes null.
  service.enqueue(LlmRoute::openai_models,
                  json_response(R"({"object":"list","data":[
                      {"id":"zeta","owned_by":"team"}, "loose text", {"owned_by":"x"},
                      {"id":"alpha","owned_by":7}, {"id":""}]})"));
  // The trailing slashes must go before "/models" is added: "/v1///" has to arrive as
  // "/v1/models".
  auto models = fetch(service.base_url() + "/v1///");
  ASSERT_TRUE(models.has_value()) << models.error();
  EXPECT_EQ(models->dump(), R"([{"id":"zeta","owned_by":"team"},{"id":"alpha","owned_by":null},{"id":"","owned_by":null}])");

  auto requests = service.requests_to(LlmRoute::openai_models);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-list");
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-list");
  EXPECT_EQ(requests[0].header("x-ai-feature"), "ostrel-desktop");
  EXPECT_EQ(requests[0].header("x-result-id"), std::nullopt);
}

TEST_F(FetchCustomLlmModels, AnswersAnEmptyListForEmptyData) {
  service.enqueue(LlmRoute::openai_models, json_response(R"({"data":[]})"));
  auto models = fetch(service.base_url() + "/v1");
  ASSERT_TRUE(models.has_value());
  // An empty array is a success with nothing in it, unlike an absent "data", which is an error.
  EXPECT_EQ(*models, IpcJson::array());
}

TEST_F(FetchCustomLlmModels, FailsWithItsFourTexts) {
  struct Case {
    ScriptedResponse answer;
    std::string error_start;
  };
  // Three kinds of failure: a bad status, a body that is not JSON, and JSON without an array under
  // "data". A bare top-level array and an object under "data" both belong to the third kind.
  const std::vector<Case> cases = {
      {error_response(401, R"({"error":"bad key"})"), "Endpoint returned status 401"},
      // A proxy's error page: the status and the page's words, no markup.
      {error_response(502, "<html><head><title>502 Bad Gateway</title></head><body>502 Bad Gateway<hr>nginx</body></html>",
                      "text/html"),
       "Endpoint returned status 502: nginx"},
      {json_response("<html>"), "Failed to parse response: "},
      {json_response(""), "Failed to parse response: "},
      {json_response(R"([{"id":"a"}])"), "Response missing 'data' array"},
      {json_response(R"({"data":{"id":"a"}})"), "Response missing 'data' array"},
      {json_response(R"({"models":[]})"), "Response missing 'data' array"},
  };
  for (const Case& c : cases) {
    service.enqueue(LlmRoute::openai_models, c.answer);
    auto models = fetch(service.base_url() + "/v1");
    ASSERT_FALSE(models.has_value()) << c.error_start;
    EXPECT_TRUE(models.error().starts_with(c.error_start)) << models.error();
    // A start that ends in ": " promises a detail after it, so the bare prefix of 26 characters
    // for a parse failure would not pass.
    if (c.error_start.ends_with(": ")) {
      EXPECT_GT(models.error().size(), c.error_start.size());
    }
  }
}

TEST_F(FetchCustomLlmModels, AnUnreachableOrSilentEndpointIsAFetchFailure) {
  // The words the chat path uses for a server that is down or answers nothing, never the client's own.
  auto unreachable = fetch("http://127.0.0.1:1/v1", "sk-secret-key-value");
  ASSERT_FALSE(unreachable.has_value());
  // Compared whole, so a key or a client library's wording slipping into the text fails the test.
  EXPECT_EQ(unreachable.error(),
            "Failed to fetch models: Nothing answered at 127.0.0.1:1: the connection was refused. Check that your "
            "model server is running there, or change the Base URL.");
  RawAnswerServer closes("");
  auto empty = fetch(closes.base_url() + "/v1", "sk-secret-key-value");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "Failed to fetch models: The model server at " + closes.base_url().substr(7) +
                               " closed the connection without sending an answer. Its own log says why (it may "
                               "have failed on this request or restarted); check it, then try again.");

  // The time limit ends the wait for an endpoint that never answers.
  harness.home.set_env("OSTREL_TEST_TIME_SCALE", "0.02");
  // The service takes the request but holds back even the status line, so only the time limit can
  // end this fetch.
  auto silent_answer = json_response(R"({"data":[]})");
  silent_answer.stall_before_head = true;
  service.enqueue(LlmRoute::openai_models, silent_answer);
  auto silent = fetch(service.base_url() + "/v1");
  ASSERT_FALSE(silent.has_value());
  EXPECT_TRUE(silent.error().starts_with("Failed to fetch models: ")) << silent.error();
  service.release_stalls();
}

}  // namespace
}  // namespace ostrel::test
