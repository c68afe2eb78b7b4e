/*
 * Gathers the updater's configuration from the environment, the resource folder, the region table
 * and the running program. The key is looked up first, and without one no configuration is
 * answered.
 */
#include "main/update/update_settings.hpp"

#include "infra/config/environment.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "main/update/update_state.hpp"
#include "shell/program_restart.hpp"

namespace ostrel::main {
namespace {

constexpr std::string_view kPlaceholder = "{{target}}-{{arch}}";
// Passed through `slow_constant` before use, so this is the base value, 30 seconds.
constexpr std::chrono::milliseconds kUpdaterTimeout{30000};

std::expected<std::string, std::string> update_public_key() {
  // A variable that is set but empty counts as absent and falls through to the file.
  if (auto key = infra::environment_value("OSTREL_UPDATE_PUBLIC_KEY"); key && !key->empty()) return *key;
  auto dir = infra::resource_dir();
  if (!dir) return std::unexpected(dir.error());
  auto text = infra::read_file_to_string(*dir / "updater.json");
  if (!text) return std::unexpected("updater public key is not configured: " + text.error());
  // The resource folder's own file, written with the program.
  const infra::Json json = infra::json_parse(*text).value_or(infra::Json());
  // Text that does not parse has become a null value, so it ends in the same "no pubkey" error as
  // a missing member; `find` is called on objects only.
  auto key = json.is_object() ? json.find("pubkey") : json.end();
  if (json.is_object() && key != json.end() && key->is_string()) return key->get<std::string>();
  return std::unexpected(std::string("updater public key is not configured: updater.json has no \"pubkey\" text"));
}

}  // namespace

std::string update_manifest_url(infra::AuthEnv region) {
  std::string url = infra::env_config(region).update_manifest_url;
  // Replaces the first occurrence only. A URL without the placeholder, including an empty one, is
  // returned as it is.
  if (auto at = url.find(kPlaceholder); at != std::string::npos) {
    url.replace(at, kPlaceholder.size(), shell::current_platform_key());
  }
  return url;
}

std::expected<shell::UpdaterConfig, std::string> updater_config_for_current_region() {
  auto key = update_public_key();
  if (!key) return std::unexpected(key.error());
  auto program = shell::running_program_path();
  return shell::UpdaterConfig{
      .endpoint = update_manifest_url(infra::get_current_env()),
      .public_key = std::move(*key),
      .current_version = std::string(current_app_version()),
      .platform_key = std::string(shell::current_platform_key()),
      .timeout = infra::slow_constant(kUpdaterTimeout),
      .install_dir = program.parent_path(),
      .program_name = program.filename().string(),
  };
}

}  // namespace ostrel::main
