#include "main/app_menu.hpp"

#include <algorithm>

#include "infra/log/log.hpp"
#include "infra/product.hpp"

namespace ostrel::main {

std::expected<shell::Menu, std::string> build_app_menu(shell::AppHandle& /*app*/) {
  shell::Menu menu = shell::default_menu(infra::kProductName);
  if (menu.items.empty() || menu.items.front().kind != shell::MenuItem::Kind::submenu) return menu;
  auto& first = menu.items.front().items;
  auto update_item = shell::menu_item(std::string(check_for_updates_item_id),
                                      std::string(check_for_updates_item_text), /*enabled=*/false);
  first.insert(first.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(1, first.size())),
               std::move(update_item));
  return menu;
}

void handle_app_menu_event(shell::AppHandle& /*app*/, std::string_view item_id) {
  if (item_id != check_for_updates_item_id) return;
  // The update state machine labels and enables this item; without it the
  // item stays disabled and a click cannot arrive.
  infra::log_args("INFO", "[app-menu] update check is not available in this build");
}

}  // namespace ostrel::main
