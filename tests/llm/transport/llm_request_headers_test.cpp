// The headers of a model request, as built and as they reach the service.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "llm/transport/llm_request_headers.hpp"
#include "llm/transport/streamed_request.hpp"
#include "support/llm_double.hpp"

namespace ostrel::llm {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One row of the header table: an endpoint kind and a provider, with the headers that vary between
// them in the order they must be built. One test compares the rows with what
// with_llm_request_headers returns. The other sends a request for each row to the loopback service
// and checks what arrived. Both pass the row through with_common first, so a row leaves out the
// headers every request shares.
struct HeaderCase {
  bool custom;
  LlmProvider provider;
  Headers expected;
};

// Covers both endpoint kinds for each of the three providers. A non-custom endpoint gets the key
// under x-quillop-api-key whatever the provider; a custom one gets it under x-api-key, and for
// OpenAi and Gemini under a second name as well.
const std::vector<HeaderCase>& header_cases() {
  static const std::vector<HeaderCase> cases = {
      {false, LlmProvider::OpenAi, {{"x-quillop-api-key", "k"}}},
      {false, LlmProvider::Anthropic, {{"x-quillop-api-key", "k"}, {"anthropic-version", "2025-01-01"}}},
      {false, LlmProvider::Gemini, {{"x-quillop-api-key", "k"}}},
      {true, LlmProvider::OpenAi, {{"authorization", "Bearer k"}, {"x-api-key", "k"}}},
      {true, LlmProvider::Anthropic, {{"x-api-key", "k"}, {"anthropic-version", "2025-01-01"}}},
      {true, LlmProvider::Gemini, {{"x-goog-api-key", "k"}, {"x-api-key", "k"}}},
  };
  return cases;
}

// Takes the row's headers by value, so the static table stays as it is. The shared pair is
// appended because the builder puts it after the provider's headers.
Headers with_common(Headers headers) {
  headers.emplace_back("content-type", "application/json");
  headers.emplace_back("x-ai-feature", "ostrel-desktop");
  return headers;
}

TEST(LlmRequestHeaders, FollowTheTableForEveryProviderAndEndpointKind) {
  for (const HeaderCase& c : header_cases()) {
    auto request = with_llm_request_headers({}, "k", c.custom, c.provider, std::nullopt);
    // Comparing whole vectors makes an extra, missing, repeated or reordered header fail.
    EXPECT_EQ(request.headers, with_common(c.expected)) << c.custom << " " << provider_text(c.provider);
  }
}

TEST(LlmRequestHeaders, SendATrimmedResultIdOnlyWhenSomethingRemains) {
  auto headers_for = [](std::optional<std::string_view> id) {
    return with_llm_request_headers({}, " key ", false, LlmProvider::OpenAi, id).headers;
  };
  // Trimming covers the ideographic space U+3000 and the no-break space U+00A0, not just ASCII
  // blanks. The result id is the last header when it is sent, so back() shows it; without it,
  // back() is x-ai-feature.
  EXPECT_EQ(headers_for(" \t\u3000session-1\u00a0 ").back(), (std::pair<std::string, std::string>{"x-result-id", "session-1"}));
  for (std::optional<std::string_view> blank : {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
                                                std::optional<std::string_view>{"  \u2003 "}})
    EXPECT_EQ(headers_for(blank).back().first, "x-ai-feature");
  EXPECT_EQ(headers_for(std::nullopt).front().second, " key ") << "the key goes out as given";
}

test::LlmRoute route_for(LlmProvider provider) {
  switch (provider) {
    case LlmProvider::OpenAi: return test::LlmRoute::openai_chat_completions;
    case LlmProvider::Anthropic: return test::LlmRoute::anthropic_messages;
    case LlmProvider::Gemini: return test::LlmRoute::gemini_stream_generate_content;
  }
  return test::LlmRoute::openai_chat_completions;
}

// The path must belong to the route that route_for names for the same provider, since the scripted
// answer is queued on that route.
std::string path_for(LlmProvider provider) {
  switch (provider) {
    case LlmProvider::OpenAi: return "/v1/chat/completions";
    case LlmProvider::Anthropic: return "/v1/messages";
    case LlmProvider::Gemini: return "/v1beta/models/gemini-test:streamGenerateContent?alt=sse";
  }
  return {};
}

TEST(LlmRequestHeaders, ReachTheServiceWithNoOtherCredentialHeader) {
  test::LlmDouble service;
  const std::vector<std::string> credential_headers = {"x-quillop-api-key", "authorization", "x-api-key",
                                                       "x-goog-api-key", "anthropic-version"};
  for (const HeaderCase& c : header_cases()) {
    // The answer is queued before the request goes out, one for each row.
    service.enqueue(route_for(c.provider), test::sse_response({test::sse_done()}));
    RoleConfig role{.model = "m", .api_key = "k", .base_url = service.base_url(), .uses_custom_endpoint = c.custom,
                    .provider = c.provider};
    auto response = send_llm_request_or_cancel(service.base_url() + path_for(c.provider), role, c.provider, "sess",
                                               infra::Json{{"stream", true}}, {}, std::chrono::seconds(30));
    ASSERT_TRUE(response.has_value()) << response.error();
    auto recorded = service.requests().back();
    Headers expected = with_common(c.expected);
    expected.emplace_back("x-result-id", "sess");
    // Here headers are looked up by name, so their order on the wire is not checked.
    for (const auto& [name, value] : expected) EXPECT_EQ(recorded.header(name), value) << name;
    for (const auto& name : credential_headers) {
      bool listed = std::any_of(expected.begin(), expected.end(), [&](const auto& h) { return h.first == name; });
      // The rest of the credential list must be absent. For a custom OpenAi endpoint the row names
      // authorization and x-api-key, so the other three names may not arrive.
      if (!listed) {
        EXPECT_FALSE(recorded.header(name).has_value()) << name << " for custom=" << c.custom;
      }
    }
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.body, R"({"stream":true})");
  }
}

}  // namespace
}  // namespace ostrel::llm
