/*
 * Answers the shell's own commands by comparing the full command string first and then the group
 * prefix. Window commands go on to the window host and shortcut commands to app.shortcuts, while
 * the rest are answered on the spot. Three kinds of result must stay apart: nullopt means no such
 * command, an unexpected text means a known command that failed, and a JSON value is the answer.
 * Calls share a counter for listener ids, and a grabbed shortcut later reports its presses through
 * app.events.
 */
#include "shell/shell_commands.hpp"

#include <sys/utsname.h>

#include <atomic>
#include <type_traits>

#include <fmt/format.h>

#include "infra/product.hpp"
#include "shell/system_opener.hpp"

namespace ostrel::shell {

using infra::IpcJson;
namespace {

// Gives the kernel's machine name, such as "x86_64", or "unknown" when uname fails, so the caller
// needs no error path.
std::string machine_arch() {
  utsname name{};
  if (uname(&name) != 0) return "unknown";
  return name.machine;
}

// Turns a host or opener result into a command answer: an error keeps its text, a value becomes
// JSON, and a void success becomes JSON null.
template <class T>
CommandResult answer_of(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  // The choice has to be made at compile time, because an expected<void> holds no value to build
  // the JSON from.
  if constexpr (std::is_void_v<T>) return IpcJson(nullptr);
  else return IpcJson(*result);
}

std::optional<CommandResult> run_window_command(AppHandle& app, std::string_view name, const IpcJson& args,
                                                std::string_view caller) {
  std::string label(caller);
  // A label that is missing or not a text is no error; the command then acts on the calling
  // window.
  if (args.is_object() && args.contains("label") && args["label"].is_string()) label = args["label"].get<std::string>();
  // This comes before the name is looked at, so without a window host even an unknown window
  // command gets this message instead of nullopt.
  if (!app.window_host) return CommandResult(std::unexpected(window_not_found_message(label)));
  WindowHost& host = *app.window_host;
  if (name == "minimize") return answer_of(host.minimize(label));
  if (name == "toggle_maximize") return answer_of(host.toggle_maximize(label));
  if (name == "start_dragging") return answer_of(host.start_dragging(label));
  if (name == "is_maximized") return answer_of(host.is_maximized(label));
  if (name == "is_fullscreen") return answer_of(host.is_fullscreen(label));
  if (name == "is_minimized") return answer_of(host.is_minimized(label));
  if (name == "is_visible") return answer_of(host.is_visible(label));
  if (name == "is_focused") return answer_of(host.is_focused(label));
  if (name == "show") return answer_of(host.show(label));
  if (name == "set_focus") return answer_of(host.focus(label));
  if (name == "close") return answer_of(host.close(label));
  return std::nullopt;
}

// "shortcuts" (a list) or "shortcut" (one text).
std::expected<std::vector<std::string>, std::string> shortcuts_of(const IpcJson& args, std::string_view command) {
  std::vector<std::string> shortcuts;
  if (args.is_object() && args.contains("shortcuts") && args["shortcuts"].is_array()) {
    for (const auto& item : args["shortcuts"]) {
      if (!item.is_string()) return std::unexpected(fmt::format("invalid args `shortcuts` for command `{}`: expected texts", command));
      shortcuts.push_back(item.get<std::string>());
    }
  } else if (args.is_object() && args.contains("shortcut") && args["shortcut"].is_string()) {
    shortcuts.push_back(args["shortcut"].get<std::string>());
  } else {
    return std::unexpected(fmt::format("invalid args `shortcuts` for command `{}`: missing shortcuts", command));
  }
  return shortcuts;
}

// A press reaches the pages as "global-shortcut://pressed" {shortcut, state}.
ShortcutGrabber grabber_of(AppHandle& app) {
  // The callbacks hold a copy of window_host but only a pointer to app.events, so the app's events
  // must outlive each grab made through them.
  auto host = app.window_host;
  auto* events = &app.events;
  return {
      [host, events](const std::string& shortcut) -> std::expected<void, std::string> {
        // Without a window host a grab counts as done, so registering does not fail.
        if (!host) return {};
        return host->grab_shortcut(shortcut, [events, shortcut] {
          events->emit("global-shortcut://pressed", IpcJson{{"shortcut", shortcut}, {"state", "Pressed"}});
        });
      },
      [host](const std::string& shortcut) {
        if (host) host->release_shortcut(shortcut);
      },
  };
}

std::optional<CommandResult> run_shortcut_command(AppHandle& app, std::string_view name, const IpcJson& args) {
  // Handled before the arguments are read, because this command needs none.
  if (name == "unregister_all") {
    app.shortcuts.unregister_all(grabber_of(app));
    return IpcJson(nullptr);
  }
  // Unknown names leave here, before the arguments are parsed; otherwise they would be answered
  // with an argument error instead of nullopt.
  if (name != "register" && name != "unregister" && name != "is_registered") return std::nullopt;
  auto shortcuts = shortcuts_of(args, name);
  if (!shortcuts) return CommandResult(std::unexpected(shortcuts.error()));
  // Answers true only for exactly one shortcut; a list of two gives false even when both are
  // registered.
  if (name == "is_registered") return IpcJson(shortcuts->size() == 1 && app.shortcuts.is_registered(shortcuts->front()));
  if (name == "register") return answer_of(app.shortcuts.register_all(*shortcuts, grabber_of(app)));
  app.shortcuts.unregister(*shortcuts, grabber_of(app));
  return IpcJson(nullptr);
}

}  // namespace

std::optional<CommandResult> run_shell_command(AppHandle& app, std::string_view command, const IpcJson& args,
                                               std::string_view window) {
  // Static and atomic, so ids start at 1 and stay distinct across windows and across threads that
  // call at once.
  static std::atomic<std::uint64_t> next_listener_id{1};
  if (command == "plugin:app|name") return IpcJson(infra::kProductName);
  if (command == "plugin:app|version") return IpcJson(infra::kProductVersion);
  if (command == "plugin:os|platform" || command == "plugin:os|os_type") return IpcJson("linux");
  if (command == "plugin:os|family") return IpcJson("unix");
  if (command == "plugin:os|arch") return IpcJson(machine_arch());
  // Every window receives every event, so listening only hands out an id.
  if (command == "plugin:event|listen") return IpcJson(next_listener_id++);
  // No listener was stored by listen, so there is nothing to undo and the id is not checked.
  if (command == "plugin:event|unlisten") return IpcJson(nullptr);
  if (command == "plugin:event|emit") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      return CommandResult(std::unexpected(std::string("invalid args `event` for command `emit`: missing event name")));
    }
    // An event sent without a payload is emitted with JSON null.
    app.events.emit(args["event"].get<std::string>(), args.value("payload", IpcJson()));
    return IpcJson(nullptr);
  }
  if (command == "plugin:shell|open") {
    if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) {
      return CommandResult(std::unexpected(std::string("invalid args `path` for command `open`: missing path")));
    }
    // Despite its name, "path" must hold a web, mail or phone address; a plain file path comes
    // back as an error.
    return answer_of(open_url_with_system_opener(args["path"].get<std::string>()));
  }
  constexpr std::string_view shortcut_group = "plugin:global-shortcut|";
  // Only the part after the bar is passed on: "plugin:global-shortcut|register" arrives as
  // "register".
  if (command.starts_with(shortcut_group)) return run_shortcut_command(app, command.substr(shortcut_group.size()), args);
  constexpr std::string_view window_group = "plugin:window|";
  if (command.starts_with(window_group)) return run_window_command(app, command.substr(window_group.size()), args, window);
  return std::nullopt;
}

}  // namespace ostrel::shell
