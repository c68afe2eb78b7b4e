#pragma once
// The shell's own commands that exist so far ("plugin:<group>|<name>"). The
// dispatcher checks the calling window's grants (shell_acl) before it calls these.
#include <optional>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/ipc_dispatcher.hpp"

namespace ostrel::shell {

using infra::IpcJson;

// The answer of an implemented shell command, or nullopt when the shell has no
// such command (the caller answers "Command X not found"). Window commands act
// on the window named by `label`, else on the calling window `window`.
std::optional<CommandResult> run_shell_command(AppHandle& app, std::string_view command, const IpcJson& args,
                                               std::string_view window);

}  // namespace ostrel::shell
