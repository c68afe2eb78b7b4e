// What a child started without the user's word keeps of the user's
// environment: the variables a program needs to run, and those the setting
// names; every other variable stays out, whatever its name or value.
#include "infra/process/child_environment.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_home.hpp"

namespace ostrel::infra {
namespace {

struct Case {
  std::string name, value;
  bool passes;
};

// The ways users keep secrets in their environment: no rule of names or
// value shapes would catch them all.
const std::vector<Case> kSecrets = {
    {"DB_PASS", "hunter2", false},
    {"SMTP_PASS", "mail-pw", false},
    {"GITLAB_PAT", "glpat-abc", false},
    {"AZURE_DEVOPS_PAT", "ado-pat", false},
    {"PGPASS_LINE", "db.example:5432:app:app:pg-pw", false},
    {"ADO_CONNECTION", "Server=db;Database=app;User Id=app;Password=ado-pw;", false},
    {"JDBC_URL", "jdbc:postgresql://db:5432/app?user=app&password=jdbc-pw", false},
    {"PG_URL", "postgresql://app@db/app?password=query-pw", false},
    {"AZURE_STORAGE_CONNECTION_STRING", "DefaultEndpointsProtocol=https;AccountName=a;AccountKey=az-key;", false},
    {"SERVICE_ACCOUNT", R"({"type":"service_account","private_key":"-----BEGIN PRIVATE KEY-----"})", false},
    {"DEPLOY_KEY", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA==\n-----END OPENSSH PRIVATE KEY-----", false},
    {"HTTP_HEADERS", "Authorization: Basic YXBwOnB3", false},
    {"EXTRA_HEADERS", "Bearer bearer-token", false},
    {"UPSTREAM", "app:pw@host", false},
    {"AWS_SECRET_ACCESS_KEY", "aws", false},
    {"GITHUB_TOKEN", "ghp", false},
    {"DATABASE_URL", "postgres://app:pw@db/x", false},
    {"SENTRY_DSN", "https://key@o1.ingest.example/1", false},
    // Not secrets, but nothing a program needs to run either.
    {"EDITOR", "vim", false},
    {"DISPLAY", ":0", false},
    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", false},
    {"XDG_RUNTIME_DIR", "/run/user/1000", false},
    {"LD_PRELOAD", "/tmp/x.so", false},
    {"LC_TERMINAL_SECRET", "x", false},
};

// What a program needs to run.
const std::vector<Case> kNeeded = {
    {"PATH", "/usr/bin:/bin", true},
    {"HOME", "/home/u", true},
    {"USER", "u", true},
    {"LOGNAME", "u", true},
    {"SHELL", "/bin/bash", true},
    {"LANG", "ja_JP.UTF-8", true},
    {"LANGUAGE", "ja:en", true},
    {"LC_ALL", "C.UTF-8", true},
    {"LC_TIME", "de_DE.UTF-8", true},
    {"TZ", "Asia/Tokyo", true},
    {"TERM", "xterm-256color", true},
    {"COLORTERM", "truecolor", true},
    {"TMPDIR", "/tmp/u", true},
    {"SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", true},
    {"SSL_CERT_DIR", "/etc/ssl/certs", true},
    {"REQUESTS_CA_BUNDLE", "/etc/ssl/certs/ca.pem", true},
    {"CURL_CA_BUNDLE", "/etc/ssl/certs/ca.pem", true},
    {"NODE_EXTRA_CA_CERTS", "/etc/ssl/certs/corp.pem", true},
    {"PIP_CERT", "/etc/ssl/certs/corp.pem", true},
};

// Proxies pass only without a user part, in the spellings programs read.
const std::vector<Case> kProxies = {
    {"http_proxy", "http://proxy.example:3128", true},
    {"HTTPS_PROXY", "proxy.example:3128", true},
    {"ALL_PROXY", "socks5://proxy.example:1080/", true},
    {"NO_PROXY", "localhost,127.0.0.1,.corp.example", true},
    {"no_proxy", "*", true},
    {"https_proxy", "http://user:proxy-pw@proxy.example:3128", false},
    {"HTTP_PROXY", "user:proxy-pw@proxy.example:3128", false},
    {"all_proxy", "http://proxy-token@proxy.example:3128", false},
    {"FTP_PROXY", "ftp://u:p@proxy.example/", false},
    {"Http_Proxy", "http://proxy.example:3128", false},
};

std::set<std::string> kept_names(std::map<std::string, std::string> environment) {
  keep_unasked_run_variables(environment);
  std::set<std::string> names;
  for (const auto& [name, value] : environment) names.insert(name);
  return names;
}

TEST(UnaskedRunEnvironment, OnlyWhatAProgramNeedsPasses) {
  test::TempHome home;
  std::map<std::string, std::string> environment;
  std::set<std::string> expected;
  for (const auto* cases : {&kSecrets, &kNeeded, &kProxies}) {
    for (const Case& c : *cases) {
      EXPECT_EQ(passes_into_unasked_run(c.name, c.value), c.passes) << c.name << "=" << c.value;
      environment[c.name] = c.value;
      if (c.passes) expected.insert(c.name);
    }
  }
  EXPECT_EQ(kept_names(environment), expected);
}

TEST(UnaskedRunEnvironment, TheSettingsNamesPassAsWritten) {
  test::TempHome home;
  home.set_env("OSTREL_UNASKED_RUN_VARIABLES", " DB_PASS, ,NOT_SET,gitlab_pat,https_proxy ");
  const std::map<std::string, std::string> environment = {{"DB_PASS", "hunter2"},
                                                          {"GITLAB_PAT", "glpat-abc"},
                                                          {"gitlab_pat", "glpat-lower"},
                                                          {"https_proxy", "http://u:p@proxy:3128"},
                                                          {"SMTP_PASS", "mail-pw"},
                                                          {"LANG", "C.UTF-8"}};
  EXPECT_EQ(kept_names(environment), (std::set<std::string>{"DB_PASS", "gitlab_pat", "https_proxy", "LANG"}));
}

}  // namespace
}  // namespace ostrel::infra
