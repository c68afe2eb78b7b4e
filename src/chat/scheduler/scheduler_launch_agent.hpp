#pragma once
// The launch agent that wakes the application at the next due task: one
// systemd user timer with its service, `com.ostrel.desktop.scheduler.timer`
// and `.service` in `$XDG_CONFIG_HOME/systemd/user/` (default
// `~/.config/systemd/user/`). It exists exactly while some enabled task has a
// next launch time; every sync rewrites both units (atomically) for the
// earliest one and restarts the timer, and removes the per-task units of the
// older scheme. The service runs this program with "--scheduled-scan",
// "--scheduled-trigger-source=launchd" and "--scheduled-trigger-ts=<due, UTC>".
//
// The program is `OSTREL_SYSTEMCTL` when set (tests point it at a double),
// else `systemctl --user`, used only while a user manager runs
// (`$XDG_RUNTIME_DIR/systemd/private`). Without either the agent is
// unavailable: a sync writes nothing and succeeds, and tasks fire only while
// the application runs.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/scheduler/scheduler_records.hpp"
#include "infra/clock.hpp"

namespace ostrel::chat {

inline constexpr std::string_view launch_agent_label = "com.ostrel.desktop.scheduler";
inline constexpr std::string_view legacy_launch_agent_prefix = "com.ostrel.desktop.task.";

// When the task should next wake the application, strictly after `now`; none
// for a disabled task or one that cannot fire.
std::optional<std::chrono::sys_seconds> next_launch_due_at(const SchedulerTask& task, infra::SystemTime now);

// Rewrites or removes the agent for the list's earliest due time.
std::expected<void, std::string> sync_launch_agent(const std::vector<SchedulerTask>& tasks);

// Disables the label's timer, deletes its two unit files and reloads.
std::expected<void, std::string> remove_launch_agent_for_label(std::string_view label);

// `$XDG_CONFIG_HOME/systemd/user` (default `~/.config/systemd/user`).
std::expected<std::filesystem::path, std::string> systemd_user_unit_dir();

// The program arguments of the service for a due instant.
std::vector<std::string> launch_agent_program_arguments(std::chrono::sys_seconds due);

// A unit file argument: double-quoted, `\` and `"` escaped with a backslash,
// `%` written `%%` and `$` written `$$`.
std::string escape_systemd_arg(std::string_view text);

// The unit texts, lines joined by "\n" with a final newline.
std::string launch_agent_service_text(const std::vector<std::string>& arguments);
std::string launch_agent_timer_text(std::chrono::sys_seconds due);

// Runs `systemctl --user ...` (the `--user` is part of `arguments`).
// Errors: "Failed to run systemctl [...]: <reason>", "systemctl [...] failed
// (status=exit status: N): <stderr>[ stdout=<stdout>]".
std::expected<void, std::string> run_systemctl(const std::vector<std::string>& arguments);

}  // namespace ostrel::chat
