#pragma once
// The application menu of the desktop shell: an in-process model of the menu
// bar (submenus, items, separators) and the handler of menu events. A desktop
// window renders it; headless runs keep it so the core can label and enable
// items and deliver clicks the same way.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::shell {

struct MenuItem {
  enum class Kind { item, separator, submenu };
  Kind kind = Kind::item;
  std::string id;    // items only; empty for separators
  std::string text;  // label of an item or a submenu
  bool enabled = true;
  std::optional<std::string> accelerator;
  std::vector<MenuItem> items;  // a submenu's entries
};

struct Menu {
  std::vector<MenuItem> items;  // the menu bar: normally submenus
};

MenuItem menu_item(std::string id, std::string text, bool enabled = true,
                   std::optional<std::string> accelerator = std::nullopt);
MenuItem menu_separator();
MenuItem submenu(std::string text, std::vector<MenuItem> items);

// The platform's default menu bar for an application named `app_name`: the
// application submenu first (About, Hide, Quit), then Edit and Window.
Menu default_menu(std::string_view app_name);

// The installed menu and its event handler, shared by every thread.
class AppMenu {
 public:
  using EventHandler = std::function<void(std::string_view item_id)>;

  void set_menu(Menu menu);
  void set_event_handler(EventHandler handler);

  Menu menu() const;
  // The item with this id anywhere in the menu.
  std::optional<MenuItem> find_item(std::string_view id) const;
  // False when no item has this id.
  bool set_item_text(std::string_view id, std::string text);
  bool set_item_enabled(std::string_view id, bool enabled);

  // A click on the item `item_id`: calls the handler (outside the lock).
  // A disabled item cannot be clicked, so its event is dropped.
  void deliver_event(std::string_view item_id) const;

 private:
  mutable std::mutex mutex_;
  Menu menu_;
  EventHandler handler_;
};

}  // namespace ostrel::shell
