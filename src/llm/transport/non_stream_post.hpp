#pragma once
// One-answer model requests: a POST of a JSON body with the provider's headers,
// waiting for the whole answer and reading it as JSON. They set no time limit
// and retry nothing: a caller that needs a bound passes a stop token it stops
// (or races the call), and the caller judges failures (provider_error_classes).
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/role_config.hpp"

namespace ostrel::llm {

// The failure of a non-stream post. `status` is "network_error" when no
// response head arrived (`message` is then the HTTP client's error text),
// else the status text ("429 Too Many Requests") with the body text as
// `message`, or "Failed to parse response JSON: <parser error>" for a 2xx
// answer that is not JSON.
struct LlmHttpError {
  std::string status;
  std::string message;
};

// A 2xx answer before its body is read as JSON.
struct LlmTextAnswer {
  std::string status;  // the status text
  std::string text;    // the body, as UTF-8
};

// The post of post_llm_json, the body left unread.
std::expected<LlmTextAnswer, LlmHttpError> post_llm_text(LlmProvider provider, std::string_view url,
                                                          std::string_view api_key, bool uses_custom_endpoint,
                                                          const infra::Json& body,
                                                          std::optional<std::string_view> result_id,
                                                          const std::stop_token& stop = {});
// The failure of a 2xx answer that is not JSON, as post_llm_json gives it.
LlmHttpError unparsable_answer_error(const LlmTextAnswer& answer, std::string_view parse_error);

std::expected<infra::Json, LlmHttpError> post_llm_json(LlmProvider provider, std::string_view url,
                                                       std::string_view api_key, bool uses_custom_endpoint,
                                                       const infra::Json& body,
                                                       std::optional<std::string_view> result_id,
                                                       const std::stop_token& stop = {});

std::expected<infra::Json, LlmHttpError> post_openai_json_with_result_id(std::string_view url, std::string_view api_key,
                                                                         bool uses_custom_endpoint,
                                                                         const infra::Json& body,
                                                                         std::string_view result_id,
                                                                         const std::stop_token& stop = {});
std::expected<infra::Json, LlmHttpError> post_anthropic_json_with_result_id(std::string_view url,
                                                                            std::string_view api_key,
                                                                            bool uses_custom_endpoint,
                                                                            const infra::Json& body,
                                                                            std::string_view result_id,
                                                                            const std::stop_token& stop = {});
std::expected<infra::Json, LlmHttpError> post_gemini_json_with_optional_result_id(
    std::string_view url, std::string_view api_key, bool uses_custom_endpoint, const infra::Json& body,
    std::optional<std::string_view> result_id, const std::stop_token& stop = {});

// The answer of a non-stream replay whatever its status: the step reads a
// refusal as it reads a refusal of its streamed request.
struct ReplayAnswer {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string text;                                           // the body as UTF-8
  bool is_success() const { return status >= 200 && status <= 299; }
};

// The post of a non-stream replay of a streamed step: `payload` goes out as
// given (the OpenAI-compatible loop passes openai_non_stream_payload of its
// body) with the provider's headers and the role's key and endpoint kind.
// Error: "non-stream replay failed network_error: <client error>".
// Turning the answer into a step result is the adapter's.
std::expected<ReplayAnswer, std::string> post_non_stream_replay(LlmProvider provider, std::string_view url,
                                                                const RoleConfig& role,
                                                                std::optional<std::string_view> result_id,
                                                                const infra::Json& payload,
                                                                const std::stop_token& stop = {});

// A successful replay's body as JSON. Errors: "non-stream replay failed
// <status text>: <body text>" for a status outside 2xx, or
// "non-stream replay failed <status text>: <parser error>".
std::expected<infra::Json, std::string> replay_answer_json(const ReplayAnswer& answer);

// A copy of a streamed chat-completions body with "stream" set to false (added
// when missing); every other key is left as it was.
infra::Json openai_non_stream_payload(const infra::Json& streamed_payload);

}  // namespace ostrel::llm
