#pragma once
// The processes section of the control-plane snapshot: one item per
// background process, live or known only from the registry, written in
// declared field order, with counts that agree with the items.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::tools {

inline constexpr std::string_view exec_scope_live = "app_process_memory";
inline constexpr std::string_view exec_scope_registry = "persistent_exec_registry";

struct ExecProcessControlPlaneItem {
  std::string process_id;
  std::string session_id;
  std::string status;
  std::string command;
  std::vector<std::string> args;
  std::string cwd_ref;
  std::string cwd;
  std::optional<std::uint32_t> pid;
  std::uint64_t started_at_ms = 0;
  std::optional<std::uint64_t> finished_at_ms;
  std::optional<std::int32_t> exit_code;
  bool stdin_open = false;
  std::vector<std::string> env_keys;
  std::string stdout_preview;
  std::string stderr_preview;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
  std::string registry_scope;
  bool orphaned = false;
  std::optional<std::string> recovery_note;

  static constexpr infra::RecordForm form{.name = "ExecProcessControlPlaneItem"};
  static void describe(auto& f, auto& r) {
    f.required("process_id", r.process_id);
    f.required("session_id", r.session_id);
    f.required("status", r.status);
    f.required("command", r.command);
    f.required("args", r.args);
    f.required("cwd_ref", r.cwd_ref);
    f.required("cwd", r.cwd);
    f.nullable("pid", r.pid);
    f.required("started_at_ms", r.started_at_ms);
    f.optional("finished_at_ms", r.finished_at_ms);
    f.optional("exit_code", r.exit_code);
    f.required("stdin_open", r.stdin_open);
    f.required("env_keys", r.env_keys);
    f.required("stdout_preview", r.stdout_preview);
    f.required("stderr_preview", r.stderr_preview);
    f.required("stdout_truncated", r.stdout_truncated);
    f.required("stderr_truncated", r.stderr_truncated);
    f.required("registry_scope", r.registry_scope);
    f.required("orphaned", r.orphaned);
    f.optional("recovery_note", r.recovery_note);
  }
};

struct ExecProcessControlPlaneSnapshot {
  std::uint64_t total_count = 0;
  std::uint64_t live_count = 0;
  std::uint64_t running_count = 0;
  std::uint64_t finished_count = 0;
  std::uint64_t orphaned_count = 0;
  std::vector<ExecProcessControlPlaneItem> items;

  static constexpr infra::RecordForm form{.name = "ExecProcessControlPlaneSnapshot"};
  static void describe(auto& f, auto& r) {
    f.required("total_count", r.total_count);
    f.required("live_count", r.live_count);
    f.required("running_count", r.running_count);
    f.required("finished_count", r.finished_count);
    f.required("orphaned_count", r.orphaned_count);
    f.required("items", r.items);
  }
};

struct ExecSnapshotCounts {
  std::uint64_t running = 0;
  std::uint64_t finished = 0;
  std::uint64_t orphaned = 0;
};

// Running counts status "running" exactly; every other item is finished, so
// an orphaned item counts both as finished and as orphaned.
ExecSnapshotCounts summarize_exec_snapshot_items(std::span<const ExecProcessControlPlaneItem> items);

// Sorts the items newest first (stable) and fills in the counts.
ExecProcessControlPlaneSnapshot assemble_exec_process_snapshot(std::vector<ExecProcessControlPlaneItem> items);

}  // namespace ostrel::tools
