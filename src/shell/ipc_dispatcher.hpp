#pragma once
// The transport-free IPC dispatcher: a table of named commands, each with its
// mode and a handler that takes its parameters in declared order from the
// invocation and returns a JSON result or an error text.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/core.h>

#include "infra/text/json.hpp"
#include "infra/concurrency/task_runner.hpp"
#include "shell/app_handle.hpp"
#include "infra/ipc/payload_reader.hpp"

namespace ostrel::shell {

using infra::IpcJson;
using infra::read_payload;

using CommandResult = std::expected<IpcJson, std::string>;
// Receives the one answer of a call.
using Reply = std::function<void(CommandResult)>;

struct Invocation {
  std::string command;
  IpcJson args = IpcJson::object();
  bool raw_bytes = false;  // the call carried a byte body instead of a JSON object
  // Label of the calling window: shell commands are checked against its grants
  // (an empty label holds none).
  std::string window;
};

// What a handler reads its parameters from. Each accessor answers the
// dispatcher's exact error text for its key when the parameter cannot be taken.
class CommandArgs {
 public:
  CommandArgs(const Invocation& invocation, AppHandle& app, std::stop_token stop)
      : invocation_(invocation), app_(app), stop_(std::move(stop)) {}

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    if (auto blocked = payload_unavailable(key)) return std::unexpected(*blocked);
    const IpcJson* value = find(key);
    if (!value) return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", command(), key)));
    auto read = read_payload<T>(*value);
    if (!read) return std::unexpected(invalid(key, read.error()));
    return read;
  }

  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    if (auto blocked = payload_unavailable(key)) return std::unexpected(*blocked);
    const IpcJson* value = find(key);
    if (!value || value->is_null()) return std::optional<T>{};
    auto read = read_payload<T>(*value);
    if (!read) return std::unexpected(invalid(key, read.error()));
    return std::optional<T>(std::move(*read));
  }

  template <class T>
  std::expected<std::shared_ptr<T>, std::string> state(std::string_view key) const {
    auto found = app_.states.find<T>();
    if (!found) {
      return std::unexpected(fmt::format(
          "state not managed for key `{}` on command `{}`: the application did not register it", key, command()));
    }
    return found;
  }

  AppHandle& app() const { return app_; }
  std::string_view command() const { return invocation_.command; }
  // Stops when the application shuts down; asynchronous handlers may race it.
  std::stop_token stop_token() const { return stop_; }

 private:
  const IpcJson* find(std::string_view key) const;
  std::optional<std::string> payload_unavailable(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

  const Invocation& invocation_;
  AppHandle& app_;
  std::stop_token stop_;
};

using Handler = std::function<CommandResult(const CommandArgs&)>;

enum class CommandMode { synchronous, asynchronous };

struct CommandSpec {
  CommandMode mode = CommandMode::synchronous;
  Handler handler;
};

class CommandTable {
 public:
  // Throws std::logic_error when the name is already in the table: two
  // handlers for one name are a programming error, never an overwrite.
  void add(std::string name, CommandMode mode, Handler handler);
  // Exact, case-sensitive match of the whole name.
  const CommandSpec* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }
  bool contains(std::string_view name) const { return find(name) != nullptr; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, CommandSpec, Hash, std::equal_to<>> commands_;
};

// "Command {command} not found": the answer for a name the table does not hold.
std::string command_not_found_text(std::string_view command);

// Answers the call exactly once. A shell command ("plugin:<group>|<name>")
// runs here after the calling window's grants are checked ("Command X not
// allowed by ACL" when it holds none for it). A synchronous command runs here;
// an asynchronous one runs on a task of `async_tasks`, which answers when it
// ends (also when the handler throws or the task cannot start). Returns false,
// without answering, when neither the table nor the shell has the name.
bool dispatch(const CommandTable& table, AppHandle& app, infra::TaskRunner& async_tasks, Invocation invocation,
              Reply reply);

}  // namespace ostrel::shell
