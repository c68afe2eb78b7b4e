// The inline raw-result limit: which setting texts are taken and which give the default.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "infra/config/environment.hpp"
#include "tools/tool_context/raw_context_limit.hpp"

namespace ostrel::tools {
namespace {

// A bad setting gives the default; it is never clamped. So 1199, one below the smallest accepted
// value, gives 32000 and not 1200, and a number too long for the type does the same. Trimming
// covers the no-break and ideographic spaces, and one leading plus sign is allowed.
TEST(RawContextLimit, ParsesTheSettingOrFallsBackToTheDefault) {
  struct Case {
    std::optional<std::string_view> text;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 32000},
      {"", 32000},
      {"   ", 32000},
      {"1199", 32000},
      {"0", 32000},
      {"1200", 1200},
      {" \t+50000 \n", 50000},
      {"\u00a040000\u3000", 40000},
      {"-5000", 32000},
      {"5000abc", 32000},
      {"5 000", 32000},
      {"++5000", 32000},
      {"5000.0", 32000},
      {"99999999999999999999999", 32000},
      {"1000000", 1000000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_tool_result_raw_context_max_chars(c.text), c.expected) << (c.text ? *c.text : "<unset>");
}

TEST(RawContextLimit, IsReadOnceAndKeptForTheProcess) {
  const std::size_t first = tool_result_raw_context_max_chars();
  // The new value is chosen to differ from the first one and to be valid, so a second read of the
  // environment would show up as a changed limit.
  infra::set_environment_value(tool_result_raw_context_max_chars_setting, first == 5000 ? "6000" : "5000");
  const std::size_t later = tool_result_raw_context_max_chars();
  infra::unset_environment_value(tool_result_raw_context_max_chars_setting);
  EXPECT_EQ(later, first);
}

}  // namespace
}  // namespace ostrel::tools
