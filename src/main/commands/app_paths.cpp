/*
 * Answers the get_app_paths command with two directories and the task limit, or with the first
 * directory error met, never with a partly filled record.
 */
#include "main/commands/app_paths.hpp"

#include "infra/config/settings.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

std::expected<AppPaths, std::string> get_app_paths_impl() {
  auto app_data = infra::app_data_dir();
  if (!app_data) return std::unexpected(app_data.error());
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  // A path on Linux may hold bytes that are not UTF-8, which JSON text cannot carry, so both are
  // sanitized; such a path may then differ from the one on disk.
  return AppPaths{.app_data_dir = infra::utf8_sanitize(app_data->string()),
                  .workspaces_dir = infra::utf8_sanitize(root->string()),
                  .max_concurrent_tasks = infra::max_concurrent_tasks(3)};
}

void register_app_path_commands(CommandTable& table) {
  table.add("get_app_paths", CommandMode::synchronous,
            [](const CommandArgs&) { return answer(get_app_paths_impl(), infra::write_json<AppPaths>); });
}

}  // namespace ostrel::main
