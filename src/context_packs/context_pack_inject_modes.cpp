/*
 * Turns two environment settings into injection modes by trimming and lowercasing before an exact
 * word match, and holds the pair in a function-local static that later calls share.
 */
#include "context_packs/context_pack_inject_modes.hpp"

#include <string>

#include "infra/config/settings.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

InjectMode parse_inject_mode(std::optional<std::string_view> text) {
  if (!text) return InjectMode::automatic;
  const std::string value = infra::ascii_lowercase(infra::trim_whitespace(*text));
  if (value == "always") return InjectMode::always;
  if (value == "never") return InjectMode::never;
  return InjectMode::automatic;
}

const InjectModeSettings& inject_mode_settings() {
  // A local static is initialised once even when threads race to it, so callers share one object
  // and a variable changed later has no effect.
  static const InjectModeSettings settings{
      .context_pack = parse_inject_mode(infra::env_var("TURN_CONTEXT_PACK_INJECT_MODE")),
      .tool_recovery = parse_inject_mode(infra::env_var("TURN_TOOL_RECOVERY_INJECT_MODE"))};
  return settings;
}

}  // namespace ostrel::context_packs
