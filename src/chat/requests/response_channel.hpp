#pragma once
// The one-answer channel between a waiting question or approval and the
// command that answers it. The sending end lives in the manager's pending map;
// dropping it unanswered closes the channel, which wakes the waiter.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "infra/concurrency/cancellable_wait.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::chat {

template <class T>
struct ResponseChannelState {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::optional<T> value;
  bool closed = false;
};

// Move-only; closes the channel when destroyed without having sent.
template <class T>
class ResponseSender {
 public:
  explicit ResponseSender(std::shared_ptr<ResponseChannelState<T>> state) : state_(std::move(state)) {}
  ResponseSender(ResponseSender&&) noexcept = default;
  ResponseSender& operator=(ResponseSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ResponseSender(const ResponseSender&) = delete;
  ResponseSender& operator=(const ResponseSender&) = delete;
  ~ResponseSender() { close(); }

  // Whether this is the sending end of that channel.
  bool feeds(const std::shared_ptr<ResponseChannelState<T>>& receiver) const { return state_ == receiver; }

  // Delivers the answer; nothing happens when the waiter is gone.
  void send(T value) && {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      state->value.emplace(std::move(value));
    }
    state->changed.notify_all();
  }

 private:
  void close() {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      state->closed = true;
    }
    state->changed.notify_all();
  }

  std::shared_ptr<ResponseChannelState<T>> state_;
};

template <class T>
struct ResponseChannel {
  ResponseSender<T> sender;
  std::shared_ptr<ResponseChannelState<T>> receiver;
};

template <class T>
ResponseChannel<T> make_response_channel() {
  auto state = std::make_shared<ResponseChannelState<T>>();
  return {ResponseSender<T>(state), state};
}

// The answer, or the time-out text when `limit` passes first, the closed text
// when the sending end is dropped unanswered, "E_REQUEST_CANCELLED" when the
// token fires first. Without a token only the answer and the time-out count.
template <class T>
std::expected<T, std::string> await_user_response_or_cancel(const std::shared_ptr<ResponseChannelState<T>>& receiver,
                                                            const std::optional<std::stop_token>& token,
                                                            std::chrono::milliseconds limit,
                                                            std::string_view timed_out_text,
                                                            std::string_view closed_text) {
  std::unique_lock lock(receiver->mutex);
  auto result = infra::wait_for(receiver->changed, lock, token.value_or(std::stop_token{}), limit,
                                [&] { return receiver->value.has_value() || receiver->closed; });
  if (result == infra::WaitResult::cancelled) return std::unexpected(std::string(llm::request_cancelled_error));
  if (result == infra::WaitResult::timed_out) return std::unexpected(std::string(timed_out_text));
  if (receiver->value) return std::move(*receiver->value);
  return std::unexpected(std::string(closed_text));
}

// The asking side's tidy-up after its wait: takes its own entries out of the
// pending map and the payload map. Entries a later exchange under the same key
// put there are left alone. The taken sender is closed after the locks.
template <class T, class Senders, class Payloads>
void remove_own_exchange(Senders& senders, Payloads& payloads, const std::string& key,
                         const std::shared_ptr<ResponseChannelState<T>>& receiver) {
  std::optional<ResponseSender<T>> own;
  bool replaced = false;
  {
    std::lock_guard lock(senders.mutex);
    auto it = senders.value.find(key);
    if (it != senders.value.end()) {
      if (it->second.feeds(receiver)) {
        own.emplace(std::move(it->second));
        senders.value.erase(it);
      } else {
        replaced = true;
      }
    }
  }
  if (replaced) return;
  std::lock_guard lock(payloads.mutex);
  payloads.value.erase(key);
}

// Names one pending question or approval: request id, "::", tool call id.
inline std::string exchange_key(std::string_view request_id, std::string_view tool_call_id) {
  std::string key(request_id);
  key += "::";
  key += tool_call_id;
  return key;
}

}  // namespace ostrel::chat
