#pragma once
// The one calling path of the one-shot model calls (embeddings, image
// analysis, titles, routers, summaries): a role's endpoint URL, one post with
// the role's key and endpoint kind, resent on a fixed schedule while the
// caller's test says the failure is transient, and the shared error texts.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/role_config.hpp"
#include "llm/transport/non_stream_post.hpp"

namespace ostrel::llm {

// The role's base URL without trailing "/" followed by `path` ("/embeddings").
std::string role_endpoint_url(const RoleConfig& role, std::string_view path);

// "<label> API error <status>: <body>".
std::string api_error_text(std::string_view label, const LlmHttpError& error);

struct RetryPolicy {
  // The waits before the second, third, ... attempt (scaled in tests).
  std::span<const std::chrono::milliseconds> delays;
  std::function<bool(const LlmHttpError&)> retryable;
  // Called before each wait with the failure, the number of the attempt about
  // to be made (2, 3, ...), the total attempts and the wait.
  std::function<void(const LlmHttpError&, std::size_t, std::size_t, std::chrono::milliseconds)> on_retry;
};

// Reads the text of a 2xx answer; an error (the parser's text) fails the
// attempt as an answer that is not JSON.
using AnswerReader = std::function<std::expected<void, std::string>(std::string_view text)>;

// As post_one_shot below, each answer's text handed to `read`.
std::expected<void, LlmHttpError> post_one_shot_reading(const RoleConfig& role, std::string_view url,
                                                        const infra::Json& body,
                                                        std::optional<std::string_view> result_id,
                                                        const AnswerReader& read, const RetryPolicy* retry = nullptr,
                                                        const std::stop_token& stop = {});

// Posts `body` in the role's wire format with the result id (none when blank),
// resending the same body while the policy allows. A stop request ends a wait
// at once and returns the last failure.
std::expected<infra::Json, LlmHttpError> post_one_shot(const RoleConfig& role, std::string_view url,
                                                      const infra::Json& body,
                                                      std::optional<std::string_view> result_id,
                                                      const RetryPolicy* retry = nullptr,
                                                      const std::stop_token& stop = {});

}  // namespace ostrel::llm
