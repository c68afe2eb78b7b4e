#include <gtest/gtest.h>

#include "infra/hashing.hpp"
#include "tools/exec/policy/exec_env_spec.hpp"

namespace ostrel::tools {
namespace {

using Env = std::map<std::string, std::string>;

TEST(ExecEnvAllowlist, MatchesExactNamesAndPrefixesWithoutRegardToCase) {
  struct Case {
    const char* name;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{{"PATH", true},           {"path", true},        {"LocalAppData", true},
                                         {"PYTHONPATH", true},     {"PYTHON", true},      {"VIRTUAL_ENV_PROMPT", true},
                                         {"NODE_OPTIONS", true},   {"npm_config_cache", true}, {"OSTREL_X", true},
                                         {"AWS_", true},           {"PATHEXT", false},    {"LD_PRELOAD", false},
                                         {"AWS", false},           {"HOMEDIR", false},    {"XPATH", false}}) {
    EXPECT_EQ(is_exec_env_name_allowed(c.name), c.allowed) << c.name;
  }
}

TEST(ExecEnvSpec, TrimsNamesKeepsCaseAndFingerprintsValues) {
  auto spec = normalize_exec_env(Env{{" path ", "./bin"}, {"DEBUG", " 1 "}, {"CI", "true"}});
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->keys, (std::vector<std::string>{"CI", "DEBUG", "path"}));
  EXPECT_EQ(spec->vars, (Env{{"CI", "true"}, {"DEBUG", " 1 "}, {"path", "./bin"}}));
  EXPECT_EQ(spec->fingerprints,
            (std::vector<std::string>{"CI=" + infra::sha256_hex("true").substr(0, 16),
                                      "DEBUG=" + infra::sha256_hex(" 1 ").substr(0, 16),
                                      "path=" + infra::sha256_hex("./bin").substr(0, 16)}));
}

TEST(ExecEnvSpec, NamesThatTrimAlikeGiveOneEntry) {
  auto spec = normalize_exec_env(Env{{"CI", "a"}, {" CI", "b"}});
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->keys, std::vector<std::string>{"CI"});
  EXPECT_EQ(spec->vars.size(), 1u);
  EXPECT_EQ(spec->fingerprints.size(), 1u);
}

TEST(ExecEnvSpec, AbsentEnvIsEmptyAndBadNamesFail) {
  EXPECT_EQ(normalize_exec_env(std::nullopt), ExecEnvSpec{});
  EXPECT_EQ(normalize_exec_env(Env{{"  ", "x"}}).error(),
            "EXEC_ENV_INVALID: environment variable names must be non-empty");
  EXPECT_EQ(normalize_exec_env(Env{{" PATHEXT ", "x"}}).error(),
            "EXEC_ENV_NOT_ALLOWED: 'PATHEXT' is not in the exec env allowlist");
}

}  // namespace
}  // namespace ostrel::tools
