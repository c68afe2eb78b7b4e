// No remote configuration in the fuzzed code: every setting comes from the
// environment alone, without the remote document's store and fetch.
#include "infra/config/remote_config.hpp"

namespace ostrel::infra {

std::optional<std::string> remote_env_override(std::string_view) { return std::nullopt; }

}  // namespace ostrel::infra
