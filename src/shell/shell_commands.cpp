#include "shell/shell_commands.hpp"

#include <sys/utsname.h>

#include <atomic>

#include "infra/product.hpp"

namespace ostrel::shell {

using infra::IpcJson;
namespace {

std::string machine_arch() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  return name.machine;
}

}  // namespace

std::optional<CommandResult> run_shell_command(AppHandle& app, std::string_view command, const IpcJson& args) {
  static std::atomic<std::uint64_t> next_listener_id{1};
  if (command == "plugin:app|name") return IpcJson(infra::kProductName);
  if (command == "plugin:app|version") return IpcJson(infra::kProductVersion);
  if (command == "plugin:os|platform" || command == "plugin:os|os_type") return IpcJson("linux");
  if (command == "plugin:os|family") return IpcJson("unix");
  if (command == "plugin:os|arch") return IpcJson(machine_arch());
  // Every window receives every event, so listening only hands out an id.
  if (command == "plugin:event|listen") return IpcJson(next_listener_id++);
  if (command == "plugin:event|unlisten") return IpcJson(nullptr);
  if (command == "plugin:event|emit") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      return CommandResult(std::unexpected(std::string("invalid args `event` for command `emit`: missing event name")));
    }
    app.events.emit(args["event"].get<std::string>(), args.value("payload", IpcJson()));
    return IpcJson(nullptr);
  }
  return std::nullopt;
}

}  // namespace ostrel::shell
