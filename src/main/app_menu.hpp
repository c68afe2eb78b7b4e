#pragma once
// The application menu: the platform's default menu plus the update item, and
// the handler of menu events.
#include <expected>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"

namespace ostrel::main {

inline constexpr std::string_view check_for_updates_item_id = "app.check_for_updates";
// Ends in U+2026, the single ellipsis character.
inline constexpr std::string_view check_for_updates_item_text = "Check for Updates\u2026";

// The default menu with the update item (disabled, no accelerator) right after
// the first item of the first submenu. A menu whose first entry is not a
// submenu is returned unchanged.
std::expected<shell::Menu, std::string> build_app_menu(shell::AppHandle& app);

// Acts on a click of the update item; every other item is left to the shell.
void handle_app_menu_event(shell::AppHandle& app, std::string_view item_id);

}  // namespace ostrel::main
