/*
 * Routes an IPC call to its handler and sends its one answer. dispatch checks the window's
 * permission, looks the command up and, if the call's lane is held, queues it there; otherwise
 * run_in_turn runs it inline or on the task runner. Both ways end in run_and_answer, which turns
 * results and exceptions into a reply. dispatch returns true once the call is answered or will be,
 * and false, with reply unused, when no such command exists. Tasks refer to the command table and
 * the app handle, so both must outlive them.
 */
#include "shell/ipc_dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "shell/command_lanes.hpp"
#include "shell/shell_acl.hpp"
#include "shell/shell_commands.hpp"

namespace ostrel::shell {

using infra::IpcJson;

const IpcJson* CommandArgs::find(std::string_view key) const {
  // Arguments that are not an object count as having no keys. A key present with a JSON null still
  // gives a pointer, so callers can tell it from a missing one.
  if (!invocation_.args.is_object()) return nullptr;
  auto it = invocation_.args.find(key);
  if (it == invocation_.args.end()) return nullptr;
  return &*it;
}

std::optional<std::string> CommandArgs::payload_unavailable(std::string_view key) const {
  if (!invocation_.raw_bytes) return std::nullopt;
  return invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                  command(), key));
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command(), reason);
}

void CommandTable::add(std::string name, CommandMode mode, Handler handler) {
  // emplace would silently keep the first handler, so a repeated name is thrown as a programming
  // error. add_text shares the same set of names.
  if (commands_.contains(name)) throw std::logic_error(fmt::format("Command {} is registered twice", name));
  commands_.emplace(std::move(name), CommandSpec{mode, std::move(handler), {}});
}

void CommandTable::add_text(std::string name, CommandMode mode, TextHandler handler) {
  if (commands_.contains(name)) throw std::logic_error(fmt::format("Command {} is registered twice", name));
  // The plain handler stays empty; run_and_answer picks the kind of handler by testing
  // text_handler.
  commands_.emplace(std::move(name), CommandSpec{mode, {}, std::move(handler)});
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, spec] : commands_) out.push_back(name);
  std::ranges::sort(out);
  return out;
}

std::string command_not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

namespace {

// Where a call's one answer goes.
struct CallAnswer {
  Reply reply;
  TextReply text_reply;  // may be empty
};

template <class Result, class Run>
Result run_guarded(const Invocation& invocation, Run run) {
  // Exceptions become error results here, so a throwing handler still leads to an answer for the
  // caller.
  try {
    return run();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Command {} failed: {}", invocation.command, e.what()));
  } catch (...) {
    return std::unexpected(fmt::format("Command {} failed", invocation.command));
  }
}

void run_and_answer(const CommandSpec& spec, const Invocation& invocation, AppHandle& app, std::stop_token stop,
                    const CallAnswer& answer) {
  CommandArgs args(invocation, app, std::move(stop));
  if (!spec.text_handler) {
    answer.reply(run_guarded<CommandResult>(invocation, [&] { return spec.handler(args); }));
    return;
  }
  TextResult text = run_guarded<TextResult>(invocation, [&] { return spec.text_handler(args); });
  if (!text) return answer.reply(std::unexpected(std::move(text.error())));
  // A text handler may succeed and yet hand back a null pointer, which must be caught before the
  // text is dereferenced below.
  if (!*text) return answer.reply(std::unexpected(fmt::format("Command {} failed: no answer", invocation.command)));
  if (answer.text_reply) return answer.text_reply(std::move(*text));
  // Without a text reply the JSON text is parsed and sent as a value; text that does not parse
  // becomes an error answer.
  auto value = infra::parse_ordered_json_limited(**text);
  if (!value) return answer.reply(std::unexpected(fmt::format("Command {} failed: {}", invocation.command, value.error())));
  answer.reply(std::move(*value));
}

void spawn_and_answer(const CommandSpec& spec, AppHandle& app, infra::TaskRunner& async_tasks, Invocation invocation,
                      CallAnswer answer, std::function<void()> after) {
  // The answer is shared so that a refused spawn can still answer.
  auto shared_answer = std::make_shared<CallAnswer>(std::move(answer));
  // The task keeps the invocation alive, since dispatch may have returned long before the handler
  // reads it.
  auto shared_invocation = std::make_shared<Invocation>(std::move(invocation));
  auto started = async_tasks.spawn([&spec, &app, shared_invocation, shared_answer, after](std::stop_token stop) {
    run_and_answer(spec, *shared_invocation, app, std::move(stop), *shared_answer);
    if (after) after();
  });
  if (!started) {
    shared_answer->reply(std::unexpected(started.error()));
    // The follow-up step runs for a refused task too; otherwise the lane held in run_in_turn would
    // never be released.
    if (after) after();
  }
}

// Runs a call whose turn on its lane has come.
void run_in_turn(const CommandSpec& spec, AppHandle& app, infra::TaskRunner& async_tasks, Invocation invocation,
                 CallAnswer answer, const std::shared_ptr<CommandLanes>& lanes) {
  switch (spec.mode) {
    case CommandMode::in_order_on_worker:
      if (lanes && invocation.lane != 0) {
        std::uint64_t lane = invocation.lane;
        // The lane is held before the task starts, because a quick task could otherwise release it
        // before it was held. A call without a lane falls through and runs inline.
        lanes->hold(lane);
        spawn_and_answer(spec, app, async_tasks, std::move(invocation), std::move(answer),
                         [lanes, lane] { lanes->release(lane); });
        return;
      }
      [[fallthrough]];
    case CommandMode::synchronous:
      // The empty stop token never asks an inline call to stop.
      run_and_answer(spec, invocation, app, {}, answer);
      return;
    case CommandMode::asynchronous:
      spawn_and_answer(spec, app, async_tasks, std::move(invocation), std::move(answer), {});
      return;
  }
}

}  // namespace

bool dispatch(const CommandTable& table, AppHandle& app, infra::TaskRunner& async_tasks, Invocation invocation,
              Reply reply, TextReply text_reply) {
  if (is_shell_command(invocation.command)) {
    if (!shell_command_allowed(invocation.command, invocation.window)) {
      reply(std::unexpected(not_allowed_by_acl_text(invocation.command)));
      return true;
    }
    auto answer = run_shell_command(app, invocation.command, invocation.args, invocation.window);
    // An empty result means the shell has no such command, and the reply has not been used.
    if (!answer) return false;
    reply(std::move(*answer));
    return true;
  }
  // Refused before the name is looked up, so a preview window learns nothing of the table.
  if (!application_command_allowed(invocation.command, invocation.window)) {
    reply(std::unexpected(not_allowed_by_acl_text(invocation.command)));
    return true;
  }
  const CommandSpec* spec = table.find(invocation.command);
  if (!spec) return false;
  CallAnswer answer{std::move(reply), std::move(text_reply)};
  std::shared_ptr<CommandLanes> lanes = invocation.lane != 0 ? app.states.find<CommandLanes>() : nullptr;
  // Calls of every mode wait behind a held lane, though only in_order_on_worker holds one. The
  // factory moves the invocation and the answer out, so it may run only when the call is really
  // queued; the direct path below still needs both.
  if (lanes && lanes->queue_if_held(invocation.lane, [&]() -> CommandLanes::Call {
        return [spec, &app, &async_tasks, lanes, shared_invocation = std::make_shared<Invocation>(std::move(invocation)),
                shared_answer = std::make_shared<CallAnswer>(std::move(answer))] {
          // Moves the shared contents out, so a queued call can run only once.
          run_in_turn(*spec, app, async_tasks, std::move(*shared_invocation), std::move(*shared_answer), lanes);
        };
      })) {
    return true;
  }
  run_in_turn(*spec, app, async_tasks, std::move(invocation), std::move(answer), lanes);
  return true;
}

}  // namespace ostrel::shell
