// The four progress pack settings as the environment gives them: which
// variable decides, how modes and character counts are read, and the
// defaults every malformed value falls back to.
#include "context_packs/context_injection_settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ostrel::context_packs {
namespace {

// Checks how raw setting strings become inject modes and character counts, first through the mode
// resolver alone and then through the reader of all four settings. The reader takes a lookup
// function, so the tests feed it small maps instead of the process environment. One rule runs
// through the cases: the first variable present in its order decides, and a value that cannot be
// read gives the default instead of passing the choice on to the next alias.
constexpr auto automatic = InjectMode::automatic;
constexpr auto always = InjectMode::always;
constexpr auto never = InjectMode::never;

ContextInjectionSettings read(const std::map<std::string, std::string>& environment) {
  // An absent variable gives nullopt and one set to nothing gives an empty string; the cases with
  // a hidden alias depend on that difference.
  return read_context_injection_settings([&](std::string_view name) -> std::optional<std::string> {
    if (auto it = environment.find(std::string(name)); it != environment.end()) return it->second;
    return std::nullopt;
  });
}

TEST(InjectMode, ReadsTheSpellingsOfAlwaysAndNeverAndTakesTheRestAsAuto) {
  // Case and surrounding spaces do not matter, as "ON" and " Disabled " show, but the word must
  // match whole: "always!" and "ne ver" fall to automatic. So do "1", "yes" and "enabled",
  // although "on" and "true" mean always.
  const std::vector<std::pair<std::string_view, InjectMode>> cases = {
      {"always", always},     {"on", always},        {"ON", always},          {"true", always},
      {"never", never},       {"off", never},        {"false", never},        {" Disabled ", never},
      {"auto", automatic},    {"", automatic},       {"   ", automatic},      {"yes", automatic},
      {"1", automatic},       {"enabled", automatic}, {"always!", automatic}, {"ne ver", automatic}};
  for (const auto& [text, mode] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(resolve_inject_mode_with_aliases(text, std::nullopt), mode);
    EXPECT_EQ(resolve_inject_mode_with_aliases(std::nullopt, text), mode) << "the alias when the primary is absent";
  }
  EXPECT_EQ(resolve_inject_mode_with_aliases(std::nullopt, std::nullopt), automatic);
  EXPECT_EQ(resolve_inject_mode_with_aliases("", "always"), automatic) << "a present primary decides even when empty";
  EXPECT_EQ(resolve_inject_mode_with_aliases("never", "always"), never);
}

TEST(ContextInjectionSettings, TheFirstPresentVariableDecides) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    ContextInjectionSettings expected;
  };
  // The expected values are recovery mode, continuity mode, recovery characters and breadcrumb
  // characters. With SESSION_CONTINUITY_INJECT_MODE at "sometimes" and ROLLING_SUMMARY_INJECT_MODE
  // at "always", the first is present, so the second is not used and the mode is automatic.
  const std::vector<Case> cases = {
      {"nothing set", {}, {automatic, automatic, 2200, 2600}},
      {"recovery alias", {{"TOOL_LEDGER_INJECT_MODE", "always"}}, {always, automatic, 2200, 2600}},
      {"empty primary hides the alias",
       {{"TURN_TOOL_RECOVERY_INJECT_MODE", ""}, {"TOOL_LEDGER_INJECT_MODE", "always"}},
       {automatic, automatic, 2200, 2600}},
      {"primary over alias",
       {{"TURN_TOOL_RECOVERY_INJECT_MODE", "off"}, {"TOOL_LEDGER_INJECT_MODE", "always"}},
       {never, automatic, 2200, 2600}},
      {"continuity primary", {{"TURN_CONTEXT_PACK_INJECT_MODE", "true"}}, {automatic, always, 2200, 2600}},
      {"continuity first alias",
       {{"SESSION_CONTINUITY_INJECT_MODE", "never"}, {"ROLLING_SUMMARY_INJECT_MODE", "always"}},
       {automatic, never, 2200, 2600}},
      {"continuity second alias", {{"ROLLING_SUMMARY_INJECT_MODE", "on"}}, {automatic, always, 2200, 2600}},
      {"malformed first alias hides the second",
       {{"SESSION_CONTINUITY_INJECT_MODE", "sometimes"}, {"ROLLING_SUMMARY_INJECT_MODE", "always"}},
       {automatic, automatic, 2200, 2600}},
      {"recovery chars alias", {{"TOOL_LEDGER_MAX_CHARS", "4000"}}, {automatic, automatic, 4000, 2600}},
      {"recovery chars primary over alias",
       {{"TURN_TOOL_RECOVERY_MAX_CHARS", "letters"}, {"TOOL_LEDGER_MAX_CHARS", "4000"}},
       {automatic, automatic, 2200, 2600}},
      {"breadcrumbs from the first alias",
       {{"SESSION_CONTINUITY_MAX_CHARS", "5000"}, {"ROLLING_SUMMARY_MARKDOWN_MAX_CHARS", "9000"}},
       {automatic, automatic, 2200, 5000}},
      {"breadcrumbs primary of letters gives the default",
       {{"TURN_CONTEXT_PACK_MAX_CHARS", "abc"},
        {"SESSION_CONTINUITY_MAX_CHARS", "5000"},
        {"ROLLING_SUMMARY_MARKDOWN_MAX_CHARS", "9000"}},
       {automatic, automatic, 2200, 2600}},
      {"breadcrumbs second alias", {{"ROLLING_SUMMARY_MARKDOWN_MAX_CHARS", "9000"}}, {automatic, automatic, 2200, 9000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read(c.environment), c.expected);
  }
}

TEST(ContextInjectionSettings, CharacterSettingsTakeWholeDecimalCountsAboveTheirFloor) {
  struct Case {
    std::string text;
    std::uint64_t recovery;     // as TURN_TOOL_RECOVERY_MAX_CHARS
    std::uint64_t breadcrumbs;  // as TURN_CONTEXT_PACK_MAX_CHARS
  };
  // The floors are inclusive, 500 for recovery and 600 for breadcrumbs: 599 stays 599 in the first
  // and becomes 2600 in the second. A value under its floor gives the default, not the floor. The
  // largest 64-bit count is accepted, and one more overflows to the default instead of being
  // clamped.
  const std::vector<Case> cases = {
      {"3000", 3000, 3000},
      {"+3000", 3000, 3000},
      {" 3000 ", 3000, 3000},
      {"499", 2200, 2600},
      {"500", 500, 2600},
      {"599", 599, 2600},
      {"600", 600, 600},
      {"0", 2200, 2600},
      {"-10", 2200, 2600},
      {"3e3", 2200, 2600},
      {"3000 words", 2200, 2600},
      {"3,000", 2200, 2600},
      {"+", 2200, 2600},
      {"", 2200, 2600},
      {"18446744073709551615", 18446744073709551615u, 18446744073709551615u},
      {"18446744073709551616", 2200, 2600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each read gets a map with one variable, so the two settings cannot affect each other.
    EXPECT_EQ(read({{"TURN_TOOL_RECOVERY_MAX_CHARS", c.text}}).tool_recovery_max_chars, c.recovery);
    EXPECT_EQ(read({{"TURN_CONTEXT_PACK_MAX_CHARS", c.text}}).task_breadcrumbs_max_chars, c.breadcrumbs);
  }
}

}  // namespace
}  // namespace ostrel::context_packs
