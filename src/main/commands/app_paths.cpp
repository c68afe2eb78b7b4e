#include "infra/config/settings.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/utf8.hpp"
#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

using infra::IpcJson;
namespace {

// AppPaths: the application-data folder, the user-data root and the limit of
// concurrently running chat requests.
CommandResult get_app_paths_impl() {
  auto app_data = infra::app_data_dir();
  if (!app_data) return std::unexpected(app_data.error());
  auto root = infra::user_data_root_dir();
  if (!root) return std::unexpected(root.error());
  IpcJson paths = IpcJson::object();
  paths["app_data_dir"] = infra::utf8_sanitize(app_data->string());
  paths["workspaces_dir"] = infra::utf8_sanitize(root->string());
  paths["max_concurrent_tasks"] = infra::max_concurrent_tasks(3);
  return paths;
}

}  // namespace

void register_app_path_commands(CommandTable& table) {
  table.add("get_app_paths", CommandMode::synchronous, [](const CommandArgs&) { return get_app_paths_impl(); });
}

}  // namespace ostrel::main
