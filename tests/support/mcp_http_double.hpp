#pragma once
// A streamable-HTTP MCP server double on a LoopbackServer. It speaks the real
// wire format at POST /mcp: JSON-RPC requests in, answers as a JSON body or as
// an event stream, the session id handed out by initialize and required on
// every later request (400 without it, as real servers do), and DELETE /mcp
// with that id ending the session (404 for any other id). `tools/list` and
// `tools/call` answer from a script; each method can be given a fault or a
// raw event stream of the test's own bytes. Every request is recorded.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_server.hpp"

namespace ostrel::test {

class McpHttpDouble {
 public:
  // How answers to requests are written.
  enum class AnswerForm {
    json,             // one application/json body
    event_stream,     // one event of text/event-stream, after a notification event
    split_frames,     // the same stream cut into pieces of a few bytes each
  };

  // A fault for every request of one method.
  struct Fault {
    int http_status = 0;                      // non-zero: answer this status with `body`
    std::string body;
    std::optional<int> rpc_error_code;        // answer a JSON-RPC error instead of the result
    std::string rpc_error_message;
    bool omit_result = false;                 // a response with neither result nor error
    bool stall = false;                       // send nothing until the client leaves
    std::string content_type = "text/plain";  // of `body` when `http_status` is set
    bool hold_open = false;                   // keep an event stream open after the response
  };

  McpHttpDouble();
  ~McpHttpDouble();
  McpHttpDouble(const McpHttpDouble&) = delete;
  McpHttpDouble& operator=(const McpHttpDouble&) = delete;

  std::string url() const;  // ".../mcp"
  std::string base_url() const { return server_.base_url(); }
  // Answers at `path` too, exactly as at "/mcp".
  void serve_at(const std::string& path);
  static constexpr const char* session_id = "double-session-7f3a";

  void set_answer_form(AnswerForm form);
  // The name initialize reports in "serverInfo" (default "mcp-http-double").
  void set_server_name(std::string name);
  // The `tools` array answered to tools/list.
  void set_tools(nlohmann::json tools);
  // The result answered to tools/call (default: one text content "ok").
  void set_call_result(nlohmann::json result);
  void set_fault(const std::string& method, Fault fault);
  // Answers `method` with an event stream of these pieces, written as given
  // (lines, line ends and bytes are the test's), then ends it or, with
  // `hold_open`, keeps it open until the client leaves.
  void set_raw_stream(const std::string& method, std::vector<std::string> pieces, bool hold_open = false,
                      std::string content_type = "text/event-stream");
  // The "mcp-session-id" value initialize answers with (default session_id;
  // empty: none), and whether later requests must carry session_id.
  void set_session_header(std::string value, bool require_session);
  // A Set-Cookie header on the initialize answer.
  void set_cookie_at_initialize(std::string cookie);

  // Every JSON-RPC message received, in order, and the raw requests.
  std::vector<nlohmann::json> messages() const;
  std::vector<std::string> methods() const;
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // DELETE requests that named the session, i.e. sessions the client ended.
  std::size_t ended_sessions() const;
  LoopbackServer& server() { return server_; }

 private:
  void answer(const httplib::Request& request, httplib::Response& response);

  mutable std::mutex mutex_;
  AnswerForm form_ = AnswerForm::json;
  std::string server_name_ = "mcp-http-double";
  nlohmann::json tools_ = nlohmann::json::array();
  nlohmann::json call_result_;
  std::map<std::string, Fault> faults_;
  struct RawStream {
    std::vector<std::string> pieces;
    bool hold_open = false;
    std::string content_type;
  };
  std::map<std::string, RawStream> raw_streams_;
  std::string session_header_ = session_id;
  bool require_session_ = true;
  std::string cookie_;
  std::vector<nlohmann::json> messages_;
  std::size_t ended_sessions_ = 0;
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  // Last, so it stops (and its handler threads end) before the state they use goes.
  LoopbackServer server_;
};

}  // namespace ostrel::test
