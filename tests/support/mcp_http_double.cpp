#include "support/mcp_http_double.hpp"

#include <thread>

namespace ostrel::test {
namespace {

using nlohmann::json;

json initialize_result(const std::string& server_name) {
  return {{"protocolVersion", "2025-06-18"},
          {"capabilities", {{"tools", {{"listChanged", true}}}}},
          {"serverInfo", {{"name", server_name}, {"version", "1.0.0"}}}};
}

// Cuts text into pieces of `size` bytes, so events and lines span pieces.
std::vector<std::string> pieces_of(const std::string& text, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return pieces;
}

}  // namespace

McpHttpDouble::McpHttpDouble() {
  call_result_ = {{"content", json::array({{{"type", "text"}, {"text", "ok"}}})}};
  server_.handle("POST", "/mcp", [this](const httplib::Request& request, httplib::Response& response) {
    answer(request, response);
  });
  server_.handle("DELETE", "/mcp", [this](const httplib::Request& request, httplib::Response& response) {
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

void McpHttpDouble::set_fault(const std::string& method, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[method] = std::move(fault);
}

std::vector<json> McpHttpDouble::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> McpHttpDouble::methods() const {
  std::vector<std::string> names;
  for (const auto& message : messages()) names.push_back(message.value("method", ""));
  return names;
}

void McpHttpDouble::answer(const httplib::Request& request, httplib::Response& response) {
  json message = json::parse(request.body, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    response.status = 400;
    response.set_content("not a JSON-RPC message", "text/plain");
    return;
  }
  const std::string method = message.value("method", "");
  std::unique_lock lock(mutex_);
  messages_.push_back(message);
  const Fault fault = faults_.contains(method) ? faults_.at(method) : Fault{};
  const AnswerForm form = form_;
  const json tools = tools_;
  const json call_result = call_result_;
  const std::string server_name = server_name_;
  lock.unlock();

  if (fault.http_status != 0) {
    response.status = fault.http_status;
    response.set_content(fault.body, "text/plain");
    return;
  }
  if (method != "initialize" && request.get_header_value("mcp-session-id") != session_id) {
    response.status = 400;
    response.set_content(R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Bad Request: No valid session ID provided"},"id":null})",
                         "application/json");
    return;
  }
  if (method == "initialize") response.set_header("mcp-session-id", session_id);
  if (!message.contains("id")) {  // a notification
    response.status = 202;
    return;
  }
  if (fault.stall) {
    auto stopping = stopping_;
    response.set_chunked_content_provider("text/event-stream", [stopping](std::size_t, httplib::DataSink& sink) {
      while (!stopping->load() && sink.is_writable()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return false;
    });
    return;
  }

  json reply = {{"jsonrpc", "2.0"}, {"id", message["id"]}};
  if (fault.rpc_error_code) {
    reply["error"] = {{"code", *fault.rpc_error_code}, {"message", fault.rpc_error_message}};
  } else if (!fault.omit_result) {
    if (method == "initialize") reply["result"] = initialize_result(server_name);
    else if (method == "tools/list") reply["result"] = {{"tools", tools}};
    else if (method == "tools/call") reply["result"] = call_result;
    else reply["error"] = {{"code", -32601}, {"message", "Method not found"}};
  }

  if (form == AnswerForm::json) {
    response.set_content(reply.dump(), "application/json");
    return;
  }
  const std::string stream =
      sse_event(R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"working"}})",
                "message") +
      ": a comment line\n\n" + sse_event(reply.dump(), "message");
  auto pieces = form == AnswerForm::split_frames ? pieces_of(stream, 7) : std::vector<std::string>{stream};
  const bool pause = form == AnswerForm::split_frames;
  response.set_chunked_content_provider("text/event-stream", [pieces, pause](std::size_t, httplib::DataSink& sink) {
    for (const auto& piece : pieces) {
      if (!sink.write(piece.data(), piece.size())) return false;
      if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // one piece per read
    }
    sink.done();
    return true;
  });
}

}  // namespace ostrel::test
