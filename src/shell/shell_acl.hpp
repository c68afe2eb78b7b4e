#pragma once
// Access control for what a window may call. The shell's own commands
// ("plugin:<group>|<name>") are granted to window label patterns. The
// application's commands are open to the main window; a preview window, whose
// page parses documents from outside, reaches only the few its page needs.
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::shell {

bool is_shell_command(std::string_view command);

// "*" matches any run of characters.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// Whether `window_label` may call `command`, a shell or an application command.
bool shell_command_allowed(std::string_view command, std::string_view window_label);
bool application_command_allowed(std::string_view command, std::string_view window_label);

std::string not_allowed_by_acl_text(std::string_view command);

// Every granted command key (for tests and diagnostics).
std::vector<std::string> granted_shell_command_keys();

}  // namespace ostrel::shell
