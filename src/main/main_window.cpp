#include "main/main_window.hpp"

#include <exception>

#include "infra/log/log.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"
#include "shell/window_layout/window_layout.hpp"

namespace ostrel::main {

using infra::IpcJson;
namespace {

constexpr std::string_view kMainWindowNotFound = "main window not found";

void log_ready_failure(std::string_view status, std::string_view reason, std::string_view error) {
  infra::log_event("WARN", "window.main_window_ready",
                   infra::Json{{"status", status}, {"reason", reason}, {"error_code", infra::truncate_value(error, 120)}});
}

}  // namespace

std::expected<void, std::string> ensure_main_window_ready(shell::AppHandle& app, std::string_view reason) {
  auto* host = app.window_host.get();
  if (!host || !host->has_window(main_window_label)) return std::unexpected(std::string(kMainWindowNotFound));
  bool was_visible = host->is_visible(main_window_label).value_or(false);
  bool was_focused = host->is_focused(main_window_label).value_or(false);

  // A window that cannot be laid out is still shown where it is.
  if (auto laid_out = shell::apply_main_window_layout(*host, reason); !laid_out) {
    infra::log_event("WARN", "window.layout",
                     infra::Json{{"status", "failed"},
                                 {"reason", reason},
                                 {"window_label", main_window_label},
                                 {"error_code", infra::truncate_value(laid_out.error(), 120)}});
  }

  if (auto shown = host->show_application(); !shown) return std::unexpected(shown.error());
  if (auto shown = host->show(main_window_label); !shown) return std::unexpected(shown.error());
  if (!host->has_window(main_window_label)) return std::unexpected(std::string(kMainWindowNotFound));

  bool app_activated = false;
  if (host->on_main_thread()) {
    host->activate_application();
    app_activated = true;
  }
  if (auto promoted = host->promote_native_window(main_window_label); !promoted) {
    return std::unexpected(promoted.error());
  }
  bool native_window_promoted = true;
  if (auto focused = host->focus(main_window_label); !focused) return std::unexpected(focused.error());
  bool is_focused = host->is_focused(main_window_label).value_or(false);

  infra::log_event("INFO", "window.main_window_ready",
                   infra::Json{{"status", "ok"},
                               {"reason", reason},
                               {"was_visible", was_visible},
                               {"was_focused", was_focused},
                               {"is_focused", is_focused},
                               {"app_activated", app_activated},
                               {"native_window_promoted", native_window_promoted}});
  return {};
}

void schedule_main_window_ready(shell::AppHandle& app, shell::MainExecutor& main, std::string_view reason) {
  try {
    main.post([&app, reason = std::string(reason)] {
      if (auto ready = ensure_main_window_ready(app, reason); !ready) log_ready_failure("failed", reason, ready.error());
    });
  } catch (const std::exception& error) {
    log_ready_failure("schedule_failed", reason, error.what());
  }
}

std::expected<void, std::string> force_unminimize_window_impl(shell::AppHandle& app) {
  return ensure_main_window_ready(app, "global_shortcut");
}

void register_window_commands(CommandTable& table) {
  table.add("force_unminimize_window", CommandMode::synchronous, [](const CommandArgs& args) -> CommandResult {
    auto ready = force_unminimize_window_impl(args.app());
    if (!ready) return std::unexpected(ready.error());
    return IpcJson(nullptr);
  });
}

}  // namespace ostrel::main
