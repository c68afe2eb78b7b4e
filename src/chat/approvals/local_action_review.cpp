/*
 * Runs a tool's automatic review on a background thread and waits for its verdict up to the time
 * limit, while the request's own stop token can end the wait earlier. The verdict travels through
 * a one-shot channel shared by both sides, and a start that fails, a cancellation or a time-out
 * comes back as an error string.
 */
#include "chat/approvals/local_action_review.hpp"

#include <fmt/core.h>

#include <memory>

#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/one_shot.hpp"
#include "infra/config/slow_constants.hpp"
#include "llm/llm_settings.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::chat {

std::chrono::milliseconds tool_auto_review_time_limit() {
  return infra::slow_constant(std::chrono::duration_cast<std::chrono::milliseconds>(llm::initial_stream_chunk_timeout()));
}

std::expected<ToolAutoReviewDecision, std::string> run_bounded_tool_auto_review(std::string_view request_id,
                                                                                const tools::ToolReviewRequest& request,
                                                                                std::stop_token token) {
  using Verdict = std::expected<ToolAutoReviewDecision, std::string>;
  if (token.stop_requested()) return std::unexpected(std::string(llm::request_cancelled_error));
  auto verdict = std::make_shared<infra::OneShot<Verdict>>();
  // The id and the request are copied into the thread's function and the channel is held by shared
  // pointer, so a review that is still running after this call returns does not depend on the
  // caller's arguments.
  auto review = infra::BackgroundThread::start(
      "tool auto review", [verdict, id = std::string(request_id), request](std::stop_token stop) {
        verdict->send(tools::run_tool_auto_review(id, request, std::move(stop)));
      });
  if (!review) return std::unexpected("automatic review could not start: " + review.error());
  const auto limit = tool_auto_review_time_limit();
  auto received = verdict->receive(limit, token);
  if (received) return std::move(*received);
  review->request_stop();
  if (received.error() == infra::WaitFailure::cancelled)
    return std::unexpected(std::string(llm::request_cancelled_error));
  // The cast drops fractions of a second: a limit of 1500 ms is reported as 1.
  return std::unexpected(fmt::format("automatic review timed out after {} seconds",
                                     std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
}

}  // namespace ostrel::chat
