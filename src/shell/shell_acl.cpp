/*
 * Decides from a window's label which commands it may call. Shell commands are refused unless a
 * table, built on first use, lists a label pattern for them that matches. Application commands
 * work the other way round: they pass unless the label is that of a preview window, which is held
 * to a short list. Both checks share one glob matcher.
 */
#include "shell/shell_acl.hpp"

#include <fmt/core.h>

#include <map>

namespace ostrel::shell {
namespace {

using Grants = std::map<std::string, std::vector<std::string>, std::less<>>;

// Turns the per-group lists into a map from full command key to label patterns. Group "event" with
// command "listen" becomes "plugin:event|listen", which ends up holding "main" and
// "document-preview-*".
Grants build_grants() {
  const std::map<std::string, std::vector<std::string>> main_window_commands = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"}},
      {"deep-link", {"get_current"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
        "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "set_focus", "show", "start_dragging", "theme", "title",
        "toggle_maximize", "unmaximize", "unminimize"}},
  };
  Grants grants;
  for (const auto& [group, commands] : main_window_commands) {
    for (const auto& command : commands) grants[fmt::format("plugin:{}|{}", group, command)].push_back("main");
  }
  // These keys are in the lists above already, so the preview pattern joins "main" there. A key
  // missing above would be created here and granted to preview windows alone.
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:shell|open"}) {
    grants[key].push_back("document-preview-*");
  }
  return grants;
}

const Grants& grants() {
  // Initialised once even when threads race for it, and const afterwards, so lookups need no lock.
  static const Grants table = build_grants();
  return table;
}

}  // namespace

bool is_shell_command(std::string_view command) { return command.starts_with("plugin:"); }

// A star stands for any run of characters, also an empty one; every other character matches only
// itself, and the whole label must be covered.
bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last star.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and the label position, then first tries the star as matching nothing.
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. With
      // "a*b" and "abcb", the first "b" ends the pattern too early, so the star grows to "bc" and
      // the final "b" matches.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The label is used up here, so only stars may remain: "document-preview-*" also matches
  // "document-preview-".
  return p == pattern.size();
}

bool shell_command_allowed(std::string_view command, std::string_view window_label) {
  // Names without the "plugin:" prefix are not judged here; application_command_allowed covers
  // those.
  if (!is_shell_command(command)) return true;
  auto it = grants().find(command);
  // A key absent from the table is refused for every window, "main" included, so a new shell
  // command needs an entry in build_grants.
  if (it == grants().end()) return false;
  for (const auto& pattern : it->second) {
    if (window_pattern_matches(pattern, window_label)) return true;
  }
  return false;
}

bool application_command_allowed(std::string_view command, std::string_view window_label) {
  // The preview page's own commands; a later preview page adds what it needs here.
  static constexpr std::string_view preview_commands[] = {"get_document_preview_descriptor",
                                                          "open_preview_source_document", "get_document_preview_sheet",
                                                          "log_client_warn_event"};
  // Labels outside the preview pattern pass with any command name, even an unknown one.
  if (!window_pattern_matches("document-preview-*", window_label)) return true;
  for (auto allowed : preview_commands) {
    if (command == allowed) return true;
  }
  return false;
}

std::string not_allowed_by_acl_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

// The keys come out sorted and without duplicates, as the map holds them.
std::vector<std::string> granted_shell_command_keys() {
  std::vector<std::string> keys;
  for (const auto& [key, patterns] : grants()) keys.push_back(key);
  return keys;
}

}  // namespace ostrel::shell
