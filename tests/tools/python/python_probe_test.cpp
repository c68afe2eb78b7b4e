// The host probe over fixture search paths: python3 first, python on stderr,
// a silent version command, neither, and one that hangs past its limit; the
// version line reader; the managed probes' labels.
#include "tools/python/python_probe.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

// Writes a shell script that stands in for a Python program. The mode is replaced with 0755
// because the probe could not start a file without the execute bit.
void write_script(const fs::path& path, const std::string& body) {
  test::write_text(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms(0755), fs::perm_options::replace);
}

TEST(PythonProbe, TheFirstHostPythonThatAnswersIsTaken) {
  test::TempHome home;
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.05");  // the 5 s limit becomes 250 ms
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> programs;  // file name, script body
    std::string expected;  // "command|version", or "none"
  };
  // A nonzero exit moves the probe on to the next name, while a silent success is accepted with a
  // placeholder version. Trimming touches the ends of the output and keeps the line break inside.
  const std::vector<Case> cases = {
      {"python3 first", {{"python3", "echo 'Python 3.11.2'"}, {"python", "echo 'Python 2.7'"}}, "python3|Python 3.11.2"},
      {"python on stderr", {{"python", "echo 'Python 2.7.18' >&2"}}, "python|Python 2.7.18"},
      {"a failing python3 is passed over", {{"python3", "exit 1"}, {"python", "echo 'Python 2.7.18' >&2"}},
       "python|Python 2.7.18"},
      {"silent", {{"python3", "exit 0"}}, "python3|Python (version unknown)"},
      {"whole output trimmed", {{"python3", "printf '  Python 3.12.1\\nextra\\n\\n'"}}, "python3|Python 3.12.1\nextra"},
      {"neither", {}, "none"},
      {"hangs past the limit", {{"python3", "exec /bin/sleep 30"}}, "none"},
  };
  for (const auto& c : cases) {
    // The position in the list gives a case its own folder, so scripts from earlier cases cannot
    // be found. This needs c to be a reference into the vector.
    const fs::path bin = home.path() / ("bin-" + std::to_string(&c - cases.data()));
    fs::create_directories(bin);
    for (const auto& [file, body] : c.programs) write_script(bin / file, body);
    // The search path holds this folder alone, which hides a Python installed on the machine. That
    // is also why the hanging script calls sleep by its full path.
    runtime::HostCommandEnv host{.path_entries = {bin}, .env_vars = {{"PATH", bin.string()}}};
    const auto probe = probe_host_python(host);
    EXPECT_EQ(probe ? probe->command + "|" + probe->version : "none", c.expected) << c.name;
    if (probe) {
      EXPECT_EQ(*probe->path, bin / probe->command) << c.name;
    }
  }
}

TEST(PythonProbe, VersionLinesAndManagedLabels) {
  // The no-break space is trimmed like ordinary white space. A blank line gives no value, and an
  // invalid byte becomes the replacement character.
  EXPECT_EQ(read_python_version_line(" \u00a0Python 3.11.2\n"), "Python 3.11.2");
  EXPECT_EQ(read_python_version_line("\n \t"), std::nullopt);
  EXPECT_EQ(read_python_version_line("Python \xff"), "Python \ufffd");
  const auto workspace = workspace_probe("/r/bin/python", "3.11");
  EXPECT_EQ(workspace, (PythonProbe{"/r/bin/python", "Managed Python 3.11", fs::path("/r/bin/python")}));
  EXPECT_EQ(skill_probe("/r/bin/python", "3.12").version, "Managed Skill Python 3.12");
}

TEST(PythonProbe, TheWorkspaceProbeCarriesTheRuntimeStatus) {
  test::TempHome home;
  const auto probed = probe_workspace_runtime(home.path() / "session");
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ((*probed)["managed_runtime"]["workspace_env_ready"], false);
  EXPECT_TRUE((*probed)["managed_runtime"].contains("shared_env_path"));
  ASSERT_TRUE((*probed).contains("host_python"));
  // Whether the machine has a Python is unknown, so null is accepted; the key itself must be
  // present. The placeholder for an unknown version would pass this check too.
  if (!(*probed)["host_python"].is_null()) {
    EXPECT_TRUE((*probed)["host_python"]["version"].get<std::string>().starts_with("Python"));
  }
}

}  // namespace
}  // namespace ostrel::tools
