#pragma once
// The four settings that steer the progress pack: two inject modes (whether a
// step's pack draws on the turn context index, and whether it is pointed at
// tool recovery) and the two character settings of its recovery and
// breadcrumb caps. Each is known under a primary variable and one or two
// aliases; the first variable present in the process environment decides,
// even when its value is empty or malformed (then the default holds). The
// process-wide values are read from the captured process environment on
// first use and kept for the life of the process; remote overrides do not
// apply to them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::context_packs {

enum class InjectMode { automatic, always, never };

// The primary text when present (even empty), else the alias text; trimmed
// and ASCII lower-cased: "always", "on", "true" give always; "never", "off",
// "false", "disabled" give never; anything else, absence included, auto.
InjectMode resolve_inject_mode_with_aliases(std::optional<std::string_view> primary,
                                            std::optional<std::string_view> alias);

inline constexpr std::uint64_t default_tool_recovery_max_chars = 2200;
inline constexpr std::uint64_t default_task_breadcrumbs_max_chars = 2600;

struct ContextInjectionSettings {
  InjectMode tool_recovery_inject_mode = InjectMode::automatic;  // TURN_TOOL_RECOVERY_INJECT_MODE
  InjectMode context_pack_inject_mode = InjectMode::automatic;   // TURN_CONTEXT_PACK_INJECT_MODE
  std::uint64_t tool_recovery_max_chars = default_tool_recovery_max_chars;        // TURN_TOOL_RECOVERY_MAX_CHARS
  std::uint64_t task_breadcrumbs_max_chars = default_task_breadcrumbs_max_chars;  // TURN_TASK_BREADCRUMBS_MAX_CHARS

  bool operator==(const ContextInjectionSettings&) const = default;
};

// A variable's value, or none when it is not set (or not valid UTF-8).
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The four settings as `lookup` gives them, computed afresh.
ContextInjectionSettings read_context_injection_settings(const EnvironmentLookup& lookup);

// The process-wide values, each computed once on its first use.
InjectMode turn_tool_recovery_inject_mode();
InjectMode turn_context_pack_inject_mode();
std::uint64_t turn_tool_recovery_max_chars();
std::uint64_t turn_task_breadcrumbs_max_chars();

}  // namespace ostrel::context_packs
