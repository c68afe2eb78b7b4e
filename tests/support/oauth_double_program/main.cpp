// The region's sign-in server double as a program of its own, for the
// interface's end-to-end tests: it listens on a free loopback port, prints
// "oauth double listening on http://127.0.0.1:<port>" and prints each token
// request as "token <json>" ({"fields": [[name, value], ...]}) once answered.
//
//   ostrel_oauth_double --client-id ID --client-secret SECRET
//
// Lines on standard input steer it, each acknowledged with "control <n> ok"
// or "control <n> failed: <why>":
//   status <code>     the token endpoint answers this status from now on
//   reply <json>      the token endpoint answers this body with 200 from now on
// It ends on SIGTERM or SIGINT, and when its standard input (a pipe) closes.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <expected>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/oauth_server_double.hpp"

namespace {

using namespace ostrel::test;
using nlohmann::json;

int usage(const std::string& why) {
  std::cerr << "ostrel_oauth_double: " << why << "\nusage: ostrel_oauth_double --client-id ID --client-secret SECRET\n";
  return 2;
}

std::expected<void, std::string> steer(OAuthServerDouble& server, const std::string& line) {
  if (line.starts_with("status ")) {
    try {
      server.set_token_status(std::stoi(line.substr(7)));
    } catch (...) {
      return std::unexpected("status needs a number");
    }
    return {};
  }
  if (line.starts_with("reply ")) {
    json reply = json::parse(line.substr(6), nullptr, false);
    if (reply.is_discarded()) return std::unexpected("the reply is not JSON");
    server.set_token_reply(std::move(reply));
    return {};
  }
  return std::unexpected("unknown control line");
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::string client_id;
  std::string client_secret;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage(arg + " needs a value");
    if (arg == "--client-id") client_id = argv[++i];
    else if (arg == "--client-secret") client_secret = argv[++i];
    else return usage("unknown argument " + arg);
  }
  if (client_id.empty() || client_secret.empty()) return usage("both the client id and the secret are needed");

  OAuthServerDouble server(client_id, client_secret);
  std::cout << "oauth double listening on " << server.base_url() << std::endl;

  struct stat input{};
  const bool watch_input = fstat(STDIN_FILENO, &input) == 0 && (S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode));
  std::string pending_input;
  std::size_t control_lines = 0;
  std::size_t reported = 0;
  for (;;) {
    pollfd waiting{.fd = watch_input ? STDIN_FILENO : -1, .events = POLLIN, .revents = 0};
    poll(&waiting, 1, 50);
    // The requests are reported from this loop, after the double has answered them.
    const auto requests = server.token_requests();
    for (; reported < requests.size(); ++reported) {
      json fields = json::array();
      for (const auto& [name, value] : OAuthServerDouble::form_fields(requests[reported].body)) fields.push_back({name, value});
      std::cout << "token " << json{{"fields", fields}}.dump() << std::endl;
    }
    if (waiting.revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) break;
      pending_input.append(buffer, static_cast<std::size_t>(got));
      for (auto end = pending_input.find('\n'); end != std::string::npos; end = pending_input.find('\n')) {
        std::string line = pending_input.substr(0, end);
        pending_input.erase(0, end + 1);
        if (line.empty()) continue;
        auto done = steer(server, line);
        std::cout << "control " << ++control_lines << (done ? " ok" : " failed: " + done.error()) << std::endl;
      }
    }
    timespec now{};
    if (sigtimedwait(&stop_signals, nullptr, &now) > 0) break;
  }
  return 0;
}
