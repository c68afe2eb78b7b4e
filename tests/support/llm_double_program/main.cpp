// The loopback model service as a program of its own, for tests that start
// the real executable and a browser: it listens on a free loopback port,
// prints "llm double listening on http://127.0.0.1:<port>", answers from a
// script and prints each request it receives as "request <json>" (method,
// path, query, body and the credential headers).
//
//   ostrel_llm_double [--script FILE] [--say TEXT]... [--windowed OPTIONS]
//
// --say queues a streamed text answer for "/chat/completions" (after the
// script's). --windowed makes it an OpenAI-compatible server with a context
// window of its own (support/windowed_server.hpp), OPTIONS a JSON object:
// {"window": tokens, "bytes_per_token": b, "counts_tool_definitions": false,
// "refusal": "llama_cpp" | "vllm" | "openai" | "llama_cpp_python"}; it counts each
// streamed prompt, refuses one past its window in that server's words and
// answers the others "Answered.". While it runs, lines on standard input steer it:
//   enqueue <script>   queues more answers (same form as the script file)
//   release            ends the stalls of every request received so far
// and each is acknowledged, in order, with "control <n> ok" or
// "control <n> failed: <why>" (n counts from 1).
// It ends on SIGTERM or SIGINT, and when its standard input (a pipe or socket) closes,
// so a test that dies without stopping it does not leave it behind.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/llm_double.hpp"
#include "support/llm_script.hpp"
#include "support/windowed_server.hpp"

namespace {

using namespace ostrel::test;
using nlohmann::json;

// Standard output is written from the server's threads and the main loop;
// it outlives both.
std::mutex output_mutex;

int usage(const std::string& why) {
  std::cerr << "ostrel_llm_double: " << why
            << "\nusage: ostrel_llm_double [--script FILE] [--say TEXT]... [--windowed OPTIONS]\n";
  return 2;
}

std::expected<WindowedServer::Options, std::string> windowed_options(const std::string& text) {
  const json given = json::parse(text, nullptr, false);
  if (!given.is_object() || !given.contains("window") || !given["window"].is_number_unsigned())
    return std::unexpected("--windowed needs a JSON object with a \"window\" in tokens");
  WindowedServer::Options options{.window = given["window"].get<std::uint64_t>()};
  options.bytes_per_token = given.value("bytes_per_token", options.bytes_per_token);
  options.counts_tool_definitions = given.value("counts_tool_definitions", options.counts_tool_definitions);
  const std::string refusal = given.value("refusal", std::string("llama_cpp"));
  if (refusal == "llama_cpp") options.refusal = WindowedServer::Refusal::llama_cpp;
  else if (refusal == "vllm") options.refusal = WindowedServer::Refusal::vllm;
  else if (refusal == "openai") options.refusal = WindowedServer::Refusal::openai;
  else if (refusal == "llama_cpp_python") options.refusal = WindowedServer::Refusal::llama_cpp_python;
  else return std::unexpected("unknown refusal " + refusal);
  return options;
}

std::expected<void, std::string> enqueue_script(LlmDouble& service, const std::string& text) {
  json script = json::parse(text, nullptr, false);
  if (script.is_discarded()) return std::unexpected("the script is not JSON");
  auto answers = read_llm_script(script);
  if (!answers) return std::unexpected(answers.error());
  for (auto& [route, response] : *answers) service.enqueue(route, std::move(response));
  return {};
}

// The credential headers a model service reads, so that a test can tell which key a turn carried.
json credential_headers(const httplib::Request& request) {
  json headers = json::object();
  for (const char* name : {"x-quillop-api-key", "authorization", "x-api-key"})
    if (request.has_header(name)) headers[name] = request.get_header_value(name);
  return headers;
}

json request_line(const httplib::Request& request) {
  json body = json::parse(request.body, nullptr, false);
  const auto mark = request.target.find('?');
  return {{"method", request.method},
          {"path", request.path},
          {"query", mark == std::string::npos ? std::string() : request.target.substr(mark + 1)},
          {"body", body.is_discarded() ? json(request.body) : body},
          {"headers", credential_headers(request)}};
}

// Runs one control line from standard input.
std::expected<void, std::string> steer(LlmDouble& service, const std::string& line) {
  if (line == "release") {
    service.release_stalls();
    return {};
  }
  if (line.starts_with("enqueue ")) return enqueue_script(service, line.substr(8));
  return std::unexpected("unknown control line");
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so only the wait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::string script_text;
  std::vector<std::string> sayings;
  std::optional<WindowedServer::Options> windowed;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--script" || arg == "--say" || arg == "--windowed") && i + 1 >= argc)
      return usage(arg + " needs a value");
    if (arg == "--script") {
      std::ifstream file(argv[++i], std::ios::binary);
      if (!file) return usage(std::string("cannot read ") + argv[i]);
      std::ostringstream text;
      text << file.rdbuf();
      script_text = text.str();
    } else if (arg == "--say") {
      sayings.emplace_back(argv[++i]);
    } else if (arg == "--windowed") {
      auto options = windowed_options(argv[++i]);
      if (!options) return usage(options.error());
      windowed = *options;
    } else {
      return usage("unknown argument " + arg);
    }
  }

  LlmDouble service;
  if (!script_text.empty()) {
    if (auto queued = enqueue_script(service, script_text); !queued) return usage("script: " + queued.error());
  }
  for (const auto& text : sayings) {
    service.enqueue(LlmRoute::openai_chat_completions,
                    model_says(text));
  }
  // Requests are printed from the server's threads before they are answered,
  // so a test that sees an answer can already read its request.
  auto print_request = [](const httplib::Request& request) {
    const std::string line = "request " + request_line(request).dump() + "\n";
    std::lock_guard lock(output_mutex);
    std::cout << line << std::flush;
  };
  std::optional<WindowedServer> window_server;
  if (windowed) window_server.emplace(service, *windowed, print_request);
  else service.observe_requests(print_request);
  std::cout << "llm double listening on " << service.base_url() << std::endl;

  struct stat input{};
  const bool watch_input = fstat(STDIN_FILENO, &input) == 0 && (S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode));
  std::string pending_input;
  std::size_t control_lines = 0;
  for (;;) {
    pollfd waiting{.fd = watch_input ? STDIN_FILENO : -1, .events = POLLIN, .revents = 0};
    poll(&waiting, 1, 50);
    if (waiting.revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) break;
      pending_input.append(buffer, static_cast<std::size_t>(got));
      for (auto end = pending_input.find('\n'); end != std::string::npos; end = pending_input.find('\n')) {
        std::string line = pending_input.substr(0, end);
        pending_input.erase(0, end + 1);
        if (line.empty()) continue;
        auto done = steer(service, line);
        std::lock_guard lock(output_mutex);
        std::cout << "control " << ++control_lines << (done ? " ok" : " failed: " + done.error()) << std::endl;
      }
    }
    timespec now{};
    if (sigtimedwait(&stop_signals, nullptr, &now) > 0) break;
  }
  service.release_stalls();
  return 0;
}
