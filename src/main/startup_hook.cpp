#include "main/startup_hook.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "infra/concurrency/shutdown.hpp"
#include "infra/log/log.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/files/user_data_paths.hpp"
#include "main/application.hpp"
#include "main/deep_links.hpp"
#include "main/main_window.hpp"
#include "main/mcp_seed.hpp"
#include "main/update/update_state.hpp"
#include "memory/global_rules.hpp"
#include "runtime/crash_leftovers.hpp"
#include "runtime/session_index.hpp"
#include "skills/lifecycle.hpp"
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
      infra::mcp_dir,          infra::runtime_root_dir,  infra::runtime_bin_dir,   infra::runtime_cache_dir,
      infra::runtime_python_dir, infra::runtime_workspaces_dir,
  };
  std::array<fs::path, std::size(folder_functions)> folders;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    auto folder = folder_functions[i]();
    if (!folder) return std::unexpected(folder.error());
    folders[i] = std::move(*folder);
  }
  const auto& [workspaces, skills, hub_skills, hub_skills_state, mcp, runtime_root, runtime_bin, runtime_cache,
               runtime_python, runtime_workspaces] = folders;
  const fs::path to_create[] = {
      *app_data,    workspaces,     skills,         skills / ".state", hub_skills,    hub_skills_state,
      mcp,          mcp / ".state", skills / ".trash", runtime_root,   runtime_bin,   runtime_cache,
      runtime_python, runtime_workspaces,
  };
  for (const auto& folder : to_create) {
    if (auto made = infra::ensure_dir(folder); !made) return std::unexpected(made.error());
  }
  if (auto seeded = seed_mcp_state_if_missing(mcp); !seeded) return seeded;
  if (auto rules = memory::ensure_global_rules_at_startup(); !rules) {
    infra::log_event("WARN", "resource.init",
                     Json{{"status", "global_rules_init_failed"},
                          {"service", "global_rules"},
                          {"error_code", infra::truncate_value(rules.error(), 120)}});
  }
  return {};
}

std::expected<void, std::string> run_startup_hook(Application& application, const StartupHookCapture& capture) {
  shell::AppHandle& app = application.app;
  log_packaged_env(capture);
  set_service_region();
  telemetry::start_telemetry_in_background(capture.started_at);
  run_resources_step();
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
  if (auto orphans = tools::stop_exec_orphans_after_restart(); !orphans) {
    infra::log_args("WARN", "[exec] Could not stop the background processes of the last run: {}", orphans.error());
  }
  runtime::start_loading_sessions_index();
  if (application.seams.mcp_bootstrap) {
    spawn_deferred_startup_task(application.async_tasks, application.seams.mcp_bootstrap);
  }
  style_main_window_title_bar(app);
  // Posted from the main thread, so it runs here, before the ready event.
  schedule_main_window_ready(app, application.main_executor, "setup_deferred");
  sync_update_menu_item(app, snapshot(app));
  if (application.seams.scheduler_tick) {
    application.scheduler_timer = spawn_scheduler_timer(application.seams.scheduler_tick);
    application.scheduler_timer_registration =
        infra::background_workers().add("scheduler timer", *application.scheduler_timer);
  }
  if (auto pending = app.states.find<PendingDeepLinkUrls>()) listen_for_pending_deep_links(app, std::move(pending));
  return {};
}

}  // namespace ostrel::main
