#pragma once
// The loopback bridge between the windows' web content and the core: HTTP on
// 127.0.0.1 serves the interface's files from the embedded asset table
// (ui_assets), and `GET /bridge` upgrades to one WebSocket per window.
//
// Protocol of a socket: the first frame must be {"token": "<window token>"};
// then a call is {"id": n, "cmd": "<command>", "args": {...}} and its answer
// {"id": n, "ok": true, "value": ...} or {"id": n, "ok": false, "error": "..."};
// events arrive as {"event": "<name>", "payload": ...}. A wrong first frame, a
// foreign Host or a foreign Origin closes the connection before anything runs.
//
// `/scheme/document-preview/<rest>` hands a page in a browser the scheme's
// answer for `document-preview://localhost/<rest>`: GET and HEAD only with the
// header `X-Ostrel-Window-Token` of a registered window, and always with a
// sandbox policy, so a previewed document never runs script at this origin.
// Calls of one socket are handed to the main executor in the order they came;
// one that finds the executor idle runs at once on the bridge's thread in its
// place (MainExecutor::run_here_if_idle), which then serves nothing else until
// it returns. A command answering kept JSON text has it sent as it is.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "infra/concurrency/task_runner.hpp"
#include "shell/app_handle.hpp"
#include "shell/ipc_dispatcher.hpp"
#include "shell/main_executor.hpp"
#include "shell/uri_schemes.hpp"
#include "shell/window_registry.hpp"

namespace ostrel::shell {

struct BridgeServices {
  AppHandle& app;
  const CommandTable& commands;
  infra::TaskRunner& async_tasks;
  MainExecutor& main;
  WindowRegistry& windows;
  // The application's URI schemes, reached headless at /scheme/<name>/...
  const UriSchemes* schemes = nullptr;
};

class Bridge {
 public:
  explicit Bridge(BridgeServices services);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Listens on 127.0.0.1:`port` (0 picks a free port) and answers the port.
  std::expected<std::uint16_t, std::string> start(std::uint16_t port);
  // Closes the listener and every socket; answers finishing later are dropped.
  // Idempotent. A stopped bridge does not start again.
  void stop();

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>/"
  std::string base_url() const;

  struct Impl;  // the sessions of the bridge share it

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace ostrel::shell
