/*
 * Posts one JSON body to a provider and hands the reply's text to a reader, repeating failed
 * attempts as the policy allows. A failed request and a reply the reader refuses both become an
 * LlmHttpError, so one retry test covers both. post_one_shot is the same loop with a reader that
 * keeps the parsed document.
 */
#include "llm/oneshot/oneshot_post.hpp"

#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/slow_constants.hpp"
#include "llm/transport/endpoint_url.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {

std::string role_endpoint_url(const RoleConfig& role, std::string_view path) {
  return endpoint_url(role.base_url, path);
}

// The label "Embedding" with status "429" and message "slow down" gives "Embedding API error 429:
// slow down".
std::string api_error_text(std::string_view label, const LlmHttpError& error) {
  return std::string(label) + " API error " + error.status + ": " + error.message;
}

// `read` runs once for each reply received, so it can run several times in one call and must
// overwrite what an earlier run left.
std::expected<void, LlmHttpError> post_one_shot_reading(const RoleConfig& role, std::string_view url,
                                                        const infra::Json& body,
                                                        std::optional<std::string_view> result_id,
                                                        const AnswerReader& read, const RetryPolicy* retry,
                                                        const std::stop_token& stop) {
  const std::size_t total = retry ? retry->delays.size() + 1 : 1;
  for (std::size_t attempt = 0;; ++attempt) {
    // Starts as success in each round and changes only when the request or the reader fails.
    std::expected<void, LlmHttpError> answer;
    if (auto text = post_llm_text(role.provider, url, role.api_key, role.uses_custom_endpoint, body, result_id, stop)) {
      if (auto read_ok = read(text->text); !read_ok) answer = std::unexpected(unparsable_answer_error(*text, read_ok.error()));
    } else {
      answer = std::unexpected(std::move(text.error()));
    }
    // The order matters: `retry` is tested before it is used, and the count keeps `attempt` a
    // valid index into `delays` below.
    if (answer || !retry || attempt + 1 >= total || !retry->retryable(answer.error())) return answer;
    auto wait = retry->delays[attempt];
    // Names the coming attempt counted from 1: after the first failure `attempt` is 0, so with
    // three delays this reports 2 of 4.
    if (retry->on_retry) retry->on_retry(answer.error(), attempt + 2, total, wait);
    // A stop during the wait returns the last failure, not a separate cancellation error.
    if (!infra::sleep_for(infra::slow_constant(wait), stop)) return answer;
  }
}

std::expected<infra::Json, LlmHttpError> post_one_shot(const RoleConfig& role, std::string_view url,
                                                      const infra::Json& body,
                                                      std::optional<std::string_view> result_id,
                                                      const RetryPolicy* retry, const std::stop_token& stop) {
  infra::Json parsed;
  auto read = [&](std::string_view text) -> std::expected<void, std::string> {
    auto json = infra::json_parse_within(text, max_reply_tree_bytes);
    if (!json.value) return std::unexpected(std::move(json.error));
    parsed = std::move(*json.value);
    return {};
  };
  auto answer = post_one_shot_reading(role, url, body, result_id, read, retry, stop);
  // `parsed` is filled only when the reader succeeds, so the failure is returned first.
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parsed;
}

}  // namespace ostrel::llm
