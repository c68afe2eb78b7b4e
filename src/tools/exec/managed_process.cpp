#include "tools/exec/managed_process.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "infra/clock.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/hashing.hpp"

namespace ostrel::tools {

namespace {

// A stop waits this long for the killed group (SIGTERM, then SIGKILL after the
// grace period, then the pipes' drain limit) before it reports a failure.
constexpr std::chrono::seconds kStopWaitLimit{30};

std::optional<std::int32_t> exit_code_of(const infra::ExitStatus& status) { return status.exit_code; }

void close_stdin_slot(ManagedExecProcess& process) {
  std::lock_guard lock(process.stdin_mutex);
  if (process.stdin_open && process.child) process.child->close_stdin();
  process.stdin_open = false;
}

std::optional<ExecExitSnapshot> stored_exit(ManagedExecProcess& process) {
  std::lock_guard lock(process.exit_mutex);
  return process.exit;
}

}  // namespace

std::string new_exec_process_id() { return "exec-" + infra::uuid_v4(); }

void insert_process(ExecRuntimeState& state, ManagedExecProcessPtr process) {
  std::lock_guard lock(state.mutex);
  auto same = std::find_if(state.processes.begin(), state.processes.end(),
                           [&](const auto& p) { return p->process_id == process->process_id; });
  if (same != state.processes.end()) {
    *same = std::move(process);
  } else {
    state.processes.push_back(std::move(process));
  }
}

std::expected<ManagedExecProcessPtr, std::string> lookup_process(ExecRuntimeState& state, const std::string& session_id,
                                                                 const std::string& process_id) {
  ManagedExecProcessPtr found;
  {
    std::lock_guard lock(state.mutex);
    auto it = std::find_if(state.processes.begin(), state.processes.end(),
                           [&](const auto& p) { return p->process_id == process_id; });
    if (it != state.processes.end()) found = *it;
  }
  if (!found) return std::unexpected(fmt::format("EXEC_PROCESS_NOT_FOUND: '{}'", process_id));
  if (found->session_id != session_id) {
    return std::unexpected(fmt::format("EXEC_PROCESS_SCOPE_VIOLATION: process '{}' does not belong to this session", process_id));
  }
  return found;
}

std::vector<ManagedExecProcessPtr> collect_session_processes(ExecRuntimeState& state, const std::string& session_id) {
  std::lock_guard lock(state.mutex);
  std::vector<ManagedExecProcessPtr> out;
  for (const auto& p : state.processes) {
    if (p->session_id == session_id) out.push_back(p);
  }
  return out;
}

std::set<std::string> live_process_ids(ExecRuntimeState& state) {
  std::lock_guard lock(state.mutex);
  std::set<std::string> ids;
  for (const auto& p : state.processes) ids.insert(p->process_id);
  return ids;
}

bool process_stdin_open(ManagedExecProcess& process) {
  std::lock_guard lock(process.stdin_mutex);
  return process.stdin_open;
}

std::expected<std::optional<ExecExitSnapshot>, std::string> refresh_process_exit(ManagedExecProcess& process) {
  if (auto recorded = stored_exit(process)) return recorded;
  std::optional<infra::ExitStatus> ended;
  {
    std::lock_guard lock(process.child_mutex);
    if (process.child) ended = process.child->try_wait();
  }
  if (!ended) return std::nullopt;
  close_stdin_slot(process);
  std::lock_guard lock(process.exit_mutex);
  // Ended by a signal after our kill: killed, even when another caller reaped it first.
  const bool killed = process.kill_sent && ended->signal.has_value();
  process.exit = ExecExitSnapshot{.status = killed ? "killed" : "exited",
                                  .exit_code = exit_code_of(*ended),
                                  .finished_at_ms = infra::now_unix_millis()};
  return process.exit;
}

std::optional<std::uint32_t> process_os_pid(ManagedExecProcess& process) {
  if (stored_exit(process)) return std::nullopt;
  std::lock_guard lock(process.child_mutex);
  if (!process.child) return std::nullopt;
  return static_cast<std::uint32_t>(process.child->pid());
}

std::expected<ExecStdinWrite, std::string> write_process_stdin(ManagedExecProcess& process,
                                                               const ExecStdinBytes& bytes, bool close_stdin) {
  auto ended = refresh_process_exit(process);
  if (!ended) return std::unexpected(ended.error());
  if (*ended) return std::unexpected(fmt::format("EXEC_PROCESS_EXITED: cannot write to exited process '{}'", process.process_id));
  auto payload = bytes();
  if (!payload) return std::unexpected(payload.error());

  ExecStdinWrite write;
  {
    std::lock_guard lock(process.stdin_mutex);
    if (!process.stdin_open || !process.child) {
      return std::unexpected(fmt::format("EXEC_STDIN_CLOSED: process '{}' no longer accepts stdin", process.process_id));
    }
    if (*payload && !(*payload)->empty()) {
      if (auto sent = process.child->write_stdin(**payload); !sent) {
        return std::unexpected("EXEC_WRITE_FAILED: " + sent.error());
      }
      write.bytes_written = (*payload)->size();
    }
    if (close_stdin) {
      process.child->close_stdin();
      process.stdin_open = false;
      write.closed_stdin = true;
    }
  }
  if (write.closed_stdin) {
    write.message = write.bytes_written > 0 ? "Wrote stdin payload and closed stdin." : "Closed stdin for managed process.";
  } else {
    write.message = "Wrote stdin payload to managed process.";
  }
  return write;
}

namespace {

std::vector<ManagedExecProcessPtr> all_processes(ExecRuntimeState& state) {
  std::lock_guard lock(state.mutex);
  return state.processes;
}

// Waits up to `limit` for a killed child and records it "killed".
std::expected<void, std::string> finish_kill(ManagedExecProcess& process, std::chrono::nanoseconds limit) {
  std::optional<std::int32_t> exit_code;
  {
    std::lock_guard lock(process.child_mutex);
    if (process.child) {
      auto status = process.child->wait(limit);
      if (!status) {
        return std::unexpected(fmt::format("EXEC_STOP_FAILED: failed to terminate process '{}': {}", process.process_id,
                                           infra::to_string(status.error())));
      }
      exit_code = exit_code_of(*status);
    }
  }
  close_stdin_slot(process);
  std::lock_guard lock(process.exit_mutex);
  process.exit = ExecExitSnapshot{.status = "killed", .exit_code = exit_code, .finished_at_ms = infra::now_unix_millis()};
  return {};
}

void kill_child(ManagedExecProcess& process) {
  {
    std::lock_guard lock(process.exit_mutex);
    if (!process.exit) process.kill_sent = true;
  }
  std::lock_guard lock(process.child_mutex);
  if (process.child) process.child->kill();
}

}  // namespace

std::expected<std::string, std::string> stop_process(ManagedExecProcess& process) {
  auto ended = refresh_process_exit(process);
  if (!ended) return std::unexpected(ended.error());
  // Whatever an ended program left running in its group is still ended.
  kill_child(process);
  if (*ended) return fmt::format("Process already exited with code {}.", (*ended)->exit_code.value_or(-1));
  if (auto killed = finish_kill(process, kStopWaitLimit); !killed) return std::unexpected(killed.error());
  return std::string("Stopped managed background process.");
}

void begin_stopping_all_processes(ExecRuntimeState& state) {
  for (const auto& process : all_processes(state)) kill_child(*process);
}

bool finish_stopping_all_processes(ExecRuntimeState& state, infra::Deadline deadline) {
  bool all_ended = true;
  for (const auto& process : all_processes(state)) {
    auto ended = refresh_process_exit(*process);
    if (ended && *ended) continue;
    auto left = std::max(infra::SteadyClock::duration::zero(), deadline - infra::SteadyClock::now());
    all_ended = finish_kill(*process, left).has_value() && all_ended;
  }
  return all_ended;
}

}  // namespace ostrel::tools
