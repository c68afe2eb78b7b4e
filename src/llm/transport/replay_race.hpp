#pragma once
// Racing a whole non-stream replay against the request's cancellation token and
// a time limit. The replay runs on a thread of its own with a stop token of its
// own; when the token or the limit wins, that stop token is stopped (its HTTP
// transfer ends at once) and the replay's answer, should it still come, is
// dropped.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include <fmt/core.h>

#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/one_shot.hpp"
#include "infra/config/slow_constants.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {

// The replay's own result, "E_REQUEST_CANCELLED" when the token wins, or
// "non-stream replay failed: no answer within {} seconds" when `limit` (the
// loop's initial chunk time-out) passes first.
template <class T>
std::expected<T, std::string> replay_non_stream_or_cancel(
    std::function<std::expected<T, std::string>(std::stop_token)> replay, const std::stop_token& token,
    std::chrono::seconds limit) {
  if (token.stop_requested()) return std::unexpected(std::string(request_cancelled_error));
  auto answer = std::make_shared<infra::OneShot<std::expected<T, std::string>>>();
  auto thread = infra::BackgroundThread::start("llm replay", [answer, replay = std::move(replay)](std::stop_token stop) {
    answer->send(replay(std::move(stop)));
  });
  if (!thread) return std::unexpected("non-stream replay failed: cannot start it: " + thread.error());
  auto received = answer->receive(infra::slow_constant(limit), token);
  if (received) return std::move(*received);
  thread->request_stop();
  if (received.error() == infra::WaitFailure::cancelled) return std::unexpected(std::string(request_cancelled_error));
  return std::unexpected(fmt::format("{} {} seconds", replay_timeout_prefix, limit.count()));
}

}  // namespace ostrel::llm
