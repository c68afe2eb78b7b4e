/*
 * Turns environment text into inject modes and character caps along one path: an ordered name list
 * and a lookup function go in, the first value found is parsed, and unusable text gives a default.
 * Callers can pass their own lookup and get fresh results, while the process-wide getters look in
 * the environment and freeze their value in a function-local static. Both ways share the name
 * lists, floors and defaults, so a change to those reaches both.
 */
#include "context_packs/context_injection_settings.hpp"

#include <array>
#include <limits>
#include <span>

#include "infra/config/environment.hpp"
#include "infra/config/settings.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::context_packs {

namespace {

// Each setting's variables in order of precedence.
using VariableNames = std::span<const std::string_view>;
// Order matters in these lists: the front name is the primary, and the rest are tried from left to
// right.
constexpr std::array<std::string_view, 2> tool_recovery_mode_names{"TURN_TOOL_RECOVERY_INJECT_MODE",
                                                                   "TOOL_LEDGER_INJECT_MODE"};
constexpr std::array<std::string_view, 3> context_pack_mode_names{
    "TURN_CONTEXT_PACK_INJECT_MODE", "SESSION_CONTINUITY_INJECT_MODE", "ROLLING_SUMMARY_INJECT_MODE"};
constexpr std::array<std::string_view, 2> tool_recovery_chars_names{"TURN_TOOL_RECOVERY_MAX_CHARS",
                                                                    "TOOL_LEDGER_MAX_CHARS"};
constexpr std::array<std::string_view, 3> breadcrumb_chars_names{
    "TURN_CONTEXT_PACK_MAX_CHARS", "SESSION_CONTINUITY_MAX_CHARS", "ROLLING_SUMMARY_MARKDOWN_MAX_CHARS"};

// The value of the first variable that is present; later names are not consulted.
std::optional<std::string> first_present(const EnvironmentLookup& lookup, VariableNames names) {
  for (std::string_view name : names)
    if (auto value = lookup(name)) return value;
  return std::nullopt;
}

InjectMode inject_mode_from(const EnvironmentLookup& lookup, VariableNames names) {
  // The primary is the first name; every alias after it stands in only when the ones before are absent.
  const std::optional<std::string> primary = lookup(names.front());
  std::optional<std::string> alias;
  // An empty primary still counts as present, so no alias is looked up then. `subspan(1)` needs at
  // least one name in the list, which the arrays above satisfy.
  if (!primary) alias = first_present(lookup, names.subspan(1));
  return resolve_inject_mode_with_aliases(primary, alias);
}

// A decimal count with an optional "+", at least `floor`; anything else gives `fallback`.
std::uint64_t char_setting_from(const EnvironmentLookup& lookup, VariableNames names,
                                std::uint64_t floor, std::uint64_t fallback) {
  // The variable is chosen before its text is parsed: with a malformed primary and an alias of
  // 3000, the tool recovery cap is the default 2200, not 3000.
  const std::optional<std::string> text = first_present(lookup, names);
  if (!text) return fallback;
  const auto number =
      infra::parse_unsigned_decimal(infra::trim_whitespace(*text), std::numeric_limits<std::uint64_t>::max());
  // A number below the floor is replaced by the fallback, not lifted to the floor: 400 for tool
  // recovery gives 2200, while 500 is kept.
  return number && *number >= floor ? *number : fallback;
}

constexpr std::uint64_t tool_recovery_chars_floor = 500;
constexpr std::uint64_t breadcrumb_chars_floor = 600;

std::optional<std::string> process_environment_value(std::string_view name) {
  auto value = infra::environment_value(name);
  // Text that is not valid UTF-8 is reported as absent, so unlike a malformed number it lets the
  // next alias be consulted.
  if (value && !infra::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

InjectMode resolve_inject_mode_with_aliases(std::optional<std::string_view> primary,
                                            std::optional<std::string_view> alias) {
  const std::optional<std::string_view> text = primary ? primary : alias;
  if (!text) return InjectMode::automatic;
  // The trimmed, lower-cased copy makes " ON " match "on"; a value outside both lists, such as "1"
  // or an empty text, ends as automatic.
  const std::string value = infra::ascii_lowercase(infra::trim_whitespace(*text));
  if (infra::is_one_of(value, {"always", "on", "true"})) return InjectMode::always;
  if (infra::is_one_of(value, {"never", "off", "false", "disabled"})) return InjectMode::never;
  return InjectMode::automatic;
}

ContextInjectionSettings read_context_injection_settings(const EnvironmentLookup& lookup) {
  return {.tool_recovery_inject_mode = inject_mode_from(lookup, tool_recovery_mode_names),
          .context_pack_inject_mode = inject_mode_from(lookup, context_pack_mode_names),
          .tool_recovery_max_chars = char_setting_from(lookup, tool_recovery_chars_names, tool_recovery_chars_floor,
                                                       default_tool_recovery_max_chars),
          .task_breadcrumbs_max_chars = char_setting_from(lookup, breadcrumb_chars_names, breadcrumb_chars_floor,
                                                          default_task_breadcrumbs_max_chars)};
}

InjectMode turn_tool_recovery_inject_mode() {
  // A function-local static is initialized once even when the first calls are concurrent, so all
  // callers see the same value.
  static const InjectMode value = inject_mode_from(process_environment_value, tool_recovery_mode_names);
  return value;
}

InjectMode turn_context_pack_inject_mode() {
  static const InjectMode value = inject_mode_from(process_environment_value, context_pack_mode_names);
  return value;
}

std::uint64_t turn_tool_recovery_max_chars() {
  static const std::uint64_t value = char_setting_from(process_environment_value, tool_recovery_chars_names,
                                                       tool_recovery_chars_floor, default_tool_recovery_max_chars);
  return value;
}

std::uint64_t turn_task_breadcrumbs_max_chars() {
  static const std::uint64_t value = char_setting_from(process_environment_value, breadcrumb_chars_names,
                                                       breadcrumb_chars_floor, default_task_breadcrumbs_max_chars);
  return value;
}

}  // namespace ostrel::context_packs
