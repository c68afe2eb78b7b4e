/*
 * Adds the update item to the default menu and turns a click on it into the step that fits the
 * updater's current phase. The two functions are tied only by the item's id, which the builder
 * sets and the handler compares. The handler keeps no state of its own: it reads the phase anew on
 * each click.
 */
#include "main/app_menu.hpp"

#include <algorithm>

#include "infra/log/log.hpp"
#include "infra/product.hpp"
#include "main/update/update_flow.hpp"

namespace ostrel::main {

std::expected<shell::Menu, std::string> build_app_menu(shell::AppHandle& /*app*/) {
  shell::Menu menu = shell::default_menu(infra::kProductName);
  // Also keeps front() from being called on an empty menu.
  if (menu.items.empty() || menu.items.front().kind != shell::MenuItem::Kind::submenu) return menu;
  auto& first = menu.items.front().items;
  auto update_item = shell::menu_item(std::string(check_for_updates_item_id),
                                      std::string(check_for_updates_item_text), /*enabled=*/false);
  // An empty submenu takes the item at position 0; one with three entries takes it at position 1,
  // before the old second entry.
  first.insert(first.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(1, first.size())),
               std::move(update_item));
  return menu;
}

void handle_app_menu_event(shell::AppHandle& app, std::string_view item_id) {
  if (item_id != check_for_updates_item_id) return;
  auto view = snapshot(app);
  // Starts as success and is assigned only in the ready phase, so the warning below reports a
  // failed apply and no other action.
  std::expected<void, std::string> acted;
  switch (view.phase) {
    case AppUpdatePhase::idle: start_update_check_internal(app, true); break;
    case AppUpdatePhase::checking:
      show_update_dialog(app, "Checking for Updates", "Ostrel Desktop is already checking for updates.",
                         shell::MessageDialogKind::info);
      break;
    case AppUpdatePhase::downloading:
      show_update_dialog(app, "Downloading Update", "An update is already downloading in the background.",
                         shell::MessageDialogKind::info);
      break;
    case AppUpdatePhase::ready: acted = apply_ready_update(app); break;
    case AppUpdatePhase::error:
      // With a version already known only the download is repeated; without one the check has to
      // run again.
      if (view.availableVersion) {
        retry_update_download(app);
      } else {
        start_update_check_internal(app, true);
      }
      break;
  }
  if (!acted) {
    infra::log_event("WARN", "app.update.menu_action_failed",
                     infra::Json{{"status", "failed"}, {"error_code", infra::truncate_value(acted.error(), 120)}});
  }
}

}  // namespace ostrel::main
