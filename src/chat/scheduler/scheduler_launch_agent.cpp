/*
 * Keeps a single systemd user timer set to the earliest time at which an enabled task is due.
 * sync_launch_agent works out that time, writes a service and a timer unit, and has systemd load
 * and restart the timer; with nothing due it removes both units. The service starts this program
 * with arguments that carry the due time. The timer names one fixed instant, so it has to be
 * synced again after a launch or a change to the tasks. Without a reachable user manager a sync
 * writes nothing and still succeeds.
 */
#include "chat/scheduler/scheduler_launch_agent.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include <fmt/core.h>

#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_time.hpp"
#include "infra/config/environment.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/log/log.hpp"
#include "infra/local_zone.hpp"
#include "infra/process/child_environment.hpp"
#include "infra/process/process.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::chat {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr std::string_view description = "Description=Ostrel Desktop scheduled tasks";
// Each run is a short systemctl call; a hung user manager must not hold the
// scheduler lock for ever.
constexpr milliseconds systemctl_timeout{30'000};

// A blank variable counts as unset, so callers fall back as if it were missing.
std::optional<std::string> non_blank_env(const char* name) {
  auto value = infra::environment_value(name);
  if (!value || infra::is_all_whitespace(*value)) return std::nullopt;
  return value;
}

// The program to run, or none when no user manager can be reached.
std::optional<std::string> systemctl_program() {
  // A configured program is taken without looking for the user manager's socket below.
  if (auto configured = non_blank_env("OSTREL_SYSTEMCTL")) return std::string(infra::trim_whitespace(*configured));
  auto runtime = non_blank_env("XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  std::error_code ec;
  // With the error code a failed check counts as absent instead of throwing.
  if (!fs::exists(fs::path(*runtime) / "systemd" / "private", ec)) return std::nullopt;
  return std::string("systemctl");
}

void log_unavailable_once() {
  static std::atomic<bool> logged{false};
  // The atomic exchange hands false to one caller only, so the line appears once per process even
  // when threads race.
  if (!logged.exchange(true)) infra::log_args("INFO", "[scheduler] launch agent unavailable: no systemd user manager");
}

// Text for error messages, such as ["--user", "enable"]. Quotes inside an argument are not
// escaped, so it cannot be read back reliably.
std::string argument_list(const std::vector<std::string>& arguments) {
  std::string out = "[";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + arguments[i] + "\"";
  }
  return out + "]";
}

std::string exit_status_text(const infra::ExitStatus& status) {
  if (status.exit_code) return fmt::format("exit status: {}", *status.exit_code);
  if (status.signal) return fmt::format("signal: {}", *status.signal);
  return "unknown";
}

// For steps whose failure must not stop the caller, such as disabling a timer that was never
// installed.
void run_non_fatal(const std::vector<std::string>& arguments) {
  if (auto ran = run_systemctl(arguments); !ran)
    infra::log_args("INFO", "[scheduler] systemctl non-fatal error: {}", ran.error());
}

fs::path unit_path(const fs::path& dir, std::string_view label, std::string_view extension) {
  return dir / (std::string(label) + std::string(extension));
}

std::expected<void, std::string> remove_unit_file(const fs::path& path) {
  std::error_code ec;
  // fs::remove returns false for a missing file and for a failure alike; the error code tells them
  // apart. A missing file is success, so a removal can be repeated.
  if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(fmt::format("Failed to remove systemd unit {}: {}", path.string(), ec.message()));
  return {};
}

// Each part ends with a newline, so an empty part gives the blank line between unit sections.
std::string lines(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& part : parts) out += part + "\n";
  return out;
}

// Drops the error text: for the searches below, a local time that cannot be resolved is just not a
// candidate.
std::optional<sys_seconds> resolved(const date::year_month_day& date, int hour, int minute) {
  auto local = resolve_local_datetime(date, hour, minute);
  if (!local) return std::nullopt;
  return floor<seconds>(local->instant);
}

// Daily and weekly: the first slot strictly after now over `max_offset` days.
std::optional<sys_seconds> next_daily(const ScheduleSpec& schedule, sys_seconds now, int max_offset, bool weekly) {
  // A schedule without an hour is taken as midnight here.
  const int hour = schedule.hour.value_or(0);
  if (hour > 23 || schedule.minute > 59) return std::nullopt;
  if (weekly && !schedule.weekdays) return std::nullopt;
  const date::sys_days today{local_fields(now).date};
  for (int offset = 0; offset <= max_offset; ++offset) {
    const date::sys_days day = today + date::days{offset};
    if (weekly) {
      // Numbered from Sunday as 0, which the schedule's weekdays have to follow.
      const auto weekday = static_cast<std::uint8_t>(date::weekday{day}.c_encoding());
      if (std::ranges::find(*schedule.weekdays, weekday) == schedule.weekdays->end()) continue;
    }
    // Resolved for each day instead of adding 24 hours, so the wall-clock time holds across a
    // change of the local offset.
    auto candidate = resolved(date::year_month_day{day}, hour, schedule.minute);
    // Strictly later: at exactly 09:00:00 a daily 09:00 task gets tomorrow's slot, so a sync at
    // that second does not set the timer to the slot that is just firing.
    if (candidate && *candidate > now) return candidate;
  }
  return std::nullopt;
}

std::optional<sys_seconds> next_hourly(const ScheduleSpec& schedule, sys_seconds now) {
  if (schedule.minute > 59) return std::nullopt;
  const LocalFields local = local_fields(now);
  auto candidate = resolved(local.date, local.hour, schedule.minute);
  if (!candidate) return std::nullopt;
  // With minute 15, 10:05 gives 10:15, while 10:20 finds 10:15 passed and gives 11:15.
  return *candidate > now ? *candidate : *candidate + hours(1);
}

// None when there are no tasks or none of them has a next time, which makes the sync remove the
// units.
std::optional<sys_seconds> earliest_due(const std::vector<SchedulerTask>& tasks, infra::SystemTime now) {
  std::optional<sys_seconds> earliest;
  for (const auto& task : tasks) {
    auto due = next_launch_due_at(task, now);
    if (due && (!earliest || *due < *earliest)) earliest = due;
  }
  return earliest;
}

// Per-task units of the older scheme; failures are only logged.
void remove_legacy_agents(const fs::path& dir) {
  std::error_code ec;
  // A missing directory holds nothing to remove, so this ends without a log line.
  if (!fs::is_directory(dir, ec)) return;
  fs::directory_iterator entries(dir, ec);
  if (ec) {
    infra::log_args("INFO", "[scheduler] legacy launchd cleanup failed: {}",
                    fmt::format("Failed to read systemd user unit directory {}: {}", dir.string(), ec.message()));
    return;
  }
  // Labels are collected first and removed after the walk, because removing deletes files from the
  // directory being read.
  std::vector<std::string> labels;
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
    if (ec) {
      infra::log_args("INFO", "[scheduler] legacy launchd cleanup failed: {}",
                      fmt::format("Failed to read systemd user unit directory entry: {}", ec.message()));
      break;
    }
    const std::string name = it->path().filename().string();
    if (!name.starts_with(legacy_launch_agent_prefix)) continue;
    for (std::string_view extension : {".timer", ".service"}) {
      if (!name.ends_with(extension)) continue;
      std::string label = name.substr(0, name.size() - extension.size());
      // Leaves out the shared agent's own label, should it carry the same prefix, and lists a
      // timer and its service once.
      if (label != launch_agent_label && std::ranges::find(labels, label) == labels.end())
        labels.push_back(std::move(label));
    }
  }
  for (const auto& label : labels) {
    // One label that cannot be removed does not keep the others from being tried.
    if (auto removed = remove_launch_agent_for_label(label); !removed)
      infra::log_args("INFO", "[scheduler] failed to remove legacy launch agent '{}': {}", label, removed.error());
  }
}

}  // namespace

std::optional<sys_seconds> next_launch_due_at(const SchedulerTask& task, infra::SystemTime now_time) {
  if (!task.enabled) return std::nullopt;
  const sys_seconds now = floor<seconds>(now_time);
  if (task.one_time_at) {
    auto parsed = infra::parse_rfc3339(*task.one_time_at);
    if (!parsed) return std::nullopt;
    // Rounded up so that the timer cannot fire early: an instant 0.4 seconds past 10:00:00 becomes
    // 10:00:01.
    if (parsed->instant > now_time) return ceil<seconds>(parsed->instant);
    // An overdue task gets the start of the next minute, which is later than now in any case:
    // 10:00:30 plus 60 seconds is 10:01:30, cut to 10:01:00.
    return floor<minutes>(now_time + seconds(60));
  }
  switch (task.schedule.kind) {
    case ScheduleKind::daily:
      return next_daily(task.schedule, now, 370, false);
    case ScheduleKind::weekly:
      // Offsets 0 to 14 meet each weekday at least twice. A Monday 09:00 slot asked for on Monday
      // at 10:00 fails at offset 0 and is found at offset 7.
      return next_daily(task.schedule, now, 14, true);
    case ScheduleKind::hourly:
      return next_hourly(task.schedule, now);
  }
  return std::nullopt;
}

std::expected<fs::path, std::string> systemd_user_unit_dir() {
  if (auto config = non_blank_env("XDG_CONFIG_HOME")) return fs::path(*config) / "systemd" / "user";
  auto home = non_blank_env("HOME");
  if (!home) return std::unexpected(std::string("Unable to resolve user home directory"));
  return fs::path(*home) / ".config" / "systemd" / "user";
}

// Quotes one argument for ExecStart. Backslash and quote would end or alter the quoted text, and
// systemd expands % and $ itself, so those are doubled: 50% becomes "50%%".
std::string escape_systemd_arg(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '%': out += "%%"; break;
      case '$': out += "$$"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::vector<std::string> launch_agent_program_arguments(sys_seconds due) {
  std::error_code ec;
  // The link names the running binary, so the timer starts the same program; if it cannot be read,
  // the bare name is left for systemd to look up.
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  // "launchd" is the source word that should_ignore_activation_slot_trigger tests for, so the two
  // must stay the same.
  return {ec ? std::string("ostrel") : executable.string(), "--scheduled-scan", "--scheduled-trigger-source=launchd",
          "--scheduled-trigger-ts=" + format_rfc3339_utc(due)};
}

// The first argument is the program itself, and it is quoted like the rest.
std::string launch_agent_service_text(const std::vector<std::string>& arguments) {
  std::string exec_start = "ExecStart=";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i) exec_start += ' ';
    exec_start += escape_systemd_arg(arguments[i]);
  }
  return lines({"[Unit]", std::string(description), "", "[Service]", "Type=exec", exec_start});
}

std::string launch_agent_timer_text(sys_seconds due) {
  const auto day = floor<days>(due);
  // Goes through the plain day count, since the standard chrono types and those of the date
  // library are separate.
  const date::year_month_day ymd{date::sys_days{day.time_since_epoch()}};
  const hh_mm_ss<seconds> clock{due - day};
  // Written in UTC and marked as such, so a later change of the local zone does not move the
  // instant. A remainder of 9 hours and 5 minutes prints as 09:05:00.
  const std::string calendar =
      fmt::format("OnCalendar={:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), clock.hours().count(),
                  clock.minutes().count(), clock.seconds().count());
  // AccuracySec narrows systemd's default window of one minute. Persistent lets a start missed
  // while the timer was inactive be made up once it is active again.
  return lines({"[Unit]", std::string(description), "", "[Timer]", calendar, "AccuracySec=1s", "Persistent=true",
                "Unit=" + std::string(launch_agent_label) + ".service", "", "[Install]", "WantedBy=timers.target"});
}

std::expected<void, std::string> run_systemctl(const std::vector<std::string>& arguments) {
  auto program = systemctl_program();
  if (!program) return std::unexpected(std::string("no systemd user manager"));
  infra::ProcessSpec spec{.program = *program,
                          .arguments = arguments,
                          .working_dir = {},
                          .environment = infra::child_process_environment(),
                          .stdin_data = std::nullopt,
                          .timeout = systemctl_timeout,
                          .max_output_bytes = 64 * 1024,
                          .confinement = std::nullopt};
  auto result = infra::run_process(spec);
  if (!result)
    return std::unexpected(fmt::format("Failed to run systemctl {}: {}", argument_list(arguments), result.error()));
  // An exit code of 0 does not count after a timeout. A process ended by a signal has no exit code
  // and fails the comparison too.
  if (result->status.exit_code == 0 && !result->timed_out) return {};
  const std::string_view out = infra::trim_whitespace(result->stdout_text);
  return std::unexpected(fmt::format("systemctl {} failed (status={}): {}{}", argument_list(arguments),
                                     result->timed_out ? std::string("timed out") : exit_status_text(result->status),
                                     infra::trim_whitespace(result->stderr_text),
                                     out.empty() ? std::string() : " stdout=" + std::string(out)));
}

// The timer is stopped while its unit file still exists, then the files go, and the reload makes
// systemd forget them. Only a failed file removal or an unknown unit directory is returned as an
// error.
std::expected<void, std::string> remove_launch_agent_for_label(std::string_view label) {
  auto dir = systemd_user_unit_dir();
  if (!dir) return std::unexpected(dir.error());
  run_non_fatal({"--user", "disable", "--now", std::string(label) + ".timer"});
  for (std::string_view extension : {".timer", ".service"}) {
    if (auto removed = remove_unit_file(unit_path(*dir, label, extension)); !removed) return removed;
  }
  run_non_fatal({"--user", "daemon-reload"});
  return {};
}

std::expected<void, std::string> sync_launch_agent(const std::vector<SchedulerTask>& tasks) {
  // Asked before touching the disk, so no unit files are left where nothing would load them.
  if (!systemctl_program()) {
    log_unavailable_once();
    return {};
  }
  auto dir = systemd_user_unit_dir();
  if (!dir) return std::unexpected(dir.error());
  const auto due = earliest_due(tasks, infra::now());
  if (!due) {
    if (auto removed = remove_launch_agent_for_label(launch_agent_label); !removed) return removed;
    remove_legacy_agents(*dir);
    return {};
  }
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return std::unexpected(fmt::format("Failed to create systemd user unit directory: {}", ec.message()));
  // The service comes first, so the timer file does not appear before the unit it names.
  const std::pair<std::string_view, std::string> units[] = {
      {".service", launch_agent_service_text(launch_agent_program_arguments(*due))},
      {".timer", launch_agent_timer_text(*due)},
  };
  for (const auto& [extension, text] : units) {
    const fs::path path = unit_path(*dir, launch_agent_label, extension);
    if (auto written = infra::write_file_atomic(path, text, static_cast<fs::perms>(0644)); !written)
      return std::unexpected(fmt::format("Failed to write systemd unit {}: {}", path.string(), written.error()));
  }
  const std::string timer = std::string(launch_agent_label) + ".timer";
  // The order matters: the reload makes systemd read the new files, enable links the timer for
  // later logins without starting it, and restart makes an already running timer take the new
  // time.
  for (const auto& arguments : {std::vector<std::string>{"--user", "daemon-reload"},
                                std::vector<std::string>{"--user", "enable", timer},
                                std::vector<std::string>{"--user", "restart", timer}}) {
    if (auto ran = run_systemctl(arguments); !ran) return ran;
  }
  // Old units go only after the shared timer is running; an earlier failure returns and leaves
  // them in place.
  remove_legacy_agents(*dir);
  return {};
}

}  // namespace ostrel::chat
