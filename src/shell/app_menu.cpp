/*
 * Builds menu trees from small helper functions and keeps the application's current tree in
 * `AppMenu`, where one mutex guards both the tree and the event handler. Lookups and edits share a
 * depth-first search by id; reads hand out copies, while edits change the stored tree in place. An
 * event is checked against the tree under the lock and handed to the handler after the lock is
 * released.
 */
#include "shell/app_menu.hpp"

namespace ostrel::shell {
namespace {

// Works on const and non-const menus alike.
template <class Items>
auto* find_in(Items& items, std::string_view id) {
  // `decltype` does not evaluate `front()`, so an empty list is fine. The null pointer gets the
  // same constness as `&item`, which the deduced return type requires.
  decltype(&items.front()) none = nullptr;
  for (auto& item : items) {
    // This return must stay ahead of the recursive call, because it fixes the `auto` return type
    // the recursion needs. With duplicate ids the first match wins.
    if (item.kind == MenuItem::Kind::item && item.id == id) return &item;
    if (item.kind == MenuItem::Kind::submenu) {
      if (auto* found = find_in(item.items, id)) return found;
    }
  }
  return none;
}

}  // namespace

MenuItem menu_item(std::string id, std::string text, bool enabled, std::optional<std::string> accelerator) {
  MenuItem item;
  item.id = std::move(id);
  item.text = std::move(text);
  item.enabled = enabled;
  item.accelerator = std::move(accelerator);
  return item;
}

MenuItem menu_separator() {
  MenuItem item;
  item.kind = MenuItem::Kind::separator;
  return item;
}

// Has no id and is never matched by the search, so its title cannot be changed through
// `set_item_text`.
MenuItem submenu(std::string text, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = MenuItem::Kind::submenu;
  item.text = std::move(text);
  item.items = std::move(items);
  return item;
}

// The ids are what the event handler receives, so renaming one means changing the handler too; the
// texts are free to change.
Menu default_menu(std::string_view app_name) {
  std::string name(app_name);
  Menu menu;
  menu.items.push_back(submenu(name, {
                                         menu_item("about", "About " + name),
                                         menu_separator(),
                                         menu_item("hide", "Hide " + name, true, "CmdOrCtrl+H"),
                                         menu_separator(),
                                         menu_item("quit", "Quit " + name, true, "CmdOrCtrl+Q"),
                                     }));
  menu.items.push_back(submenu("Edit", {
                                           menu_item("undo", "Undo", true, "CmdOrCtrl+Z"),
                                           menu_item("redo", "Redo", true, "Shift+CmdOrCtrl+Z"),
                                           menu_separator(),
                                           menu_item("cut", "Cut", true, "CmdOrCtrl+X"),
                                           menu_item("copy", "Copy", true, "CmdOrCtrl+C"),
                                           menu_item("paste", "Paste", true, "CmdOrCtrl+V"),
                                           menu_item("select_all", "Select All", true, "CmdOrCtrl+A"),
                                       }));
  menu.items.push_back(submenu("Window", {
                                             menu_item("minimize", "Minimize", true, "CmdOrCtrl+M"),
                                             menu_item("close_window", "Close Window", true, "CmdOrCtrl+W"),
                                         }));
  return menu;
}

// Replaces the whole tree, so earlier text and enabled changes are lost.
void AppMenu::set_menu(Menu menu) {
  std::lock_guard lock(mutex_);
  menu_ = std::move(menu);
}

void AppMenu::set_event_handler(EventHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Menu AppMenu::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

// Returns a copy, since a pointer into the tree could dangle after the next `set_menu`.
std::optional<MenuItem> AppMenu::find_item(std::string_view id) const {
  std::lock_guard lock(mutex_);
  if (const auto* found = find_in(menu_.items, id)) return *found;
  return std::nullopt;
}

// False when no plain item has this id.
bool AppMenu::set_item_text(std::string_view id, std::string text) {
  std::lock_guard lock(mutex_);
  auto* item = find_in(menu_.items, id);
  if (!item) return false;
  item->text = std::move(text);
  return true;
}

bool AppMenu::set_item_enabled(std::string_view id, bool enabled) {
  std::lock_guard lock(mutex_);
  auto* item = find_in(menu_.items, id);
  if (!item) return false;
  item->enabled = enabled;
  return true;
}

void AppMenu::deliver_event(std::string_view item_id) const {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Only an item found disabled stops the event; an id that is not in the menu still reaches the
    // handler.
    if (const auto* item = find_in(menu_.items, item_id); item && !item->enabled) return;
    // Copied so that the call runs without the lock: a handler may then change this menu without
    // deadlocking, and replacing the handler meanwhile does not destroy the running one.
    handler = handler_;
  }
  if (handler) handler(item_id);
}

}  // namespace ostrel::shell
