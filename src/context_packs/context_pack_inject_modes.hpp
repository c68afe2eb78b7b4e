#pragma once
// When the step adds the progress pack's continuity and tool-recovery
// sections: TURN_CONTEXT_PACK_INJECT_MODE and TURN_TOOL_RECOVERY_INJECT_MODE,
// each "auto" (the default), "always" or "never", read once per process.
#include <optional>
#include <string_view>

namespace ostrel::context_packs {

enum class InjectMode { automatic, always, never };

struct InjectModeSettings {
  InjectMode context_pack = InjectMode::automatic;
  InjectMode tool_recovery = InjectMode::automatic;
};

// Trimmed, any letter case; anything but "always" or "never" reads as auto.
InjectMode parse_inject_mode(std::optional<std::string_view> text);

// Read from the settings on first use, then kept for the process.
const InjectModeSettings& inject_mode_settings();

}  // namespace ostrel::context_packs
