/*
 * Puts a running request's question to the user and blocks the asking thread until an answer, a
 * stop or the time limit ends the wait. The two functions meet in the pending map:
 * request_ask_response leaves a sender there under the exchange key, and submit_ask_response_impl
 * takes it out and sends through it. Payloads sit in a second map under the same key and its own
 * lock; the two locks are never held together here.
 */
#include "chat/requests/user_questions.hpp"

#include <fmt/core.h>

#include "chat/requests/execution_context.hpp"
#include "chat/requests/response_channel.hpp"
#include "chat/requests/running_requests.hpp"
#include "infra/config/slow_constants.hpp"

namespace ostrel::chat {

std::expected<app::AskResult, std::string> request_ask_response(ChatApp& app, ChatManager& manager,
                                                                std::string_view request_id,
                                                                std::string_view tool_call_id,
                                                                std::string_view question,
                                                                std::optional<std::vector<app::AskOption>> options,
                                                                std::optional<std::string> kind) {
  const auto token = request_cancel_token(manager, request_id);
  if (token && token->stop_requested()) return std::unexpected(std::string(llm::request_cancelled_error));
  auto context = verified_execution_context_for_request(app, manager, request_id);
  if (!context) return std::unexpected(context.error());
  // Returns before anything is registered or emitted, so an unattended run leaves no pending
  // entry.
  if (context->is_verified_scheduled_run())
    return app::AskResult{app::AskFreeText{std::string(unattended_ask_answer)}};

  auto channel = make_response_channel<app::AskResult>();
  const std::string key = exchange_key(request_id, tool_call_id);
  app::AskEventPayload payload{std::string(request_id), std::string(tool_call_id), std::string(question),
                               std::move(options), std::move(kind)};
  {
    // An earlier question under the same key is closed ("Ask cancelled") once
    // its sender is destroyed, after the lock.
    std::optional<ResponseSender<app::AskResult>> replaced;
    std::lock_guard lock(manager.pending_asks->mutex);
    auto [it, inserted] = manager.pending_asks->value.try_emplace(key, std::move(channel.sender));
    if (!inserted) {
      replaced.emplace(std::move(it->second));
      it->second = std::move(channel.sender);
    }
  }
  {
    std::lock_guard lock(manager.pending_ask_payloads->mutex);
    manager.pending_ask_payloads->value.insert_or_assign(key, payload);
  }
  // Emitted only after the sender is in the map; an answer arriving quicker than that would be
  // refused as having no pending ask.
  app.events.emit(app::chat_ask_event, app::to_payload(payload));

  auto outcome = await_user_response_or_cancel(channel.receiver, token,
                                               infra::slow_constant(user_response_wait_limit), "Ask timed out",
                                               "Ask cancelled");
  // Runs whatever the outcome: after a time-out or stop the sender may still be in the map, and a
  // late answer must find nothing there.
  remove_own_exchange(*manager.pending_asks, *manager.pending_ask_payloads, key, channel.receiver);
  if (outcome && std::holds_alternative<app::AskCancelled>(outcome->answer))
    return std::unexpected(std::string(llm::request_cancelled_error));
  return outcome;
}

std::expected<void, std::string> submit_ask_response_impl(ChatManager& manager,
                                                          const std::optional<std::string>& request_id,
                                                          std::string_view tool_call_id, app::AskResult result) {
  if (!request_id) return std::unexpected(std::string("request_id is required"));
  const std::string key = exchange_key(*request_id, tool_call_id);
  std::optional<ResponseSender<app::AskResult>> sender;
  {
    std::lock_guard lock(manager.pending_asks->mutex);
    // Extraction gives the sender to one caller only, so a second answer for the same question
    // finds none and gets the error below.
    if (auto node = manager.pending_asks->value.extract(key)) sender.emplace(std::move(node.mapped()));
  }
  if (!sender)
    return std::unexpected(fmt::format("No pending ask for request {} tool_call_id {}", *request_id, tool_call_id));
  {
    std::lock_guard lock(manager.pending_ask_payloads->mutex);
    manager.pending_ask_payloads->value.erase(key);
  }
  // Sending empties the sender, so its destructor closes nothing afterwards and the waiter sees
  // the value alone.
  std::move(*sender).send(std::move(result));
  return {};
}

}  // namespace ostrel::chat
