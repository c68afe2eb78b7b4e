#pragma once
// The transport-free IPC dispatcher: a table of named commands, each with its
// mode and a handler that takes its parameters in declared order from the
// invocation and returns a JSON result or an error text.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// An answer's value already written as JSON text by its owner, who keeps it
// until its data changes (a long listing asked for again and again).
using JsonText = std::shared_ptr<const std::string>;
using TextResult = std::expected<JsonText, std::string>;
// Receives the value of a text answer as it is (the bridge splices it into its
// answer frame); errors still go to the Reply.
using TextReply = std::function<void(JsonText)>;

struct Invocation {
  std::string command;
  IpcJson args = IpcJson::object();
  bool raw_bytes = false;  // the call carried a byte body instead of a JSON object
  // Label of the calling window: shell commands are checked against its grants
  // (an empty label holds none).
  std::string window;
  std::uint64_t lane = 0;  // the connection it came on (see CommandLanes); 0 for none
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
  // The label of the calling window (empty when it has none).
  std::string_view window() const { return invocation_.window; }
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
using TextHandler = std::function<TextResult(const CommandArgs&)>;

// `in_order_on_worker`: answered in arrival order on its lane like a
// synchronous command, but run on a task of `async_tasks`, so that long work
// holds up no other connection (see CommandLanes).
enum class CommandMode { synchronous, asynchronous, in_order_on_worker };

struct CommandSpec {
  CommandMode mode = CommandMode::synchronous;
  Handler handler;            // one of the two is set
  TextHandler text_handler;
};

class CommandTable {
 public:
  // Throws std::logic_error when the name is already in the table: two
  // handlers for one name are a programming error, never an overwrite.
  void add(std::string name, CommandMode mode, Handler handler);
  // A command whose handler answers JSON text (see JsonText).
  void add_text(std::string name, CommandMode mode, TextHandler handler);
  // Exact, case-sensitive match of the whole name.
  const CommandSpec* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }
  // Every name in the table, sorted byte by byte.
  std::vector<std::string> names() const;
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
// ends (also when the handler throws or the task cannot start). While an
// `in_order_on_worker` command of the call's lane runs, the call waits for it
// (when the application manages CommandLanes). Returns false, without
// answering, when neither the table nor the shell has the name.
//
// A text handler's value goes to `text_reply` when one is given, else it is
// read back into JSON for `reply`.
bool dispatch(const CommandTable& table, AppHandle& app, infra::TaskRunner& async_tasks, Invocation invocation,
              Reply reply, TextReply text_reply = {});

}  // namespace ostrel::shell
