// The runtime folder tree, the uv command environment, the executable bit and
// the JSON file reader.
#include "runtime/runtime_manager/runtime_layout.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "runtime/python_package_index_env/python_package_index_env.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

// The mask keeps the setuid, setgid and sticky bits beside the permissions and drops the file
// type, so 04755 and 0755 compare as different.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(RuntimeRoots, TheTwelveFoldersAreMadeButNotTheUvFolder) {
  test::TempHome home;
  ASSERT_TRUE(ensure_runtime_roots());
  const fs::path root = home.user_data_root() / "runtime";
  std::vector<std::string> made;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    made.push_back(fs::relative(entry.path(), root).string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::ranges::sort(made);
  // These eleven and the runtime root itself make twelve. "bin" has no entry below it, so the
  // folder for uv is not made at this point.
  EXPECT_EQ(made, (std::vector<std::string>{"bin", "cache", "cache/python", "cache/uv", "python", "shared-envs",
                                            "shared-envs/locks", "shared-envs/quarantine", "shared-envs/workspace",
                                            "system-python", "workspaces"}));
  // A second call over an existing tree must succeed as well.
  ASSERT_TRUE(ensure_runtime_roots());

  // The uv files' functions make their folder, never the files.
  const auto uv = runtime_uv_path();
  ASSERT_TRUE(uv) << uv.error();
  EXPECT_EQ(*uv, root / "bin" / std::string(runtime_target_triple) / "uv");
  // Asking for the path is what creates the folder, so a caller can write the file there at once.
  EXPECT_TRUE(fs::is_directory(uv->parent_path()));
  EXPECT_FALSE(fs::exists(*uv));
  EXPECT_EQ(runtime_uvx_path()->filename(), "uvx");
  EXPECT_EQ(runtime_uv_manifest_path()->filename(), "manifest.json");
}

TEST(RuntimeRoots, AFolderThatCannotBeMadeIsTheFileSystemsError) {
  test::TempHome home;
  // A regular file stands where the root folder should go, so the folders below it fail with
  // ENOTDIR.
  test::write_text(home.user_data_root() / "runtime", "a file where the tree goes");
  const auto made = ensure_runtime_roots();
  ASSERT_FALSE(made);
  // The error is the bare system message, without the path or a prefix, so a caller has to add the
  // context.
  EXPECT_EQ(made.error(), std::error_code(ENOTDIR, std::generic_category()).message());
}

TEST(UvCommandEnv, TheFourVariablesOverrideWhatTheCommandInherits) {
  test::TempHome home;
  const fs::path cache = home.user_data_root() / "runtime" / "cache";
  // The command starts with a cache folder of its own, which must be replaced, and a PATH, which
  // must survive.
  infra::ProcessSpec command{.program = "uv", .environment = {{"UV_CACHE_DIR", "/elsewhere"}, {"PATH", "/usr/bin"}}};
  ASSERT_TRUE(apply_uv_env_to_command(command, cache));
  EXPECT_EQ(command.environment["UV_CACHE_DIR"], (cache / "uv").string());
  EXPECT_EQ(command.environment["UV_PYTHON_CACHE_DIR"], (cache / "python").string());
  // Interpreters are installed in runtime/python, which is a different folder from the
  // cache/python checked above.
  EXPECT_EQ(command.environment["UV_PYTHON_INSTALL_DIR"], (home.user_data_root() / "runtime" / "python").string());
  EXPECT_EQ(command.environment["UV_PYTHON_INSTALL_BIN"], "false");
  EXPECT_EQ(command.environment["PATH"], "/usr/bin");
  EXPECT_TRUE(fs::is_directory(cache / "uv") && fs::is_directory(cache / "python"));

  const fs::path install = home.path() / "pythons";
  infra::ProcessSpec explicit_dir{.program = "uv"};
  // This variant takes the install folder from the caller and creates it too.
  ASSERT_TRUE(apply_uv_env_to_command_with_install_dir(explicit_dir, cache, install));
  EXPECT_EQ(explicit_dir.environment["UV_PYTHON_INSTALL_DIR"], install.string());
  EXPECT_TRUE(fs::is_directory(install));

  // A cache root that cannot be made leaves the command untouched.
  test::write_text(home.path() / "blocked", "");
  infra::ProcessSpec untouched{.program = "uv"};
  // The folders are made before the first variable is set. In the other order, a failure would
  // leave a command with half of its settings.
  EXPECT_FALSE(apply_uv_env_to_command(untouched, home.path() / "blocked"));
  EXPECT_TRUE(untouched.environment.empty());
}

TEST(UvCommandEnv, PackageIndexSettingsFollowTheirOwnVariablesThenTheAliases) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> expected;  // the index variables on the command
  };
  // One alias can feed several targets, and each target is decided by itself: in the second case
  // UV_INDEX_URL keeps its own value while the other two still take the alias. Values are trimmed,
  // so blanks alone count as no value and nothing is set.
  const std::vector<Case> cases = {
      {"the index alias feeds its three targets",
       {{"OSTREL_PIP_INDEX_URL", " http://127.0.0.1:9/simple "}},
       {{"PIP_INDEX_URL", "http://127.0.0.1:9/simple"},
        {"UV_DEFAULT_INDEX", "http://127.0.0.1:9/simple"},
        {"UV_INDEX_URL", "http://127.0.0.1:9/simple"}}},
      {"a target with a value of its own is never overridden",
       {{"OSTREL_PIP_INDEX_URL", "http://alias/simple"}, {"UV_INDEX_URL", "http://own/simple"}},
       {{"PIP_INDEX_URL", "http://alias/simple"},
        {"UV_DEFAULT_INDEX", "http://alias/simple"},
        {"UV_INDEX_URL", "http://own/simple"}}},
      {"a blank value counts as none",
       {{"OSTREL_PIP_EXTRA_INDEX_URL", "   "}, {"UV_INDEX_STRATEGY", " "}},
       {}},
      {"the strategy and the mirror have one target each",
       {{"OSTREL_PIP_INDEX_STRATEGY", "unsafe-best-match"}, {"OSTREL_UV_PYTHON_INSTALL_MIRROR", "file:///m"}},
       {{"UV_INDEX_STRATEGY", "unsafe-best-match"}, {"UV_PYTHON_INSTALL_MIRROR", "file:///m"}}},
  };
  const std::vector<std::string> all = {"OSTREL_PIP_INDEX_URL", "OSTREL_PIP_EXTRA_INDEX_URL", "OSTREL_PIP_INDEX_STRATEGY",
                                        "OSTREL_UV_PYTHON_INSTALL_MIRROR", "UV_DEFAULT_INDEX", "UV_INDEX_URL",
                                        "PIP_INDEX_URL", "UV_INDEX", "UV_EXTRA_INDEX_URL", "PIP_EXTRA_INDEX_URL",
                                        "UV_INDEX_STRATEGY", "UV_PYTHON_INSTALL_MIRROR"};
  for (const auto& c : cases) {
    test::TempHome home;
    // Blank counts as unset, so this hides index settings of the machine running the test. The
    // case's own values come after it and win.
    for (const auto& name : all) home.set_env(name, "");
    for (const auto& [name, value] : c.environment) home.set_env(name, value);
    infra::ProcessSpec command{.program = "uv"};
    ASSERT_TRUE(apply_uv_env_to_command(command, home.path() / "cache")) << c.name;
    // The folder variables set by the same call contain neither INDEX nor MIRROR and drop out
    // here. Comparing the whole map also catches an index variable that should not be there.
    std::map<std::string, std::string> index;
    for (const auto& [name, value] : command.environment)
      if (name.find("INDEX") != std::string::npos || name.find("MIRROR") != std::string::npos) index[name] = value;
    EXPECT_EQ(index, c.expected) << c.name;
  }
}

// What a child started through the package-index settings sees.
TEST(UvCommandEnv, AChildSeesTheIndexVariablesTrimmedAndNeverOverridden) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> lines;  // the child's UV_*/PIP_* index lines, sorted
  };
  const std::vector<Case> cases = {
      {"only the index alias", {{"OSTREL_PIP_INDEX_URL", " http://127.0.0.1:9/simple "}},
       {"PIP_INDEX_URL=http://127.0.0.1:9/simple", "UV_DEFAULT_INDEX=http://127.0.0.1:9/simple",
        "UV_INDEX_URL=http://127.0.0.1:9/simple"}},
      {"a pre-set target keeps its value", {{"OSTREL_PIP_INDEX_URL", "http://a/simple"}, {"UV_INDEX_URL", "http://own"}},
       {"PIP_INDEX_URL=http://a/simple", "UV_DEFAULT_INDEX=http://a/simple", "UV_INDEX_URL=http://own"}},
      {"a blank target takes the alias", {{"OSTREL_PIP_INDEX_URL", "http://a/simple"}, {"PIP_INDEX_URL", "  "}},
       {"PIP_INDEX_URL=http://a/simple", "UV_DEFAULT_INDEX=http://a/simple", "UV_INDEX_URL=http://a/simple"}},
      {"a padded target arrives trimmed", {{"UV_INDEX", "  http://extra  "}}, {"UV_INDEX=http://extra"}},
      {"the strategy alone", {{"OSTREL_PIP_INDEX_STRATEGY", "unsafe-best-match"}},
       {"UV_INDEX_STRATEGY=unsafe-best-match"}},
  };
  for (const auto& c : cases) {
    test::TempHome home;
    for (const char* name : {"OSTREL_PIP_INDEX_URL", "OSTREL_PIP_EXTRA_INDEX_URL", "OSTREL_PIP_INDEX_STRATEGY",
                             "OSTREL_UV_PYTHON_INSTALL_MIRROR", "UV_DEFAULT_INDEX", "UV_INDEX_URL", "PIP_INDEX_URL",
                             "UV_INDEX", "UV_EXTRA_INDEX_URL", "PIP_EXTRA_INDEX_URL", "UV_INDEX_STRATEGY",
                             "UV_PYTHON_INSTALL_MIRROR"})
      home.set_env(name, "");
    for (const auto& [name, value] : c.environment) home.set_env(name, value);
    // Run without arguments, env prints its environment one variable per line, which is what gets
    // compared.
    infra::ProcessSpec command{.program = "/usr/bin/env", .environment = {{"PATH", "/usr/bin:/bin"}}};
    // The values go onto the command with their padding, so a trimmed line from the child shows
    // that the call rewrote them. Aliases are left out, as they are read from the session and not
    // from the command.
    for (const auto& [name, value] : c.environment)
      if (!name.starts_with("OSTREL_")) command.environment[name] = value;  // as the child inherits them
    ASSERT_TRUE(apply_uv_env_to_command(command, home.path() / "cache"));
    auto ran = infra::run_process(command);
    ASSERT_TRUE(ran) << ran.error();
    std::vector<std::string> lines;
    std::istringstream out(ran->stdout_text);
    // Empty values are dropped because the names blanked above may still reach the child. A value
    // that kept its two leading spaces is dropped too, and then misses from the expected lines.
    for (std::string line; std::getline(out, line);)
      if ((line.find("INDEX") != std::string::npos || line.find("MIRROR") != std::string::npos) &&
          line.find("=  ") == std::string::npos && !line.ends_with("="))
        lines.push_back(line);
    std::ranges::sort(lines);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// Before the capture, the aliases are set in the process environment itself.
TEST(UvCommandEnv, StartUpSetsTheAliasTargetsThatHaveNoValue) {
  // This test works on the real process environment and not on a temporary home, so it clears
  // these names first and again at the end, for the tests that follow.
  const char* names[] = {"OSTREL_PIP_INDEX_URL", "UV_DEFAULT_INDEX", "UV_INDEX_URL", "PIP_INDEX_URL",
                         "OSTREL_PIP_INDEX_STRATEGY", "UV_INDEX_STRATEGY"};
  for (const char* name : names) ::unsetenv(name);
  ::setenv("OSTREL_PIP_INDEX_URL", " http://127.0.0.1:9/simple ", 1);
  ::setenv("UV_INDEX_URL", "http://own/simple", 1);
  ::setenv("OSTREL_PIP_INDEX_STRATEGY", "   ", 1);
  // The count is of targets set, not aliases read. One index alias fills UV_DEFAULT_INDEX and
  // PIP_INDEX_URL, UV_INDEX_URL has its own value, and the blank strategy sets nothing: 2.
  EXPECT_EQ(initialize_python_package_index_env_aliases(), 2u);
  EXPECT_STREQ(::getenv("UV_DEFAULT_INDEX"), "http://127.0.0.1:9/simple");
  EXPECT_STREQ(::getenv("PIP_INDEX_URL"), "http://127.0.0.1:9/simple");
  EXPECT_STREQ(::getenv("UV_INDEX_URL"), "http://own/simple");
  // A blank alias leaves its target unset, which differs from setting it to an empty string.
  EXPECT_EQ(::getenv("UV_INDEX_STRATEGY"), nullptr);
  EXPECT_EQ(initialize_python_package_index_env_aliases(), 0u) << "the targets are set now";
  for (const char* name : names) ::unsetenv(name);
}

TEST(EnsureExecutable, AnyModeBecomesExactly0755AndAMissingFileFails) {
  test::TempHome home;
  const fs::path file = home.path() / "tool";
  test::write_text(file, "#!/bin/sh\n");
  // The three modes need different changes: 0600 gains bits, 0777 loses the write bits of group
  // and others, and 04755 loses setuid. Only adding the executable bits would fail the last two.
  for (fs::perms before : {fs::perms(0600), fs::perms(0777), fs::perms(04755)}) {
    fs::permissions(file, before, fs::perm_options::replace);
    ASSERT_TRUE(ensure_executable(file));
    EXPECT_EQ(mode_of(file), 0755u);
  }
  const auto missing = ensure_executable(home.path() / "absent");
  ASSERT_FALSE(missing);
  // As with the folders, the error is the system's message alone.
  EXPECT_EQ(missing.error(), std::error_code(ENOENT, std::generic_category()).message());
}

// The smallest record the reader can fill: one required field, named in describe, so that any
// other key in the file is unknown to it.
struct Probe {
  std::string name;
  static constexpr infra::RecordForm form{.name = "Probe"};
  static void describe(auto& f, auto& r) { f.required("name", r.name); }
};

TEST(ReadJsonFile, EmptyFilesFailAndUnknownKeysAreIgnored) {
  test::TempHome home;
  const fs::path file = home.path() / "record.json";
  test::write_text(file, "");
  const auto empty = read_json_file<Probe>(file);
  ASSERT_FALSE(empty);
  // The parser's message is only searched for this phrase, as the text around it is not fixed
  // here.
  EXPECT_NE(empty.error().find("unexpected end of input"), std::string::npos) << empty.error();
  test::write_text(file, R"({"name":"a","extra":[1]})");
  EXPECT_EQ(read_json_file<Probe>(file)->name, "a");
  // The JSON is well formed except for a 0xff byte inside the string, which UTF-8 does not allow,
  // so the file is refused and not repaired.
  test::write_text(file, "{\"name\":\"\xff\"}");
  EXPECT_FALSE(read_json_file<Probe>(file));
  // A missing file comes back as an error value like the parse failures, so callers have one path
  // to handle.
  EXPECT_FALSE(read_json_file<Probe>(home.path() / "absent.json"));
}

}  // namespace
}  // namespace ostrel::runtime
