/*
 * Appends the API key and the fixed headers to a request and hands it back. Headers already
 * present are not replaced, so a second call on the same request would add them all again.
 */
#include "llm/transport/llm_request_headers.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::llm {

infra::HttpRequest with_llm_request_headers(infra::HttpRequest request, std::string_view api_key,
                                            bool uses_custom_endpoint, LlmProvider provider,
                                            std::optional<std::string_view> result_id) {
  auto add = [&](std::string name, std::string value) { request.headers.emplace_back(std::move(name), std::move(value)); };
  const std::string key(api_key);
  if (!uses_custom_endpoint) {
    add("x-quillop-api-key", key);
    if (provider == LlmProvider::Anthropic) add("anthropic-version", "2025-01-01");
  } else {
    // A provider without a case here would be sent without a key header.
    switch (provider) {
      case LlmProvider::OpenAi:
        add("authorization", "Bearer " + key);
        add("x-api-key", key);
        break;
      case LlmProvider::Anthropic:
        add("x-api-key", key);
        add("anthropic-version", "2025-01-01");
        break;
      case LlmProvider::Gemini:
        add("x-goog-api-key", key);
        add("x-api-key", key);
        break;
    }
  }
  add("content-type", "application/json");
  add("x-ai-feature", "ostrel-desktop");
  if (result_id) {
    // An id of nothing but whitespace counts as absent, so an empty header is not sent.
    std::string_view trimmed = infra::trim_whitespace(*result_id);
    if (!trimmed.empty()) add("x-result-id", std::string(trimmed));
  }
  return request;
}

}  // namespace ostrel::llm
