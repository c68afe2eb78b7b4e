#pragma once
// A small synchronous client of the bridge protocol for end-to-end tests:
// connects to /bridge, sends the window token, makes calls and reads events.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::test {

struct BridgeAnswer {
  bool ok = false;
  infra::OrderedJson value;  // the value when ok
  std::string error;         // the error text when not ok
};

struct BridgeEvent {
  std::string name;
  infra::OrderedJson payload;
};

class BridgeClient {
 public:
  struct Options {
    std::string host_header;    // default "127.0.0.1:<port>"
    std::string origin_header;  // default none
  };

  // Connects and upgrades; throws std::runtime_error when the upgrade is refused.
  BridgeClient(std::uint16_t port, Options options);
  explicit BridgeClient(std::uint16_t port) : BridgeClient(port, Options{}) {}
  ~BridgeClient();

  void send_text(const std::string& text);
  void send_token(const std::string& token);
  // Sends a call and waits for its answer (events read meanwhile are kept).
  BridgeAnswer call(const std::string& command, const infra::OrderedJson& args = infra::OrderedJson::object(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends a call without waiting; answers come back through read_answer.
  std::int64_t send_call(const std::string& command, const infra::OrderedJson& args);
  BridgeAnswer read_answer(std::int64_t id, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The next raw frame, or nullopt when the socket is closed or the time passes.
  std::optional<std::string> read_frame(std::chrono::milliseconds timeout);
  // The next raw frame that is not an event (events read meanwhile are kept
  // for wait_event), or nullopt when the socket is closed or the time passes.
  std::optional<std::string> read_answer_frame(std::chrono::milliseconds timeout);
  std::optional<BridgeEvent> wait_event(const std::string& name, std::chrono::milliseconds timeout);
  // True when the server closed the socket within the time.
  bool closed_by_server(std::chrono::milliseconds timeout);
  // The code of the server's close frame once the socket is closed; none when it closed without one.
  std::optional<std::uint16_t> close_code() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::int64_t next_id_ = 1;
  std::vector<infra::OrderedJson> pending_;  // frames read while waiting for something else
};

struct HttpAnswer {
  int status = 0;
  std::string body;  // as sent (still encoded when content_encoding is set)
  std::string content_type;
  std::string content_security_policy;
  std::string content_encoding;
  std::string cache_control;
};

// Any request on the bridge's HTTP side with the answer's every header, in order.
struct HttpExchange {
  int status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};
HttpExchange bridge_http_request(std::uint16_t port, const std::string& method, const std::string& target,
                                 const std::vector<std::pair<std::string, std::string>>& headers = {});

// GET on the bridge's HTTP side whose body is read a piece at a time and not
// kept: `on_piece(bytes_so_far)` runs after each piece. Answers the status and
// the body's length.
struct StreamedAnswer {
  int status = 0;
  std::uint64_t length = 0;
};
StreamedAnswer bridge_http_stream(std::uint16_t port, const std::string& target,
                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                  const std::function<void(std::uint64_t)>& on_piece);

// GET on the bridge's HTTP side; `accept_encoding`, when given, is sent as the
// Accept-Encoding header.
HttpAnswer bridge_http_get(std::uint16_t port, const std::string& target, const std::string& host_header = {},
                           const std::string& accept_encoding = {});

}  // namespace ostrel::test
