// What a child started without the user's word keeps of the user's
// environment: every variable but those whose names mark a credential, less
// the ones the setting lets pass.
#include "infra/process/child_environment.hpp"

#include <gtest/gtest.h>

#include <set>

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

TEST(UnaskedRunEnvironment, AValueCarryingAPasswordOrADsnIsACredential) {
  struct Case {
    std::string name, value;
    bool credential;
  };
  const std::vector<Case> cases = {
      {"DATABASE_URL", "postgres://app:pw@db/x", true},
      {"REDIS_URL", "redis://:pw@host:6379", true},
      {"ORIGIN", "https://user:pw@git.example/r.git", true},
      {"BROKER", "amqp://guest:guest@rabbit:5672/vhost?heartbeat=30", true},
      {"MONGO", "mongodb://u:p@a.example,b.example/db", true},
      {"DB", "mysql://u:p%40ss@db", true},
      {"CONFIG", "remote.origin.url=https://user:pw@git.example/r.git push=true", true},
      {"MIRRORS", "https://a.example/simple https://u:p@b.example/simple", true},
      {"SENTRY_DSN", "https://key@o1.ingest.example/1", true},
      {"DSN", "https://key@o1.ingest.example/1", true},
      {"database_dsn", "host=db user=app", true},
      {"DSN_URL", "https://key@host/2", true},
      // No password in the value: it passes.
      {"DATABASE_URL", "postgres://app@db/x", false},
      {"PROXY", "http://host:8080", false},
      {"HOMEPAGE", "https://example.org/a@b:c", false},
      {"ANON_FTP", "ftp://user:@host/", false},
      {"LOCAL", "http://[::1]:8080/path", false},
      {"MAIL", "mailto:user:pw@host", false},
      {"SCP_LIKE", "git@github.example:org/repo.git", false},
      {"PATH", "/usr/local/bin:/usr/bin", false},
      {"NOTES", "see :// and @ but no URL", false},
      {"DSNAME", "x", false},
      {"ADSN", "x", false},
      // Names of a credential's file pass: the walls refuse the file itself.
      {"PGPASSFILE", "/home/u/.pgpass", false},
      {"KUBECONFIG", "/home/u/.kube/config", false},
      {"NETRC", "/home/u/.netrc", false},
  };
  std::map<std::string, std::string> environment;
  std::set<std::string> kept_expected;
  for (const auto& c : cases) {
    EXPECT_EQ(is_credential_entry(c.name, c.value), c.credential) << c.name << "=" << c.value;
    const std::string name = c.name + "_" + std::to_string(environment.size());
    environment[name] = c.value;
    if (!is_credential_variable(name) && !c.credential) kept_expected.insert(name);
  }
  test::TempHome home;
  home.set_env("OSTREL_UNASKED_RUN_VARIABLES", "DATABASE_URL_0");
  kept_expected.insert("DATABASE_URL_0");
  remove_user_credentials(environment);
  std::set<std::string> kept;
  for (const auto& [name, value] : environment) kept.insert(name);
  EXPECT_EQ(kept, kept_expected) << "the whole variable goes, but for one the setting names";
}

}  // namespace
}  // namespace ostrel::infra
