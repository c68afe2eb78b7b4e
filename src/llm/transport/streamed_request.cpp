/*
 * Sends a model request on a background thread and lets the calling task read the answer through a
 * shared channel. send_llm_request_or_cancel builds the request, start_transfer launches the
 * thread, and its callbacks fill the channel with the head, the chunks and at last the outcome.
 * Two readers drain the body: one gathers it whole as text, the other hands out one chunk per
 * call. The thread owns a share of the channel, so letting go of a response has to request a stop
 * as well.
 */
#include "llm/transport/streamed_request.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>

#include <fmt/core.h>

#include "infra/concurrency/background_thread.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/net/http_client.hpp"
#include "infra/log/log.hpp"
#include "infra/net/url.hpp"
#include "infra/text/utf8.hpp"
#include "llm/transport/llm_request_headers.hpp"
#include "llm/transport/stream_errors.hpp"
#include "llm/transport/unanswered_request.hpp"

namespace ostrel::llm {
namespace detail {

// What the transfer thread hands to the reading task, under one mutex.
struct ResponseChannel {
  // Guards head, chunks, buffered_bytes, finished and failure. The label is written before the
  // thread starts and only read afterwards, and transfer_stop synchronises itself, so both are
  // used without it.
  std::mutex mutex;
  // Readers wait here for a head, a chunk or the end, and the transfer waits here for room, so
  // every notification is notify_all: notify_one could wake the wrong side. The _any variant is
  // needed for waits that take a stop token.
  std::condition_variable_any changed;
  std::optional<infra::HttpResponse> head;
  std::deque<std::string> chunks;
  // The sum of the sizes in chunks: on_chunk adds, and both readers subtract as they pop. If it
  // drifted upwards, the transfer could wait for room beside an empty queue.
  std::size_t buffered_bytes = 0;
  // Set in the same locked step as failure, so a reader that sees finished also sees whether the
  // transfer failed.
  bool finished = false;
  std::optional<infra::HttpError> failure;
  // Stopped by the request's token, by a dropped response and by shutdown.
  std::stop_source transfer_stop;
  std::string label;  // "POST <url without credentials>"
};

struct ResponseAccess {
  static LlmResponse make(std::shared_ptr<ResponseChannel> channel, infra::HttpResponse head) {
    return LlmResponse(std::move(channel), head.status, std::move(head.headers));
  }
  // Dereferences without a check, so the response must still hold its channel; one that was moved
  // from does not.
  static ResponseChannel& channel(LlmResponse& response) { return *response.channel_; }
};

}  // namespace detail

namespace {

using detail::ResponseChannel;
using infra::Deadline;

// A fast reader never waits on this; a stalled one stops the transfer from
// buffering the whole body in memory.
constexpr std::size_t max_buffered_bytes = 8 * 1024 * 1024;

// Waits on the channel until `ready`, the token or the deadline.
template <class Ready>
void wait_on(ResponseChannel& channel, std::unique_lock<std::mutex>& lock, const std::stop_token& token,
             Deadline deadline, Ready ready) {
  // Does not say why the wait ended, so callers test their conditions again while still holding
  // the lock.
  if (deadline == infra::no_deadline) channel.changed.wait(lock, token, ready);
  else channel.changed.wait_until(lock, token, deadline, ready);
}

// Among the branches that are ready, one chosen at random: no branch of a race
// has priority over another. -1 when none is ready.
template <std::size_t N>
int pick_ready(const std::array<bool, N>& ready) {
  thread_local std::minstd_rand random{std::random_device{}()};
  int count = static_cast<int>(std::count(ready.begin(), ready.end(), true));
  if (count == 0) return -1;
  // Draws a position among the ready branches, not an index into the array. For {true, false,
  // true} count is 2; a draw of 1 skips index 0, passes over index 1 and returns 2.
  int chosen = std::uniform_int_distribution<int>(0, count - 1)(random);
  for (std::size_t i = 0; i < N; ++i)
    if (ready[i] && chosen-- == 0) return static_cast<int>(i);
  return -1;
}

std::expected<std::shared_ptr<ResponseChannel>, std::string> start_transfer(infra::HttpRequest request,
                                                                            const std::stop_token& token) {
  auto channel = std::make_shared<ResponseChannel>();
  channel->label = fmt::format("{} {}", request.method, infra::url_without_credentials(request.url));
  // The lambda copies the shared pointer, so the channel outlives a response dropped while the
  // transfer is still winding down.
  auto run = [channel, request = std::move(request), token](std::stop_token thread_token) {
    ResponseChannel& ch = *channel;
    // Both sources feed the one transfer_stop. A stop_callback built on a token that is already
    // stopped runs in its constructor, so a cancellation that came before this thread got going is
    // not missed.
    std::stop_callback on_shutdown(thread_token, [&ch] { ch.transfer_stop.request_stop(); });
    std::stop_callback on_cancel(token, [&ch] { ch.transfer_stop.request_stop(); });
    const std::stop_token transfer_token = ch.transfer_stop.get_token();
    auto on_headers = [&ch](const infra::HttpResponse& head) {
      {
        std::lock_guard lock(ch.mutex);
        ch.head = head;
      }
      ch.changed.notify_all();
    };
    auto on_chunk = [&ch, &transfer_token](std::string_view bytes) {
      if (bytes.empty()) return true;
      std::unique_lock lock(ch.mutex);
      // The room test looks at what is already queued, not at the new piece, so the buffer can
      // pass the limit by one chunk: with 8388607 bytes queued a 16384-byte piece still goes in.
      // The token releases a transfer whose reader has gone.
      ch.changed.wait(lock, transfer_token, [&] { return ch.buffered_bytes < max_buffered_bytes; });
      if (transfer_token.stop_requested()) return false;
      ch.chunks.emplace_back(bytes);
      ch.buffered_bytes += bytes.size();
      lock.unlock();
      ch.changed.notify_all();
      return true;
    };
    std::expected<infra::HttpResponse, infra::HttpError> result;
    try {
      result = infra::http_stream(request, on_chunk, transfer_token, on_headers);
    } catch (const std::exception& error) {
      // An exception becomes an ordinary failure, so the code below still sets finished; otherwise
      // readers would wait until their time limit.
      result = std::unexpected(infra::HttpError{infra::HttpErrorKind::other, ch.label + ": " + error.what()});
    }
    {
      std::lock_guard lock(ch.mutex);
      if (!result) ch.failure = std::move(result.error());
      ch.finished = true;
    }
    ch.changed.notify_all();
  };
  auto thread = infra::BackgroundThread::start("llm request", std::move(run));
  if (!thread) return std::unexpected(fmt::format("{}: cannot start the request: {}", channel->label, thread.error()));
  return channel;
}

// Needs no lock and may be called again on a stopped channel. It also wakes a transfer waiting for
// room in on_chunk.
void stop_transfer(ResponseChannel& channel) { channel.transfer_stop.request_stop(); }

std::string cancelled() { return std::string(request_cancelled_error); }

}  // namespace

LlmResponse::LlmResponse(std::shared_ptr<detail::ResponseChannel> channel, long status,
                         std::vector<std::pair<std::string, std::string>> headers)
    : channel_(std::move(channel)), status_(status), headers_(std::move(headers)) {}

LlmResponse& LlmResponse::operator=(LlmResponse&& other) noexcept {
  if (this != &other) {
    // The transfer thread holds its own reference to the old channel, so replacing the pointer
    // alone would leave that transfer running.
    if (channel_) stop_transfer(*channel_);
    channel_ = std::move(other.channel_);
    status_ = other.status_;
    headers_ = std::move(other.headers_);
  }
  return *this;
}

LlmResponse::~LlmResponse() {
  // A moved-from response has a null channel, so the transfer goes on for the new owner.
  if (channel_) stop_transfer(*channel_);
}

void LlmResponse::close() {
  if (!channel_) return;
  ResponseChannel& channel = *channel_;
  stop_transfer(channel);
  // The client ends a stopped transfer at once; the bound only guards a hang.
  constexpr auto closing_limit = std::chrono::seconds(5);
  std::unique_lock lock(channel.mutex);
  // finished is set after http_stream has returned. The result of the wait is ignored, so a
  // transfer that overruns the limit is left to end on its own, already told to stop.
  channel.changed.wait_for(lock, closing_limit, [&] { return channel.finished; });
}

std::expected<LlmResponse, std::string> send_llm_request_or_cancel(std::string_view url, const RoleConfig& role,
                                                                   LlmProvider provider,
                                                                   std::optional<std::string_view> result_id,
                                                                   const infra::Json& body,
                                                                   const std::stop_token& token,
                                                                   std::chrono::seconds response_limit) {
  return send_llm_request_or_cancel(url, role, provider, result_id, infra::json_dump(body), token, response_limit);
}

std::expected<LlmResponse, std::string> send_llm_request_or_cancel(std::string_view url, const RoleConfig& role,
                                                                   LlmProvider provider,
                                                                   std::optional<std::string_view> result_id,
                                                                   std::string body_text,
                                                                   const std::stop_token& token,
                                                                   std::chrono::seconds response_limit) {
  if (token.stop_requested()) return std::unexpected(cancelled());
  infra::HttpRequest request;
  request.method = "POST";
  request.url = std::string(url);
  request.body = std::move(body_text);
  request = with_llm_request_headers(std::move(request), role.api_key, role.uses_custom_endpoint, provider, result_id);
  auto started = start_transfer(std::move(request), token);
  if (!started) return std::unexpected(started.error());
  std::shared_ptr<ResponseChannel> channel = std::move(*started);

  // The clock starts once the transfer thread has been launched and covers the wait for the head
  // only; the body reads take limits of their own.
  const Deadline deadline = infra::deadline_after(infra::slow_constant(response_limit));
  std::unique_lock lock(channel->mutex);
  while (true) {
    wait_on(*channel, lock, token, deadline, [&] { return channel->head || channel->finished; });
    const bool answered = channel->head || channel->finished;
    switch (pick_ready(std::array{token.stop_requested(), infra::SteadyClock::now() >= deadline, answered})) {
      case 0:
        stop_transfer(*channel);
        return std::unexpected(cancelled());
      case 1: {
        stop_transfer(*channel);
        // The address goes to the log only: the text reaches the user as it stands.
        const std::string reason = fmt::format("no response within {} seconds", response_limit.count());
        infra::log_args("WARN", "[llm] {}: {}", channel->label, reason);
        return std::unexpected("The model service sent " + reason);
      }
      case 2: {
        // The head is looked at before the failure: a transfer that broke off after its head still
        // yields a response, and the failure comes up when the body is read.
        if (channel->head) {
          infra::HttpResponse head = *channel->head;
          lock.unlock();
          return detail::ResponseAccess::make(std::move(channel), std::move(head));
        }
        if (channel->failure) {
          std::string error = channel->failure->message;
          // A refused connection keeps the client's text, which the interface
          // words with the address; an empty reply is named here.
          if (channel->failure->kind != infra::HttpErrorKind::connect)
            if (auto words = unanswered_request_words(*channel->failure, url))
              error += fmt::format(" {} {}", model_provider_error_marker, *words);
          return std::unexpected(std::move(error));
        }
        return std::unexpected(channel->label + ": transfer ended without a response");
      }
      default:
        break;  // woken without a ready branch
    }
  }
}

std::expected<std::string, std::string> read_response_text_or_cancel(LlmResponse& response,
                                                                     const std::stop_token& token,
                                                                     std::chrono::seconds limit) {
  ResponseChannel& channel = detail::ResponseAccess::channel(response);
  // One deadline for the entire body; arriving chunks do not extend it.
  const Deadline deadline = infra::deadline_after(infra::slow_constant(limit));
  std::string body;
  std::unique_lock lock(channel.mutex);
  while (true) {
    wait_on(channel, lock, token, deadline, [&] { return channel.finished || !channel.chunks.empty(); });
    // Draining and the test of finished further down happen under one hold of the lock, so when
    // finished is picked no chunk can still be queued.
    while (!channel.chunks.empty()) {
      body += channel.chunks.front();
      channel.buffered_bytes -= channel.chunks.front().size();
      channel.chunks.pop_front();
    }
    channel.changed.notify_all();  // room for the transfer again
    if (body.size() > max_error_body_bytes) {
      // An error text needs the start of the body; the rest is not waited for.
      stop_transfer(channel);
      // At a limit of 1048576 bytes, a body of 1048577 loses its last byte, while one of exactly
      // 1048576 goes on waiting for the end. The cut may split a UTF-8 character, which
      // utf8_sanitize then replaces.
      body.resize(max_error_body_bytes);
      return infra::utf8_sanitize(body);
    }
    switch (pick_ready(std::array{token.stop_requested(), infra::SteadyClock::now() >= deadline, channel.finished})) {
      case 0:
        stop_transfer(channel);
        return std::unexpected(cancelled());
      case 1:
        stop_transfer(channel);
        return std::unexpected(fmt::format(
            "{}: response body not complete within {} seconds {} The model service answered but did not finish "
            "sending its answer within {} seconds (LLM_INITIAL_STREAM_CHUNK_TIMEOUT_SECS sets this wait, at most "
            "600 seconds). Check that it is still running, then try again.",
            channel.label, limit.count(), model_provider_error_marker, limit.count()));
      case 2:
        if (channel.failure) return std::unexpected(channel.failure->message);
        return infra::utf8_sanitize(body);
      default:
        break;
    }
  }
}

StreamItem next_stream_item_or_cancel_with_heartbeat(LlmResponse& response, const std::stop_token& token,
                                                     const ChunkWait& wait) {
  ResponseChannel& channel = detail::ResponseAccess::channel(response);
  // A counted_from in the past shortens the wait: 60 seconds ago with a 90-second time-out leaves
  // 30, at normal scale.
  const Deadline chunk_deadline = wait.counted_from
                                     ? *wait.counted_from + infra::slow_constant(wait.chunk_timeout)
                                     : infra::deadline_after(infra::slow_constant(wait.chunk_timeout));
  std::optional<std::chrono::milliseconds> interval;
  if (wait.heartbeat_interval) interval = infra::slow_constant(*wait.heartbeat_interval);
  Deadline heartbeat_due = interval ? infra::deadline_after(*interval) : infra::no_deadline;

  std::unique_lock lock(channel.mutex);
  while (true) {
    auto stream_ready = [&] { return !channel.chunks.empty() || channel.finished; };
    wait_on(channel, lock, token, std::min(chunk_deadline, heartbeat_due), stream_ready);
    const auto now = infra::SteadyClock::now();
    switch (pick_ready(std::array{token.stop_requested(), now >= chunk_deadline, stream_ready(),
                                  interval.has_value() && now >= heartbeat_due})) {
      case 0:
        return StreamFailed{cancelled()};
      case 1:
        return StreamFailed{stream_timeout_error(wait.chunk_timeout)};
      case 2: {
        // Queued chunks go out before the end is reported, so data received ahead of a failure is
        // still delivered, one chunk per call.
        if (!channel.chunks.empty()) {
          StreamData data{std::move(channel.chunks.front())};
          channel.chunks.pop_front();
          channel.buffered_bytes -= data.bytes.size();
          lock.unlock();
          channel.changed.notify_all();
          return data;
        }
        // A transfer ended by this request's own stop reports the stop, not the
        // transport error it caused.
        if (channel.failure && token.stop_requested()) return StreamFailed{cancelled()};
        if (channel.failure)
          return StreamFailed{"Stream error: " + stream_error_with_sources(ErrorWithSources{
                                                     std::string(body_decoding_error), {channel.failure->message}})};
        return StreamEnded{};
      }
      case 3: {
        // The callback runs without the lock, so the transfer can keep queueing chunks meanwhile.
        lock.unlock();
        auto beat = wait.heartbeat ? wait.heartbeat() : std::expected<void, std::string>{};
        if (!beat) return StreamFailed{std::move(beat.error())};
        // Counted from the end of the callback, so a slow heartbeat does not make the next one due
        // at once. chunk_deadline stays as it was.
        heartbeat_due = infra::deadline_after(*interval);
        lock.lock();
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace ostrel::llm
