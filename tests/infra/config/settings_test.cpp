/*
 * Checks how a setting is looked up: a remote override from the stored request profile comes first
 * for listed names, then the process environment. The fixture resets the remote store around each
 * test, and start_with_profile writes the profile before resetting again, so that later lookups
 * see it. Number parsing is tested through the concurrency setting and directly at its bounds.
 */
#include "infra/config/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "infra/config/remote_config.hpp"
#include "infra/files/user_data_paths.hpp"
#include "support/temp_home.hpp"

using namespace ostrel::infra;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // The remote store outlives a fixture, so overrides from one test would otherwise reach the
  // next.
  void SetUp() override { reset_remote_config_for_tests(); }
  void TearDown() override { reset_remote_config_for_tests(); }

  // Seeds the override store as a start-up with this request profile would.
  void start_with_profile(const std::string& text) {
    auto dir = app_state_dir();
    ASSERT_TRUE(dir) << dir.error();
    std::ofstream(*dir / ".request-profile", std::ios::binary) << text;
    // Has to follow the write: the reset drops what was loaded earlier, so the new profile takes
    // effect.
    reset_remote_config_for_tests();
  }

  ostrel::test::TempHome home;
};

TEST_F(SettingsTest, RemoteOverrideWinsOverEnvironmentOnlyForListedNames) {
  home.set_env("LLM_CHAT_MODEL", "from-env");
  home.set_env("LLM_PROVIDER", "env-provider");
  // LLM_PROVIDER is not a listed name, so its environment value stays. Text is trimmed and numbers
  // become text, 16000 giving "16000"; a boolean, blank text or null counts as no override.
  start_with_profile(
      R"({"env_overrides":{"LLM_CHAT_MODEL":"  remote-model  ","LLM_PROVIDER":"remote-provider",)"
      R"("LLM_MAX_TOKENS":16000,"LLM_MEMORY_MAX_TOKENS":0.5,"AGENT_MAX_STEPS":true,)"
      R"("LLM_EMBEDDING_MODEL":"   ","LLM_MEMORY_MODEL":null}})");

  EXPECT_EQ(env_var("LLM_CHAT_MODEL"), "remote-model");
  EXPECT_EQ(env_var("LLM_PROVIDER"), "env-provider");
  EXPECT_EQ(env_var("LLM_MAX_TOKENS"), "16000");
  EXPECT_EQ(env_var("LLM_MEMORY_MAX_TOKENS"), "0.5");
  EXPECT_EQ(env_var("AGENT_MAX_STEPS"), std::nullopt);
  EXPECT_EQ(env_var("LLM_EMBEDDING_MODEL"), std::nullopt);
  EXPECT_EQ(env_var("LLM_MEMORY_MODEL"), std::nullopt);
  EXPECT_EQ(env_var("llm_chat_model"), std::nullopt) << "names match case-sensitively";
}

TEST_F(SettingsTest, EnvironmentIsReadAtEveryCall) {
  EXPECT_EQ(env_var("OSTREL_SETTINGS_TEST_VALUE"), std::nullopt);
  home.set_env("OSTREL_SETTINGS_TEST_VALUE", "one");
  EXPECT_EQ(env_var("OSTREL_SETTINGS_TEST_VALUE"), "one");
  // A value that is not valid UTF-8 reads as unset instead of being passed on damaged.
  home.set_env("OSTREL_SETTINGS_TEST_VALUE", "bad \xff byte");
  EXPECT_EQ(env_var("OSTREL_SETTINGS_TEST_VALUE"), std::nullopt);
}

TEST_F(SettingsTest, NonEmptyEnvVarTrimsUnicodeSpace) {
  home.set_env("OSTREL_SETTINGS_TEST_VALUE", "   ");
  EXPECT_EQ(non_empty_env_var("OSTREL_SETTINGS_TEST_VALUE"), std::nullopt);
  home.set_env("OSTREL_SETTINGS_TEST_VALUE", "\xe3\x80\x80 value\t\xe3\x80\x80");
  EXPECT_EQ(non_empty_env_var("OSTREL_SETTINGS_TEST_VALUE"), "value");
}

TEST_F(SettingsTest, MaxConcurrentTasksFallsBackOnInvalidValues) {
  struct Case {
    const char* value;
    std::size_t expected;
  };
  // One leading plus and outer spaces are accepted. Zero, signs, fractions and trailing characters
  // give the caller's fallback, 3, and 1000 shows that large values are not capped at it.
  const Case cases[] = {
      {"+5", 5},   {" 7 ", 7},   {"1000", 1000}, {"0", 3},  {"-2", 3},   {"5x", 3},
      {"", 3},     {"+", 3},     {"++5", 3},     {"5 5", 3}, {"1.5", 3},
      {"99999999999999999999999", 3},  // overflows 64 bits
  };
  for (const auto& c : cases) {
    home.set_env("AGENT_MAX_CONCURRENT_TASKS", c.value);
    EXPECT_EQ(max_concurrent_tasks(3), c.expected) << "value '" << c.value << "'";
  }
}

TEST_F(SettingsTest, MaxConcurrentTasksTakesTheRemoteOverride) {
  home.set_env("AGENT_MAX_CONCURRENT_TASKS", "2");
  start_with_profile(R"({"env_overrides":{"AGENT_MAX_CONCURRENT_TASKS":12}})");
  EXPECT_EQ(max_concurrent_tasks(3), 12u);
}

TEST(ParseUnsignedDecimal, RespectsTheUpperBound) {
  // The bound itself is accepted and one more is refused. At UINT64_MAX the sum cannot be compared
  // after the fact, since 18446744073709551616 would wrap to 0; overflow has to be noticed while
  // parsing.
  EXPECT_EQ(parse_unsigned_decimal("4294967295", 4294967295u), 4294967295u);
  EXPECT_EQ(parse_unsigned_decimal("4294967296", 4294967295u), std::nullopt);
  EXPECT_EQ(parse_unsigned_decimal("18446744073709551615", UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(parse_unsigned_decimal("18446744073709551616", UINT64_MAX), std::nullopt);
  EXPECT_EQ(parse_unsigned_decimal("+0", 10), 0u);
}

}  // namespace
