#include "main/service_hooks.hpp"

#include <string>

#include "infra/config/region_switch.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::main {

void connect_service_layers() {
  infra::set_auth_env_preference_saver([](std::string_view env) {
    return runtime::update_user_preferences([env](runtime::UserPreferences& prefs) -> std::expected<void, std::string> {
      prefs.auth_env = std::string(env);
      return {};
    });
  });
}

}  // namespace ostrel::main
