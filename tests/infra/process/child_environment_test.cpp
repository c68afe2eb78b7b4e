// What a child started without the user's word keeps of the user's
// environment: every variable but those whose names mark a credential, less
// the ones the setting lets pass.
#include "infra/process/child_environment.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace ostrel::infra {
namespace {

TEST(UnaskedRunEnvironment, NamesThatMarkACredentialGoTheRestStay) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"AWS_SECRET_ACCESS_KEY", true}, {"AWS_ACCESS_KEY_ID", true},    {"AWS_SESSION_TOKEN", true},
      {"GITHUB_TOKEN", true},          {"gh_token", true},             {"HF_TOKEN", true},
      {"NPM_TOKEN", true},             {"PGPASSWORD", true},           {"MYSQL_PWD", true},
      {"BORG_PASSPHRASE", true},       {"GOOGLE_APPLICATION_CREDENTIALS", true},
      {"Slack_Api_Key", true},         {"SSH_AUTH_SOCK", true},        {"XAUTHORITY", true},
      {"CI_JOB_JWT", true},            {"SESSION_COOKIE", true},       {"PATH", false},
      {"HOME", false},                 {"LANG", false},                {"LC_ALL", false},
      {"DISPLAY", false},              {"WAYLAND_DISPLAY", false},     {"TERM", false},
      {"PWD", false},                  {"USER", false},                {"XDG_SESSION_TYPE", false},
      {"DBUS_SESSION_BUS_ADDRESS", false}, {"TZ", false},              {"EDITOR", false},
      {"GIT_AUTHOR_NAME", false},      {"GIT_AUTHOR_EMAIL", false},    {"GIT_AUTHOR_TOKEN", true},
      {"HTTP_AUTHORIZATION", true}};
  std::map<std::string, std::string> environment;
  for (const auto& [name, credential] : names) {
    EXPECT_EQ(is_credential_variable(name), credential) << name;
    environment[name] = "value";
  }
  test::TempHome home;
  home.set_env("OSTREL_UNASKED_RUN_VARIABLES", " HF_TOKEN, ,NOT_SET_TOKEN,gh_token ");
  remove_user_credentials(environment);
  std::vector<std::string> kept;
  for (const auto& [name, value] : environment) kept.push_back(name);
  std::vector<std::string> expected = {"HF_TOKEN", "gh_token"};
  for (const auto& [name, credential] : names)
    if (!credential) expected.push_back(name);
  std::ranges::sort(expected);
  EXPECT_EQ(kept, expected) << "the setting's names pass as written";
}

}  // namespace
}  // namespace ostrel::infra
