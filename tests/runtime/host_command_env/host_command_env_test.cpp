// The host command environment: the captured search path over given
// environments and login-path helpers, and command resolution.
#include "runtime/host_command_env/host_command_env.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "infra/config/environment.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Compares as text, which is stricter than comparing paths: as paths, "/a//b" and "/a/b" are
// equal.
Paths texts(const std::vector<fs::path>& entries) {
  Paths out;
  for (const auto& entry : entries) out.push_back(entry.string());
  return out;
}

const Paths package_managers = {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin",
                                "/usr/local/sbin",   "/opt/local/bin",     "/opt/local/sbin"};
const Paths system = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

Paths home_tools(const std::string& home) {
  return {home + "/.local/bin", home + "/bin", home + "/.cargo/bin", home + "/go/bin",
          home + "/.bun/bin",   home + "/.deno/bin", home + "/.pyenv/shims"};
}

// Joins the lists without removing duplicates. Where an entry already appears in PATH, as
// "/usr/bin" does in some cases, the expected tail has to be written out without it.
Paths concat(std::initializer_list<Paths> lists) {
  Paths out;
  for (const auto& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

// The members are public because the lambdas in the case table reach them through a HostCapture
// reference, which protected access would not allow from the derived test class.
class HostCapture : public ::testing::Test {
 public:
  HostCapture() {
    home.set_env("OSTREL_TEST_TIME_SCALE", "0.05");
    reset();
  }
  // Every installer variable unset, HOME "/h", no login helper.
  void reset() {
    // USERPROFILE belongs in this list because it is the fallback for a missing HOME; a value from
    // the machine running the tests would spoil the case without a home folder.
    for (const char* name : {"XDG_BIN_HOME", "CARGO_HOME", "GOPATH", "PNPM_HOME", "BUN_INSTALL", "DENO_INSTALL",
                             "NPM_CONFIG_PREFIX", "PYENV_ROOT", "USERPROFILE"}) {
      home.set_env(name, "x");
      infra::unset_environment_value(name);
    }
    home.set_env("HOME", "/h");
    // A program that does not exist keeps the machine's own login helper, and the folders it would
    // report, out of the results.
    set_path_helper_program_for_tests(home.path() / "no-helper");
  }
  // The override is not tied to the fixture's lifetime, so it is dropped here. This body runs
  // before the home member is destroyed, so the override does not outlast the folder it points
  // into.
  ~HostCapture() override { set_path_helper_program_for_tests(std::nullopt); }
  void helper(const std::string& body) {
    test::write_shell_script(home.path() / "helper", body);
    set_path_helper_program_for_tests(home.path() / "helper");
  }
  test::TempHome home;
};

TEST_F(HostCapture, TheSearchPathOverGivenEnvironments) {
  struct Case {
    std::string name;
    std::function<void(HostCapture&)> setup;
    Paths entries;
  };
  // The order expected throughout is PATH, home tools, installer variables, package managers,
  // login helper, system folders, with the first occurrence of an entry winning. So
  // "/opt/x/bin:/usr/bin" keeps both in front, and just the other three system folders follow at
  // the end. The exception is a PATH of exactly the four system folders, which goes last so that
  // the known folders take precedence.
  const std::vector<Case> cases = {
      {"the four system folders only: the known folders go first",
       [](HostCapture& t) { t.home.set_env("PATH", "/usr/bin:/bin:/usr/sbin:/sbin"); },
       concat({home_tools("/h"), package_managers, system})},
      {"a user PATH keeps its order and is only extended",
       [](HostCapture& t) { t.home.set_env("PATH", "/opt/x/bin:/usr/bin"); },
       concat({{"/opt/x/bin", "/usr/bin"}, home_tools("/h"), package_managers, {"/bin", "/usr/sbin", "/sbin"}})},
      {"GOPATH with two entries",
       [](HostCapture& t) {
         t.home.set_env("PATH", "/opt/x/bin");
         // Each entry of the list gets its own "/bin", and the default go folder under the home
         // stays in the result beside them.
         t.home.set_env("GOPATH", "/g1:/g2");
       },
       concat({{"/opt/x/bin"}, home_tools("/h"), {"/g1/bin", "/g2/bin"}, package_managers, system})},
      {"a trailing slash makes another entry",
       [](HostCapture& t) { t.home.set_env("PATH", "/usr/bin:/usr/bin/:/usr/bin"); },
       concat({{"/usr/bin", "/usr/bin/"}, home_tools("/h"), package_managers, {"/bin", "/usr/sbin", "/sbin"}})},
      {"no HOME, then USERPROFILE",
       [](HostCapture& t) {
         t.home.set_env("PATH", "/opt/x/bin");
         infra::unset_environment_value("HOME");
         t.home.set_env("USERPROFILE", "/u");
       },
       concat({{"/opt/x/bin"}, home_tools("/u"), package_managers, system})},
      {"no home folder at all",
       [](HostCapture& t) {
         t.home.set_env("PATH", "/opt/x/bin");
         infra::unset_environment_value("HOME");
       },
       concat({{"/opt/x/bin"}, package_managers, system})},
      {"the login helper's folders come after the package managers",
       [](HostCapture& t) {
         t.home.set_env("PATH", "/opt/x/bin");
         t.helper("echo 'PATH=\"/a:/b:/usr/bin\"; export PATH;'\n");
       },
       concat({{"/opt/x/bin"}, home_tools("/h"), package_managers, {"/a", "/b"}, system})},
      {"a helper that fails contributes nothing",
       [](HostCapture& t) {
         t.home.set_env("PATH", "/opt/x/bin");
         // The line printed is well formed, so the exit status alone is the reason for ignoring
         // it.
         t.helper("echo 'PATH=\"/a\"; export PATH;'\nexit 1\n");
       },
       concat({{"/opt/x/bin"}, home_tools("/h"), package_managers, system})},
      {"no closing quote contributes nothing",
       [](HostCapture& t) {
         t.home.set_env("PATH", "/opt/x/bin");
         t.helper("echo 'PATH=\"/a:/b; export PATH;'\n");
       },
       concat({{"/opt/x/bin"}, home_tools("/h"), package_managers, system})},
      {"a helper past the time limit is killed and contributes nothing",
       [](HostCapture& t) {
         t.home.set_env("PATH", "/opt/x/bin");
         // With exec the sleep takes the place of the shell, so killing the helper ends the sleep
         // itself and leaves no child running.
         t.helper("exec sleep 30\n");
       },
       concat({{"/opt/x/bin"}, home_tools("/h"), package_managers, system})},
  };
  for (const auto& c : cases) {
    // A setup changes just what its case needs. Without the reset, the GOPATH or helper of one
    // case would show up in the next.
    reset();
    c.setup(*this);
    const HostCommandEnv env = HostCommandEnv::capture();
    EXPECT_EQ(texts(env.path_entries), c.entries) << c.name;
    // The captured environment holds PATH and nothing else, and its value is the same list joined
    // with colons.
    ASSERT_EQ(env.env_vars.size(), 1u);
    std::string joined;
    for (const auto& entry : c.entries) joined += (joined.empty() ? "" : ":") + entry;
    EXPECT_EQ(env.env_vars.at("PATH"), joined) << c.name;
  }
}

TEST_F(HostCapture, TheToolInstallersVariablesInTheirOrder) {
  home.set_env("PATH", "/p");
  home.set_env("XDG_BIN_HOME", "/xdg");
  home.set_env("CARGO_HOME", "/cargo");
  home.set_env("PNPM_HOME", "/pnpm");
  home.set_env("BUN_INSTALL", "/bun");
  home.set_env("DENO_INSTALL", "/deno");
  home.set_env("NPM_CONFIG_PREFIX", "/npm");
  home.set_env("PYENV_ROOT", "/pyenv");
  // XDG_BIN_HOME comes before the home tools, the others after them. It and PNPM_HOME are used as
  // they are, PYENV_ROOT gets "/shims" and the rest "/bin". The default folders stay even when a
  // variable names another place.
  EXPECT_EQ(texts(HostCommandEnv::capture().path_entries),
            concat({{"/p", "/xdg"}, home_tools("/h"),
                    {"/cargo/bin", "/pnpm", "/bun/bin", "/deno/bin", "/npm/bin", "/pyenv/shims"}, package_managers,
                    system}));
}

TEST(HostCommandResolution, PathsBareNamesAndTheHomeShorthand) {
  test::TempHome home;
  const fs::path dir = home.path();
  test::write_shell_script(dir / "tools" / "mytool", "");
  // This file and the folder below carry the right name but cannot be run, so a search through
  // "plain:folders:tools" must pass over both and reach the script in the third folder.
  test::write_text(dir / "plain" / "mytool", "not executable");
  fs::create_directories(dir / "folders" / "mytool");
  test::write_shell_script(dir / "real" / "target", "");
  fs::create_directories(dir / "linked");
  // The answer for this one is the path of the link, not of its target.
  fs::create_symlink(dir / "real" / "target", dir / "linked" / "mytool");
  // A file really named "~" shows that a lone "~" is searched for like any other name; the home
  // shorthand needs the slash after it.
  test::write_shell_script(dir / "tilde" / "~", "");

  struct Case {
    std::string command;
    std::optional<std::string> path;
    std::optional<std::string> found;
  };
  // A command with a slash skips the search and is returned without a check that it exists: there
  // is no "run.sh" here, nor a "bin/x" under the home. A bare name is trimmed and needs a search
  // path; without one, or when nothing matches, there is no result.
  const std::vector<Case> cases = {
      {" mytool ", "plain:folders:tools", (dir / "tools" / "mytool").string()},
      {"mytool", "linked", (dir / "linked" / "mytool").string()},
      {"mytool", "/nonexistent", std::nullopt},
      {"mytool", std::nullopt, std::nullopt},
      {"  ", "tools", std::nullopt},
      {"./run.sh", "tools", "./run.sh"},
      {"sub/run.sh", "tools", "sub/run.sh"},
      {"/bin/sh", "tools", "/bin/sh"},
      {"~/bin/x", "tools", (home.path() / "bin" / "x").string()},
      {"~", "tilde", (dir / "tilde" / "~").string()},
      {"~", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = resolve_command_for_env(c.command, c.path, dir);
    EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, c.found) << c.command;
  }
  // Relative search folders are taken from the working folder.
  EXPECT_EQ(resolve_command_for_env("mytool", "tools", dir / "tools" / ".."),
            std::optional(dir / "tools" / ".." / "tools" / "mytool"));
}

}  // namespace
}  // namespace ostrel::runtime
