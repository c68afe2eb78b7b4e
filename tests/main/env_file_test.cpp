/*
 * Checks how env-file text becomes variable assignments, first in memory and then against the real
 * process environment. The parsing tests hand apply_env_text a sink of two callbacks, one to look
 * a name up and one to assign it, both backed by the same map. The last test goes through
 * try_load_env_file with a file on disk, so it changes process-wide state and has to undo it.
 */
#include "main/env_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "infra/log/log.hpp"
#include "support/temp_home.hpp"

using ostrel::main::apply_env_text;
using ostrel::main::EnvAssignmentSink;

namespace {

struct Applied {
  std::map<std::string, std::string> environment;
  // Keeps the sequence and any repeated key, which the map alone would lose.
  std::vector<std::pair<std::string, std::string>> order;
  EnvAssignmentSink sink() {
    // Both callbacks capture this, so the Applied object must stay in place and outlive the sink.
    return {[this](const std::string& name) -> std::optional<std::string> {
              auto it = environment.find(name);
              if (it == environment.end()) return std::nullopt;
              return it->second;
            },
            [this](const std::string& key, const std::string& value) {
              // Storing into the map that lookups read lets later lines see earlier ones: after
              // FIRST=1, $FIRST$MISSING gives "1".
              environment[key] = value;
              order.emplace_back(key, value);
            }};
  }
};

TEST(EnvFile, LinesAndValues) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> assigned;
  };
  const Case cases[] = {
      {"", {}},
      {"# comment\n\n   \n", {}},
      {"KEY=value", {{"KEY", "value"}}},
      {"  KEY = value  \n", {{"KEY", "value"}}},
      {"export KEY=value", {{"KEY", "value"}}},
      {"export=value", {{"export", "value"}}},
      {"export =value", {{"export", "value"}}},
      {"KEY=\nOTHER= #note", {{"KEY", ""}, {"OTHER", ""}}},
      {"KEY=a #note", {{"KEY", "a"}}},
      {"KEY=a#b", {{"KEY", "a#b"}}},
      {"KEY='a'\"b\"c", {{"KEY", "abc"}}},
      {"KEY=\"line1\nline2\"\nNEXT=1", {{"KEY", "line1\nline2"}, {"NEXT", "1"}}},
      {"KEY='$HOME'", {{"KEY", "$HOME"}}},
      {"KEY=$HOME/x", {{"KEY", "/home/u/x"}}},
      {"KEY=$A_B", {{"KEY", "a_B"}}},
      {"KEY=${A_B}", {{"KEY", "ab"}}},
      {"KEY=\"${A_B}-$A\"", {{"KEY", "ab-a"}}},
      {"FIRST=1\nSECOND=$FIRST$MISSING", {{"FIRST", "1"}, {"SECOND", "1"}}},
      {"KEY=\"a\\nb\"", {{"KEY", "a\nb"}}},
      {"KEY=a\\ b", {{"KEY", "a b"}}},
      {"KEY=cost\\$5", {{"KEY", "cost$5"}}},
      {"dotted.key_1=x\r\n", {{"dotted.key_1", "x"}}},
      {"KEY=$", {{"KEY", "$"}}},
  };
  for (const auto& c : cases) {
    Applied applied;
    // A and A_B are both set to show where a bare name ends: $A_B gives "a_B", while ${A_B} gives
    // "ab".
    applied.environment = {{"HOME", "/home/u"}, {"A", "a"}, {"A_B", "ab"}};
    auto result = apply_env_text(c.text, applied.sink());
    EXPECT_TRUE(result) << c.text << ": " << result.error();
    EXPECT_EQ(applied.order, c.assigned) << c.text;
  }
}

TEST(EnvFile, MalformedLinesStopWithTheLineNamedAndKeepWhatCameBefore) {
  struct Case {
    const char* text;
    std::string error;
    // Assignments made before the error remain: in the first case A and B are applied, C fails and
    // D is never reached, hence 2.
    std::size_t applied_before;
  };
  // Positions count from 1. An open quote is reported one past the end of the input: KEY='open has
  // 9 characters, hence position 10.
  const Case cases[] = {
      {"A=1\nB=2\nC=a b\nD=4", "line 3, position 5: unexpected text after the value", 2},
      {"KEY=\"a\\q\"", "line 1, position 7: invalid escape '\\q'", 0},
      {"1KEY=x", "line 1, position 1: expected a variable name", 0},
      {"KEY value", "line 1, position 5: expected '='", 0},
      {"A=1\nKEY='open", "line 2, position 10: single quote left open", 1},
      {"KEY=\"open\nstill", "line 2, position 6: double quote left open", 0},
      {"KEY=${OPEN", "line 1, position 6: '${' without a closing brace", 0},
  };
  for (const auto& c : cases) {
    Applied applied;
    auto result = apply_env_text(c.text, applied.sink());
    // Fatal, because the next check reads error(), which needs a failed result.
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
    EXPECT_EQ(applied.order.size(), c.applied_before) << c.text;
  }
}

TEST(EnvFile, LoadingAFileSetsTheProcessEnvironmentOrLogsTheSkip) {
  ostrel::test::TempHome home;
  ostrel::infra::reset_log_state_for_tests();
  auto path = home.path() / ".env";
  ::setenv("OSTREL_ENV_FILE_TEST", "old", 1);
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // loading. The second line must expand to "new2", not "old2".
  std::ofstream(path) << "OSTREL_ENV_FILE_TEST=new\nOSTREL_ENV_FILE_TEST_2=${OSTREL_ENV_FILE_TEST}2\n";
  // Non-fatal checks let a failing run still reach the unsetenv calls.
  EXPECT_TRUE(ostrel::main::try_load_env_file(path, "dev"));
  EXPECT_STREQ(std::getenv("OSTREL_ENV_FILE_TEST"), "new");
  EXPECT_STREQ(std::getenv("OSTREL_ENV_FILE_TEST_2"), "new2");

  EXPECT_FALSE(ostrel::main::try_load_env_file(home.path() / "missing.env", "bundled"));
  std::ifstream log(home.user_data_root() / "app.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find(R"("service":"env","status":"env_skip:bundled")"), std::string::npos) << text;
  ::unsetenv("OSTREL_ENV_FILE_TEST");
  ::unsetenv("OSTREL_ENV_FILE_TEST_2");
}

}  // namespace
