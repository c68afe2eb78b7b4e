#pragma once
// One model request in flight, read by the request's task. The transfer runs
// on a thread of its own and hands over the response head and then the body's
// chunks; every wait here races the request's cancellation token (no branch
// has priority: among the ready ones a random one decides) and a time limit.
// A stopped token or a dropped response ends the transfer at once.
//
// The limits: the wait for the response head and the read of an error body
// end after `response_limit` (the loop's initial chunk time-out), so a server
// that accepts and never answers cannot hold a turn; each chunk wait ends
// after its chunk time-out. All of them are slow constants (shortened only by
// the test time scale); the messages name the unscaled seconds.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/role_config.hpp"

namespace ostrel::llm {

namespace detail {
struct ResponseChannel;
struct ResponseAccess;
}  // namespace detail

// A response whose head has arrived; its body is read with the waits below.
class LlmResponse {
 public:
  LlmResponse(LlmResponse&&) noexcept = default;
  LlmResponse& operator=(LlmResponse&&) noexcept;
  ~LlmResponse();  // ends the transfer when the body was not read to its end

  // Ends the transfer and waits until its connection is closed (a few seconds
  // at most), so a request sent next does not queue behind this one on a
  // server that answers one request at a time.
  void close();

  long status() const { return status_; }
  bool is_success() const { return status_ >= 200 && status_ <= 299; }
  // Names lower-cased, in arrival order.
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

 private:
  friend struct detail::ResponseAccess;
  LlmResponse(std::shared_ptr<detail::ResponseChannel> channel, long status,
              std::vector<std::pair<std::string, std::string>> headers);

  std::shared_ptr<detail::ResponseChannel> channel_;
  long status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
};

// POSTs `body` (JSON) to `url` with the headers of `provider` and the role's
// key and endpoint kind, then waits for the response head. Outcomes: the
// response whatever its status; the HTTP client's error text; "E_REQUEST_CANCELLED";
// or "The model service sent no response within {} seconds" after
// `response_limit` (logged with the address).
std::expected<LlmResponse, std::string> send_llm_request_or_cancel(std::string_view url, const RoleConfig& role,
                                                                   LlmProvider provider,
                                                                   std::optional<std::string_view> result_id,
                                                                   const infra::Json& body,
                                                                   const std::stop_token& token,
                                                                   std::chrono::seconds response_limit);
// The same with the body's JSON text as it is to be sent.
std::expected<LlmResponse, std::string> send_llm_request_or_cancel(std::string_view url, const RoleConfig& role,
                                                                   LlmProvider provider,
                                                                   std::optional<std::string_view> result_id,
                                                                   std::string body_text,
                                                                   const std::stop_token& token,
                                                                   std::chrono::seconds response_limit);

// An error body is read up to this many bytes; a longer one is cut there.
inline constexpr std::size_t max_error_body_bytes = std::size_t{1} << 20;

// Reads the rest of the body as text (invalid UTF-8 replaced). Outcomes: the
// text; the HTTP client's error text; "E_REQUEST_CANCELLED"; or
// "POST <url>: response body not complete within {} seconds" after `limit`
// (the loop's initial chunk time-out), followed by words for the user that
// name the wait and its setting.
std::expected<std::string, std::string> read_response_text_or_cancel(LlmResponse& response,
                                                                     const std::stop_token& token,
                                                                     std::chrono::seconds limit);

// The settings of one chunk wait, given by the loop for each wait.
struct ChunkWait {
  std::chrono::seconds chunk_timeout{90};
  // None: the heartbeat never runs during this wait.
  std::optional<std::chrono::seconds> heartbeat_interval;
  // Runs each time the interval passes without a chunk; an error ends the wait
  // with its text. It never extends the chunk time-out.
  std::function<std::expected<void, std::string>()> heartbeat;
  // The chunk time-out counts from here when set (the loop's choice: the last
  // chunk that carried events, or the last bytes of a keep-alive), else from
  // the start of the wait.
  std::optional<std::chrono::steady_clock::time_point> counted_from;
};

struct StreamData {
  std::string bytes;
};
struct StreamEnded {};
struct StreamFailed {
  std::string error;
};
using StreamItem = std::variant<StreamData, StreamEnded, StreamFailed>;

// The next chunk of the body, its end, or an error: "E_REQUEST_CANCELLED",
// "Stream timeout - no data received for {} seconds", "Stream error: error
// decoding response body; source[1]: <transport failure>", or the heartbeat's
// error. The chunk time-out counts from the start of this call.
StreamItem next_stream_item_or_cancel_with_heartbeat(LlmResponse& response, const std::stop_token& token,
                                                     const ChunkWait& wait);

}  // namespace ostrel::llm
