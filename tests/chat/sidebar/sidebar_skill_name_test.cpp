// The sidebar's skill-name rule, whole and trim-only.
#include "chat/sidebar/sidebar_skill_name.hpp"

#include <gtest/gtest.h>

namespace ostrel::chat {
namespace {

TEST(SidebarSkillName, TheRuleAndTheTrimOnlyForm) {
  const std::string invalid = "INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'";
  const std::string empty = "skill name must not be empty";
  struct Case {
    std::string name;
    std::string whole;      // the answer of the whole rule: the name or the error
    std::string trim_only;  // the answer of the trim-only form
  };
  const std::vector<Case> cases{
      {"My Skill", invalid, "My Skill"},
      {" my-skill ", "my-skill", "my-skill"},
      {"x", invalid, "x"},
      {"ab", "ab", "ab"},
      {std::string(64, 'a'), std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), invalid, std::string(65, 'a')},
      {"   ", empty, empty},
      {"-ab", invalid, "-ab"},
  };
  for (const auto& c : cases) {
    auto whole = sidebar_skill_name(c.name);
    auto trimmed = sidebar_trimmed_skill_name(c.name);
    EXPECT_EQ(whole ? *whole : whole.error(), c.whole) << c.name;
    EXPECT_EQ(trimmed ? *trimmed : trimmed.error(), c.trim_only) << c.name;
  }
}

}  // namespace
}  // namespace ostrel::chat
