#include <gtest/gtest.h>

#include <sys/stat.h>

#include "infra/config/environment.hpp"
#include "infra/process/child_environment.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/exec/exec_command_env.hpp"
#include "tools/exec/exec_stdio_limit.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

void write_executable(const fs::path& path, const std::string& text) {
  test::write_text(path, text);
  fs::permissions(path, fs::perms::owner_all);
}

TEST(ExecCommandLookup, UsesOnlyAnOverrideNamedPathInUpperCase) {
  fs::path cwd = test::make_temp_dir();
  write_executable(cwd / "bin" / "mytool", "#!/bin/sh\n");
  ExecEnvSpec upper;
  upper.vars = {{"PATH", "bin"}};
  EXPECT_EQ(resolve_exec_command_path("mytool", cwd, upper), (cwd / "bin" / "mytool").string());
  ExecEnvSpec lower;
  lower.vars = {{"path", "bin"}};
  EXPECT_EQ(resolve_exec_command_path("mytool", cwd, lower), "mytool");  // tried unchanged at start
  EXPECT_TRUE(fs::path(resolve_exec_command_path("sh", cwd, {})).is_absolute());
}

TEST(ExecChildEnvironment, HostVariablesWithoutApplicationSecretsThenOverrides) {
  // Set before the host environment is first captured when this test runs alone.
  infra::set_environment_value("OSTREL_BRIDGE_TOKEN", "bridge-secret");
  infra::set_environment_value("LLM_API_KEY", "llm-secret");
  infra::ProcessSpec child;
  ExecEnvSpec env;
  env.vars = {{"path", "lower"}, {"DEBUG", "1"}, {"HOME", "/override"}};
  apply_exec_command_env(child, env);
  infra::unset_environment_value("OSTREL_BRIDGE_TOKEN");
  infra::unset_environment_value("LLM_API_KEY");

  for (const auto& [name, value] : child.environment) {
    EXPECT_FALSE(infra::is_application_secret_variable(name)) << name;
  }
  EXPECT_EQ(child.environment["path"], "lower");
  EXPECT_EQ(child.environment["DEBUG"], "1");
  EXPECT_EQ(child.environment["HOME"], "/override");
  EXPECT_NE(child.environment["PATH"].find("/usr/bin"), std::string::npos);
}

TEST(ExecStdioLimit, ParsesAPositiveDecimalOrFallsBackTo8000) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint64_t limit;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 8000}, {"", 8000},         {"0", 8000},
                                         {"-5", 8000},        {"abc", 8000},      {"+", 8000},
                                         {"++3", 8000},       {"12x", 8000},      {"99999999999999999999999", 8000},
                                         {"+120", 120},       {" 42 ", 42},       {"1000000", 1000000}}) {
    EXPECT_EQ(parse_exec_stdio_inline_max_chars(c.value), c.limit) << (c.value ? *c.value : "<absent>");
  }
}

}  // namespace
}  // namespace ostrel::tools
