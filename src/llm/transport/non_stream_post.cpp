/*
 * Sends one JSON body to a model service and gives back the whole answer as text, as parsed JSON
 * or as a replay answer. The requests run through send_post, which builds the request, gathers the
 * body under a size bound and reports a failed transfer as a plain text; an HTTP refusal is still
 * a value there. What a status outside 2xx means is decided above it: post_llm_text turns it into
 * an LlmHttpError, while post_non_stream_replay passes it on for replay_answer_json to judge.
 * Nothing is kept between calls.
 */
#include "llm/transport/non_stream_post.hpp"

#include <fmt/core.h>

#include "infra/net/http_client.hpp"
#include "infra/text/utf8.hpp"
#include "infra/net/http_status_text.hpp"
#include "llm/transport/llm_request_headers.hpp"
#include "llm/transport/provider_error_text.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {

namespace {

// What a post gives before its body is read as JSON.
struct PostAnswer {
  long code = 0;
  std::string status;  // the status text
  std::string text;    // the body text
  // Passed on by the replay post; post_llm_text drops them.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Gives an error when the transfer fails or the body outgrows the bound. A status that arrives
// with its body, 404 or 500 included, is a value, so a caller has to test the code itself.
std::expected<PostAnswer, std::string> send_post(LlmProvider provider, std::string_view url, std::string_view api_key,
                                                 bool uses_custom_endpoint, const infra::Json& body,
                                                 std::optional<std::string_view> result_id,
                                                 const std::stop_token& stop) {
  infra::HttpRequest request;
  request.method = "POST";
  request.url = std::string(url);
  request.body = infra::json_dump(body);
  // The request is moved in and the returned one takes its place, so the URL and body set above
  // travel through this call.
  request = with_llm_request_headers(std::move(request), api_key, uses_custom_endpoint, provider, result_id);
  // The body is gathered here, not by the client, so a reply past the bound ends the transfer.
  std::string text;
  bool oversized = false;
  auto response = infra::http_stream(request, [&](std::string_view bytes) {
    // The size is tested before the append, so the text never holds more than max_reply_bytes (64
    // MiB, 67108864 bytes). With 67108860 bytes held, a chunk of 4 still fits; a chunk of 5 sets
    // the flag, is not appended and makes the callback return false.
    oversized = text.size() + bytes.size() > max_reply_bytes;
    if (!oversized) text.append(bytes);
    return !oversized;
  }, stop);
  // Tested before the response, so the size message wins whatever http_stream returns after the
  // callback refused a chunk.
  if (oversized)
    return std::unexpected(fmt::format("POST {}: the answer body grew past {} bytes", url, max_reply_bytes));
  if (!response) return std::unexpected(response.error().message);
  response->body = std::move(text);
  // Bodies are read as UTF-8 (what the model services send), malformed
  // sequences replaced.
  return PostAnswer{response->status, infra::http_status_text(response->status), infra::utf8_sanitize(response->body),
                    std::move(response->headers)};
}

// Both ends count: 200 and 299 pass, 199 and 300 do not, so a redirect that reaches this code is a
// failure.
bool is_success(long code) { return code >= 200 && code <= 299; }

}  // namespace

std::expected<LlmTextAnswer, LlmHttpError> post_llm_text(LlmProvider provider, std::string_view url,
                                                          std::string_view api_key, bool uses_custom_endpoint,
                                                          const infra::Json& body,
                                                          std::optional<std::string_view> result_id,
                                                          const std::stop_token& stop) {
  auto answer = send_post(provider, url, api_key, uses_custom_endpoint, body, result_id, stop);
  // An error of send_post carries no HTTP code, so it gets this fixed word in place of a status
  // text. is_embedding_retryable_error looks for the same word, so the two have to change
  // together.
  if (!answer) return std::unexpected(LlmHttpError{"network_error", std::move(answer.error())});
  // The message is the body after provider_error_body, with an HTML page reduced to its words and
  // the text cut to a bounded length, not the raw bytes.
  if (!is_success(answer->code)) return std::unexpected(LlmHttpError{answer->status, provider_error_body(answer->text, answer->status)});
  return LlmTextAnswer{std::move(answer->status), std::move(answer->text)};
}

// A caller of post_llm_text that parses the body itself can report the same failure through this.
// The status stays that of the 2xx answer, such as "200 OK", so the message alone tells what went
// wrong.
LlmHttpError unparsable_answer_error(const LlmTextAnswer& answer, std::string_view parse_error) {
  return LlmHttpError{answer.status, "Failed to parse response JSON: " + std::string(parse_error)};
}

std::expected<infra::Json, LlmHttpError> post_llm_json(LlmProvider provider, std::string_view url,
                                                       std::string_view api_key, bool uses_custom_endpoint,
                                                       const infra::Json& body,
                                                       std::optional<std::string_view> result_id,
                                                       const std::stop_token& stop) {
  auto answer = post_llm_text(provider, url, api_key, uses_custom_endpoint, body, result_id, stop);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The value read from the body may take a sixteenth more than the text bound: 64 MiB plus 4 MiB,
  // 68 MiB in all. When the parse gives no value, its error text becomes the message.
  auto parsed = infra::json_parse_within(answer->text, max_reply_tree_bytes);
  if (!parsed.value) return std::unexpected(unparsable_answer_error(*answer, parsed.error));
  return std::move(*parsed.value);
}

// The result id is a plain text here, so the caller has to pass one; an id of white space alone is
// still left out of the headers.
std::expected<infra::Json, LlmHttpError> post_openai_json_with_result_id(std::string_view url, std::string_view api_key,
                                                                         bool uses_custom_endpoint,
                                                                         const infra::Json& body,
                                                                         std::string_view result_id,
                                                                         const std::stop_token& stop) {
  return post_llm_json(LlmProvider::OpenAi, url, api_key, uses_custom_endpoint, body, result_id, stop);
}

std::expected<infra::Json, LlmHttpError> post_anthropic_json_with_result_id(std::string_view url,
                                                                            std::string_view api_key,
                                                                            bool uses_custom_endpoint,
                                                                            const infra::Json& body,
                                                                            std::string_view result_id,
                                                                            const std::stop_token& stop) {
  return post_llm_json(LlmProvider::Anthropic, url, api_key, uses_custom_endpoint, body, result_id, stop);
}

// With std::nullopt the request goes out without a result id header.
std::expected<infra::Json, LlmHttpError> post_gemini_json_with_optional_result_id(
    std::string_view url, std::string_view api_key, bool uses_custom_endpoint, const infra::Json& body,
    std::optional<std::string_view> result_id, const std::stop_token& stop) {
  return post_llm_json(LlmProvider::Gemini, url, api_key, uses_custom_endpoint, body, result_id, stop);
}

std::expected<ReplayAnswer, std::string> post_non_stream_replay(LlmProvider provider, std::string_view url,
                                                                const RoleConfig& role,
                                                                std::optional<std::string_view> result_id,
                                                                const infra::Json& payload,
                                                                const std::stop_token& stop) {
  auto answer = send_post(provider, url, role.api_key, role.uses_custom_endpoint, payload, result_id, stop);
  if (!answer) return std::unexpected("non-stream replay failed network_error: " + answer.error());
  // A refusal is returned with its headers, so a caller can still read a wait such as Retry-After
  // from it. The text has not been through provider_words yet; replay_answer_json does that for a
  // refusal.
  return ReplayAnswer{answer->code, std::move(answer->headers), std::move(answer->text)};
}

std::expected<infra::Json, std::string> replay_answer_json(const ReplayAnswer& answer) {
  // Serves both the error prefix and provider_error_body, which needs it to notice a page title
  // that merely repeats the status.
  const std::string status = infra::http_status_text(answer.status);
  if (!answer.is_success()) return std::unexpected("non-stream replay failed " + status + ": " + provider_error_body(answer.text, status));
  auto parsed = infra::json_parse_within(answer.text, max_reply_tree_bytes);
  if (!parsed.value) return std::unexpected("non-stream replay failed " + status + ": " + parsed.error);
  return std::move(*parsed.value);
}

infra::Json openai_non_stream_payload(const infra::Json& streamed_payload) {
  infra::Json copy = streamed_payload;
  // A payload that is not an object comes back as it was, since a string key has a place in an
  // object alone. The change is made to the copy, so the caller's streamed payload stays usable.
  if (copy.is_object()) copy["stream"] = false;
  return copy;
}

}  // namespace ostrel::llm
