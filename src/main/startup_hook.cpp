#include "main/startup_hook.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "chat/chat_manager.hpp"
#include "chat/scheduler/scheduler_dispatch.hpp"
#include "chat/scheduler/scheduler_launch_args.hpp"
#include "chat/scheduler/scheduler_os_sync.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_timer.hpp"
#include "infra/concurrency/shutdown.hpp"
#include "infra/log/log.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/user_data_paths.hpp"
#include "main/application.hpp"
#include "main/control_plane_broadcast.hpp"
#include "main/deep_links.hpp"
#include "main/main_window.hpp"
#include "main/mcp_seed.hpp"
#include "main/update/update_state.hpp"
#include "memory/global_rules.hpp"
#include "runtime/crash_leftovers.hpp"
#include "runtime/host_command_env/host_command_env.hpp"
#include "runtime/python_package_registry/python_package_registry.hpp"
#include "runtime/runtime_janitor/runtime_janitor.hpp"
#include "runtime/runtime_manager/managed_python_version.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "runtime/session_index.hpp"
#include "runtime/streamed_answers.hpp"
#include "skills/lifecycle.hpp"
#include "skills/skill_paths.hpp"
#include "telemetry/runtime.hpp"
#include "tools/exec/orphaned_processes.hpp"

namespace ostrel::main {
namespace fs = std::filesystem;
namespace {

using infra::Json;

void log_resource(std::string_view level, std::string_view status, std::string_view service) {
  infra::log_event(level, "resource.init", Json{{"status", status}, {"service", service}});
}

std::uint64_t whole_millis(std::chrono::steady_clock::duration elapsed) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void log_packaged_env(const StartupHookCapture& capture) {
  if (!capture.load_packaged_env) {
    log_resource("INFO", "env_mode:dev", "env");
  } else if (capture.packaged_env == PackagedEnvOutcome::loaded) {
    log_resource("INFO", "env_loaded:bundled", "env");
  } else {
    log_resource("WARN", "env_missing:bundled", "env");
  }
}

void log_package_index_aliases(const StartupHookCapture& capture) {
  if (capture.env_alias_count == 0) return;
  infra::log_event("INFO", "resource.init",
                   Json{{"status", "python_package_index_env_ready"},
                        {"service", "env"},
                        {"env_alias_count", capture.env_alias_count}});
}

void note_bundled_python_dir() {
  const auto noted = runtime::set_bundled_runtime_bootstrap_python_dir();
  switch (noted.outcome) {
    case runtime::BundledPythonDirOutcome::set:
      infra::log_event("INFO", "resource.init",
                       Json{{"status", "runtime_bootstrap_python_dir_set"}, {"service", "runtime"}, {"path", noted.detail}});
      break;
    case runtime::BundledPythonDirOutcome::missing:
      infra::log_event("WARN", "resource.init",
                       Json{{"status", "runtime_bootstrap_python_dir_missing"}, {"service", "runtime"}, {"path", noted.detail}});
      break;
    case runtime::BundledPythonDirOutcome::already_set:
      infra::log_event("INFO", "resource.init",
                       Json{{"status", "runtime_bootstrap_python_dir_already_set"}, {"service", "runtime"},
                            {"path", noted.detail}});
      break;
    case runtime::BundledPythonDirOutcome::resource_dir_failed:
      infra::log_event("WARN", "resource.init",
                       Json{{"status", "runtime_bootstrap_python_dir_resource_dir_failed"},
                            {"service", "runtime"},
                            {"error_code", infra::truncate_value(noted.detail, 120)}});
      break;
  }
}

void capture_host_command_env() {
  const auto& env = runtime::initialize_host_command_env();
  infra::log_event("INFO", "resource.init",
                   Json{{"status", "host_command_env_ready"},
                        {"service", "command_env"},
                        {"path_entries", env.path_entries.size()}});
}

void set_service_region() {
  auto region = infra::default_auth_env();
  infra::set_current_env(region);
  infra::log_args("INFO", "[config] Auth env initialized from region: {}", infra::auth_env_name(region));
}

void run_resources_step() {
  auto t0 = std::chrono::steady_clock::now();
  auto ensured = ensure_resources();
  auto dur_ms = whole_millis(std::chrono::steady_clock::now() - t0);
  if (ensured) {
    infra::log_event("INFO", "resource.init", Json{{"status", "ok"}, {"dur_ms", dur_ms}});
  } else {
    infra::log_event("WARN", "resource.init",
                     Json{{"status", "failed"},
                          {"dur_ms", dur_ms},
                          {"error_code", infra::truncate_value(ensured.error(), 120)}});
  }
}

void log_managed_python_version() {
  const auto& choice = runtime::select_managed_python_version();
  infra::log_event("INFO", "resource.init",
                   Json{{"status", "managed_python_version_selected"},
                        {"service", "runtime"},
                        {"python_version", choice.python_version},
                        {"source", choice.source}});
}

// The runtime's own uv copy made current; a failure is logged and the start
// goes on. It hashes two 40 MB files (and copies one on a first start), so it
// runs in the deferred start-up task: whatever runs uv before it is done
// calls `ensure_bootstrap` itself and waits for this one.
void run_runtime_bootstrap_step() {
  std::string failure;
  if (auto roots = runtime::ensure_runtime_roots(); !roots) {
    failure = roots.error();
  } else if (auto bootstrap = runtime::ensure_bootstrap(); !bootstrap) {
    failure = bootstrap.error();
  }
  if (!failure.empty()) {
    infra::log_event("WARN", "resource.init",
                     Json{{"status", "runtime_bootstrap_failed"},
                          {"service", "runtime"},
                          {"error_code", infra::truncate_value(failure, 120)}});
  }
}

void style_main_window_title_bar(shell::AppHandle& app) {
  std::expected<void, std::string> styled = std::unexpected(std::string("main window not found"));
  if (app.window_host && app.window_host->has_window(main_window_label)) {
    styled = app.window_host->apply_overlay_title_bar(main_window_label);
  }
  if (styled) {
    infra::log_event("INFO", "window.titlebar_style_applied",
                     Json{{"status", "ok"}, {"style", "overlay+hidden+transparent"}});
  } else {
    infra::log_event("WARN", "window.titlebar_style_failed",
                     Json{{"status", "failed"}, {"error_code", infra::truncate_value(styled.error(), 120)}});
  }
}

}  // namespace

std::expected<void, std::string> ensure_resources() {
  auto app_data = infra::app_data_dir();
  if (!app_data) return std::unexpected(app_data.error());
  // Resolved in this order; the first failure is the step's message.
  using PathFn = infra::PathResult (*)();
  constexpr PathFn folder_functions[] = {
      infra::workspaces_dir,   infra::skills_dir,        infra::hub_skills_dir,    infra::hub_skills_state_dir,
      infra::mcp_dir,
  };
  std::array<fs::path, std::size(folder_functions)> folders;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    auto folder = folder_functions[i]();
    if (!folder) return std::unexpected(folder.error());
    folders[i] = std::move(*folder);
  }
  const auto& [workspaces, skills, hub_skills, hub_skills_state, mcp] = folders;
  const fs::path to_create[] = {
      *app_data, workspaces, skills, skills / ".state", hub_skills, hub_skills_state, mcp, mcp / ".state",
      skills / ".trash",
  };
  for (const auto& folder : to_create) {
    if (auto made = infra::ensure_dir(folder); !made) return std::unexpected(made.error());
  }
  if (auto roots = runtime::ensure_runtime_roots(); !roots) return roots;
  if (auto seeded = seed_mcp_state_if_missing(mcp); !seeded) return seeded;
  if (auto rules = memory::ensure_global_rules_at_startup(); !rules) {
    infra::log_event("WARN", "resource.init",
                     Json{{"status", "global_rules_init_failed"},
                          {"service", "global_rules"},
                          {"error_code", infra::truncate_value(rules.error(), 120)}});
  }
  return {};
}

namespace {

// A scheduled launch's own arguments, then the overdue one-time tasks and the
// launch agent for the next due time; before the timer starts.
void run_scheduler_startup_steps(Application& application) {
  auto runtime = application.app.states.find<chat::SchedulerRuntimeState>();
  if (!runtime) return;
  chat::ChatApp chat_app{application.app.events};
  if (auto processed = chat::process_startup_args_impl(chat_app, *runtime, application.launch_arguments); !processed) {
    infra::log_event("WARN", "scheduler.trigger",
                     Json{{"status", "startup_args_failed"}, {"error_code", infra::truncate_value(processed.error(), 120)}});
  }
  if (auto synced = chat::scheduler_sync_os_state_impl(chat_app, *runtime); !synced) {
    infra::log_event("WARN", "scheduler.os_sync",
                     Json{{"status", "startup_sync_failed"}, {"error_code", infra::truncate_value(synced.error(), 120)}});
  }
}

}  // namespace

std::expected<void, std::string> run_startup_hook(Application& application, const StartupHookCapture& capture) {
  shell::AppHandle& app = application.app;
  log_packaged_env(capture);
  log_package_index_aliases(capture);
  capture_host_command_env();
  set_service_region();
  telemetry::start_telemetry_in_background(capture.started_at);
  // Before any tool definition or prompt reads it.
  log_managed_python_version();
  note_bundled_python_dir();
  run_resources_step();
  // The janitor skips its pass while a runtime operation (the deferred uv bootstrap among them) runs.
  runtime::schedule_cleanup_task(infra::slow_constant(std::chrono::seconds(60)), "startup", false);
  // The one step whose failure stops the start.
  auto skills = skills::SkillLifecycleManager::initialize();
  if (!skills) {
    infra::log_event("WARN", "resource.init",
                     Json{{"status", "skill_lifecycle_failed"}, {"service", "skills"}, {"error_code", skills.error()}});
    return std::unexpected(std::move(skills.error()));
  }
  app.states.manage(std::make_shared<skills::SkillService>(std::move(*skills)));
  log_resource("INFO", "skill_lifecycle_ready", "skills");
  // Before the ready event, so no command's write can be in flight.
  runtime::remove_crash_leftovers();
  // Answers a killed run was streaming are marked cut off in their chats
  // before any page reads one.
  if (auto manager = app.states.find<chat::ChatManager>()) runtime::settle_streamed_answers_after_crash(*manager->sessions);
  if (auto orphans = tools::stop_exec_orphans_after_restart(); !orphans) {
    infra::log_args("WARN", "[exec] Could not stop the background processes of the last run: {}", orphans.error());
  }
  runtime::start_loading_sessions_index();
  style_main_window_title_bar(app);
  // Posted from the main thread, so it runs here, before the ready event.
  schedule_main_window_ready(app, application.main_executor, "setup_deferred");
  sync_update_menu_item(app, snapshot(app));
  run_scheduler_startup_steps(application);
  if (application.seams.scheduler_tick) {
    application.scheduler_timer = spawn_scheduler_timer(application.seams.scheduler_tick);
    application.scheduler_timer_registration =
        infra::background_workers().add("scheduler timer", *application.scheduler_timer);
  }
  if (auto pending = app.states.find<PendingDeepLinkUrls>()) listen_for_pending_deep_links(app, std::move(pending));
  return {};
}

void start_deferred_startup_work(Application& application) {
  spawn_deferred_startup_task(application.async_tasks, run_runtime_bootstrap_step, application.seams.mcp_bootstrap,
                              control_plane_broadcaster(application.app));
}

}  // namespace ostrel::main
