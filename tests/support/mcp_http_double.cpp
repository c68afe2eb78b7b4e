/*
 * Plays an MCP server over HTTP for client tests. The setters store a script under mutex_;
 * answer() copies that script for each POST, records the message and picks one outcome in a fixed
 * order: HTTP fault, session check, notification, raw stream, stall, then a normal reply. Streamed
 * bodies are written by a provider that runs after answer() has returned, so it works on its own
 * copies and on the shared stopping_ flag. The destructor raises that flag first, which lets
 * held-open streams end before server_ is torn down.
 */
#include "support/mcp_http_double.hpp"

#include <thread>

namespace ostrel::test {
namespace {

using nlohmann::json;

json initialize_result(const std::string& server_name) {
  return {{"protocolVersion", "2025-11-25"},
          {"capabilities", {{"tools", {{"listChanged", true}}}}},
          {"serverInfo", {{"name", server_name}, {"version", "1.0.0"}}}};
}

// Cuts text into pieces of `size` bytes, so events and lines span pieces.
std::vector<std::string> pieces_of(const std::string& text, std::size_t size) {
  // `size` must not be zero, or `at` would never advance. The last piece may be shorter: 20 bytes
  // cut by 7 give 7, 7 and 6.
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return pieces;
}

}  // namespace

McpHttpDouble::McpHttpDouble() {
  call_result_ = {{"content", json::array({{{"type", "text"}, {"text", "ok"}}})}};
  serve_at("/mcp");
}

void McpHttpDouble::serve_at(const std::string& path) {
  server_.handle("POST", path, [this](const httplib::Request& request, httplib::Response& response) {
    answer(request, response);
  });
  server_.handle("DELETE", path, [this](const httplib::Request& request, httplib::Response& response) {
    // The comparison is with the constant session_id, not with session_header_, so a test that
    // hands out another id through set_session_header gets 404 here.
    if (request.get_header_value("mcp-session-id") != session_id) {
      response.status = 404;
      return;
    }
    std::lock_guard lock(mutex_);
    ++ended_sessions_;
    response.status = 200;
  });
}

std::size_t McpHttpDouble::ended_sessions() const {
  std::lock_guard lock(mutex_);
  return ended_sessions_;
}

// A handler in a hold_open loop sees the flag within about 20 ms. Without it, such a handler would
// wait until its client left, even while the double is being destroyed.
McpHttpDouble::~McpHttpDouble() { stopping_->store(true); }

std::string McpHttpDouble::url() const { return server_.base_url() + "/mcp"; }

void McpHttpDouble::set_answer_form(AnswerForm form) {
  std::lock_guard lock(mutex_);
  form_ = form;
}

void McpHttpDouble::set_server_name(std::string name) {
  std::lock_guard lock(mutex_);
  server_name_ = std::move(name);
}

void McpHttpDouble::set_tools(json tools) {
  std::lock_guard lock(mutex_);
  tools_ = std::move(tools);
}

void McpHttpDouble::set_call_result(json result) {
  std::lock_guard lock(mutex_);
  call_result_ = std::move(result);
}

// Replaces an earlier fault of the same method; passing a default Fault{} restores normal answers.
void McpHttpDouble::set_fault(const std::string& method, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[method] = std::move(fault);
}

void McpHttpDouble::set_raw_stream(const std::string& method, std::vector<std::string> pieces, bool hold_open,
                                   std::string content_type) {
  std::lock_guard lock(mutex_);
  raw_streams_[method] = RawStream{std::move(pieces), hold_open, std::move(content_type)};
}

void McpHttpDouble::set_session_header(std::string value, bool require_session) {
  std::lock_guard lock(mutex_);
  session_header_ = std::move(value);
  require_session_ = require_session;
}

void McpHttpDouble::set_cookie_at_initialize(std::string cookie) {
  std::lock_guard lock(mutex_);
  cookie_ = std::move(cookie);
}

std::vector<json> McpHttpDouble::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> McpHttpDouble::methods() const {
  std::vector<std::string> names;
  // Goes through messages(), which takes mutex_ and returns a copy. Locking here as well would
  // deadlock, since the mutex is not recursive.
  for (const auto& message : messages()) names.push_back(message.value("method", ""));
  return names;
}

void McpHttpDouble::answer(const httplib::Request& request, httplib::Response& response) {
  // With exceptions turned off, bad JSON comes back as a discarded value. An array, such as a
  // JSON-RPC batch, also gets 400, and neither is added to messages_.
  json message = json::parse(request.body, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    response.status = 400;
    response.set_content("not a JSON-RPC message", "text/plain");
    return;
  }
  const std::string method = message.value("method", "");
  // One lock covers the recording and the copying of the script, so a setter called meanwhile
  // affects the next request and never half of this one. It is released before any answer is
  // built.
  std::unique_lock lock(mutex_);
  messages_.push_back(message);
  const Fault fault = faults_.contains(method) ? faults_.at(method) : Fault{};
  const AnswerForm form = form_;
  const json tools = tools_;
  const json call_result = call_result_;
  const std::string server_name = server_name_;
  const std::optional<RawStream> raw =
      raw_streams_.contains(method) ? std::optional<RawStream>(raw_streams_.at(method)) : std::nullopt;
  const std::string session_header = session_header_;
  const bool require_session = require_session_;
  const std::string cookie = cookie_;
  lock.unlock();

  // Set ahead of the fault check, so an initialize that is answered with a fault still carries the
  // session id and the cookie.
  if (method == "initialize") {
    if (!session_header.empty()) response.set_header("mcp-session-id", session_header);
    if (!cookie.empty()) response.set_header("Set-Cookie", cookie);
  }
  auto stopping = stopping_;
  // Writes the pieces, then ends the body or holds it open until the client leaves.
  auto stream = [&](std::vector<std::string> pieces, bool pause, bool hold_open,
                    const std::string& content_type = "text/event-stream") {
    // The provider outlives this call, so it captures by value; the shared pointer keeps the flag
    // alive for it.
    response.set_chunked_content_provider(
        content_type, [pieces, pause, hold_open, stopping](std::size_t, httplib::DataSink& sink) {
          for (const auto& piece : pieces) {
            if (!sink.write(piece.data(), piece.size())) return false;
            if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // one piece per read
          }
          if (hold_open) {
            while (!stopping->load() && sink.is_writable()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Returning false drops the connection without the closing chunk, while sink.done()
            // below ends the body properly.
            return false;
          }
          sink.done();
          return true;
        });
  };

  // Comes before the session and notification checks, so a notification or a request without a
  // session can be given an HTTP fault too.
  if (fault.http_status != 0) {
    response.status = fault.http_status;
    response.set_content(fault.body, fault.content_type);
    return;
  }
  if (method != "initialize" && require_session && request.get_header_value("mcp-session-id") != session_id) {
    response.status = 400;
    response.set_content(R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Bad Request: No valid session ID provided"},"id":null})",
                         "application/json");
    return;
  }
  // Notifications stop here, so a raw stream, a stall or an RPC error set for their method has no
  // effect on them.
  if (!message.contains("id")) {  // a notification
    response.status = 202;
    return;
  }
  if (raw) {
    stream(raw->pieces, true, raw->hold_open, raw->content_type);
    return;
  }
  if (fault.stall) {
    stream({}, false, true);
    return;
  }

  // The id is echoed as the JSON value it came as, so a number stays a number and a string stays a
  // string.
  json reply = {{"jsonrpc", "2.0"}, {"id", message["id"]}};
  // An RPC error wins over omit_result. With omit_result alone, the reply holds just "jsonrpc" and
  // "id".
  if (fault.rpc_error_code) {
    reply["error"] = {{"code", *fault.rpc_error_code}, {"message", fault.rpc_error_message}};
  } else if (!fault.omit_result) {
    if (method == "initialize") reply["result"] = initialize_result(server_name);
    else if (method == "tools/list") reply["result"] = {{"tools", tools}};
    else if (method == "tools/call") reply["result"] = call_result;
    else reply["error"] = {{"code", -32601}, {"message", "Method not found"}};
  }

  // A plain JSON body is always complete, so the fault's hold_open matters only for the two stream
  // forms below.
  if (form == AnswerForm::json) {
    response.set_content(reply.dump(), "application/json");
    return;
  }
  // The client has to pass over a notification and an SSE comment before it reaches the reply to
  // its id.
  const std::string text =
      sse_event(R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"working"}})",
                "message") +
      ": a comment line\n\n" + sse_event(reply.dump(), "message");
  const bool split = form == AnswerForm::split_frames;
  stream(split ? pieces_of(text, 7) : std::vector<std::string>{text}, split, fault.hold_open);
}

}  // namespace ostrel::test
