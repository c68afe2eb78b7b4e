#include "main/commands/app_paths.hpp"

#include <algorithm>

#include "infra/config/settings.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

namespace {

// The application-data folder, the user-data root, the limit of concurrently
// running chat requests and `commands`.
CommandResult get_app_paths_impl(const std::vector<std::string>& commands) {
  auto app_data = infra::app_data_dir();
  if (!app_data) return std::unexpected(app_data.error());
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  return infra::write_json(AppPaths{.app_data_dir = infra::utf8_sanitize(app_data->string()),
                                    .workspaces_dir = infra::utf8_sanitize(root->string()),
                                    .max_concurrent_tasks = infra::max_concurrent_tasks(3),
                                    .commands = commands});
}

}  // namespace

void register_app_path_commands(CommandTable& table) {
  // Registered after every other group, so the list it answers is complete.
  std::vector<std::string> commands = table.names();
  commands.push_back("get_app_paths");
  std::ranges::sort(commands);
  table.add("get_app_paths", CommandMode::synchronous,
            [commands = std::move(commands)](const CommandArgs&) { return get_app_paths_impl(commands); });
}

}  // namespace ostrel::main
