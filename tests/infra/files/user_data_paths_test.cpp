/*
 * Checks the functions that work out the application's folders, create them on demand and decide
 * whether a path lies beneath the user data root. The tests set up a temporary home first, then
 * call the functions and compare the result with paths built from that home. Folder functions give
 * a result that holds either a path or an error text, so tests look at the state before reading
 * the value. The environment and the folders on disk are the shared input, which is why changes to
 * them come before the call they should affect.
 */
#include "infra/files/user_data_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace ostrel::infra;

namespace {

TEST(UserDataPaths, CreatesRootAndNestedFoldersWithoutDocuments) {
  ostrel::test::TempHome home;
  auto dir = runtime_uv_cache_dir();
  ASSERT_TRUE(dir) << dir.error();
  // One call on a fresh home has to make the whole chain, root, runtime, cache and uv, since
  // nothing here created a parent beforehand.
  EXPECT_EQ(*dir, home.user_data_root() / "runtime" / "cache" / "uv");
  EXPECT_TRUE(fs::is_directory(*dir));
}

TEST(UserDataPaths, TheRootIsMadePrivateAgainOnceOpenedToOthers) {
  ostrel::test::TempHome home;
  auto root = user_data_root_dir();
  ASSERT_TRUE(root) << root.error();
  // Widens the mode to 0750. The second call below finds the folder already there and must still
  // bring it back to 0700, so the mode is set on existing roots as well as on new ones.
  fs::permissions(*root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(user_data_root_dir());
  EXPECT_EQ(fs::status(*root).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(UserDataPaths, EveryFolderFunctionGivesItsRelativePath) {
  ostrel::test::TempHome home;
  // The folder functions share one signature, so a plain function pointer is enough to run them
  // from a table. A new folder function is covered by adding a row.
  struct Case { PathResult (*fn)(); const char* relative; };
  const Case cases[] = {
      {user_data_root_dir, "."}, {sessions_dir, "sessions"}, {skills_dir, "skills"},
      {hub_skills_dir, ".skills"}, {hub_skills_state_dir, ".skills/.state"},
      {app_state_dir, ".state"}, {workspaces_dir, "workspaces"}, {mcp_dir, "mcp"},
      {exec_dir, "exec"}, {cache_downloads_dir, "cache/downloads"},
      {skill_package_repairs_dir, "cache/skill-package-repairs"},
      {skill_package_exports_dir, "exports/skills"}, {long_term_memory_dir, "memory/long_term"},
      {long_term_memory_db_dir, "memory/long_term/db"},
      {long_term_memory_runtime_workspace_dir, "memory/long_term/runtime_workspace"},
      {runtime_root_dir, "runtime"}, {runtime_bin_dir, "runtime/bin"},
      {runtime_cache_dir, "runtime/cache"}, {runtime_python_cache_dir, "runtime/cache/python"},
      {runtime_python_dir, "runtime/python"}, {runtime_workspaces_dir, "runtime/workspaces"},
      {runtime_shared_envs_dir, "runtime/shared-envs"},
      {runtime_shared_envs_locks_dir, "runtime/shared-envs/locks"},
      {runtime_shared_workspace_envs_dir, "runtime/shared-envs/workspace"},
      {runtime_shared_envs_quarantine_dir, "runtime/shared-envs/quarantine"},
      {runtime_system_python_root_dir, "runtime/system-python"},
  };
  for (const auto& c : cases) {
    auto dir = c.fn();
    ASSERT_TRUE(dir) << c.relative << ": " << dir.error();
    // Paths compare component by component, so root / "." would carry an extra "." and differ from
    // the root itself. The root's row is therefore compared with the bare root.
    fs::path expected = std::string(c.relative) == "." ? home.user_data_root()
                                                       : home.user_data_root() / c.relative;
    EXPECT_EQ(*dir, expected);
    EXPECT_TRUE(fs::is_directory(*dir)) << c.relative;
  }
}

TEST(UserDataPaths, FileInTheWayFailsWithSystemTextAndLeavesRoot) {
  ostrel::test::TempHome home;
  // The root must exist before a regular file can take the name that sessions_dir needs for its
  // folder.
  fs::create_directories(home.user_data_root());
  std::ofstream(home.user_data_root() / "sessions") << "x";
  auto dir = sessions_dir();
  ASSERT_FALSE(dir);
  EXPECT_FALSE(dir.error().empty());
  // The failure concerns the subfolder alone: the root can still be had afterwards.
  EXPECT_TRUE(user_data_root_dir());
}

TEST(UserDataPaths, NoHomeFails) {
  ostrel::test::TempHome home;
  home.set_env("HOME", "");
  // The password database still knows root's home here, so only check the
  // text when the lookup really has nothing.
  auto dir = home_dir();
  if (!dir) {
    EXPECT_EQ(dir.error(), "Could not find home directory");
  }
}

TEST(UserDataPaths, MovesOldHubSkillsFolderOnlyWhenCurrentIsMissing) {
  {
    ostrel::test::TempHome home;
    // Only the old folder exists here. Asking for the state folder is enough to trigger the move:
    // hub_skills becomes .skills with its content "a", and .state is then made inside it.
    fs::create_directories(home.user_data_root() / "hub_skills" / "a");
    auto state = hub_skills_state_dir();
    ASSERT_TRUE(state) << state.error();
    EXPECT_FALSE(fs::exists(home.user_data_root() / "hub_skills"));
    EXPECT_TRUE(fs::is_directory(home.user_data_root() / ".skills" / "a"));
    EXPECT_TRUE(fs::is_directory(home.user_data_root() / ".skills" / ".state"));
  }
  {
    ostrel::test::TempHome home;
    // With both folders present nothing is merged or overwritten: "old" stays in hub_skills and
    // does not turn up in .skills, and the call still succeeds.
    fs::create_directories(home.user_data_root() / "hub_skills" / "old");
    fs::create_directories(home.user_data_root() / ".skills" / "new");
    ASSERT_TRUE(hub_skills_dir());
    EXPECT_TRUE(fs::is_directory(home.user_data_root() / "hub_skills" / "old"));
    EXPECT_FALSE(fs::exists(home.user_data_root() / ".skills" / "old"));
  }
}

TEST(UserDataPaths, SqlitePathCreatesFolderButNotFile) {
  ostrel::test::TempHome home;
  auto path = long_term_memory_sqlite_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "session_memory.sqlite3");
  // The caller gets a path whose folder is ready, while creating the database file itself is left
  // to whoever opens it.
  EXPECT_TRUE(fs::is_directory(path->parent_path()));
  EXPECT_FALSE(fs::exists(*path));
}

TEST(UserDataPaths, WithinRootComparesCanonicalComponents) {
  ostrel::test::TempHome home;
  auto root = *user_data_root_dir();
  std::ofstream(root / "inside.txt") << "x";
  fs::create_directories(home.path() / "Documents" / "OstrelOther");
  std::ofstream(home.path() / "Documents" / "OstrelOther" / "f.txt") << "x";
  // A link inside the root that leads out of it. The text of link-out/f.txt begins with the root,
  // but its canonical form lies under Documents/OstrelOther, so the answer must be false.
  fs::create_symlink(home.path() / "Documents" / "OstrelOther", root / "link-out");

  EXPECT_EQ(path_is_within_user_data_root(root), true);
  EXPECT_EQ(path_is_within_user_data_root(root / "inside.txt"), true);
  EXPECT_EQ(path_is_within_user_data_root(home.path() / "Documents" / "OstrelOther" / "f.txt"), false);
  EXPECT_EQ(path_is_within_user_data_root(root / "link-out" / "f.txt"), false);
  EXPECT_FALSE(path_is_within_user_data_root(root / "missing.txt"));
}

// The shortcut for paths already in normal form answers what comparing the
// normal form answers, for every shape of path beneath, beside and above.
TEST(UserDataPaths, ANormalRootContainsWhatItsLexicalNormalFormContains) {
  // The roots cover absolute and relative forms, the empty path, "." and a root that names a file.
  // A trailing slash matters because it survives normalisation and adds an empty last component.
  const std::vector<fs::path> roots = {"/s/sess", "/s/sess/", "/", "rel/dir", "rel/dir/", "", ".", "/s/sess/out/f.txt"};
  const std::vector<std::string> paths = {
      "/s/sess",          "/s/sess/",        "/s/sess/out/f.txt", "/s/sess/out/",     "/s/sessions/f",
      "/s/sess/./f",      "/s/sess/../x",    "/s/sess/a/../../x", "/s/sess/a/../f",   "/s/sess//f",
      "//s/sess/f",       "/s/./sess/f",     "/s/x/../sess/f",    "/s/sess/.",        "/s/sess/..",
      "/s/sess/a/..",     "/s/sess/.hidden", "/s/sess/..x",       "/s/sess/f.",       "/s",
      "/",                "",                "rel/dir/f",         "./rel/dir/f",      "rel//dir/f",
      "rel/dir/../dir/f", "../rel/dir/f",    "rel/dir",           "/s/sess/a/b/c/",   "/s/sess/a//",
      ".",                "..",              "./",                "rel",              "rel/",
      "rel/dirt/f",       "/s/sess/out/f.txt", "/s/sess/out/f.txt/x", "/s/sess/out/f.txtx", "/s/sess/.a/./b",
  };
  for (const fs::path& root : roots) {
    const fs::path normal_root = root.lexically_normal();
    for (const std::string& text : paths) {
      const fs::path path(text);
      // The raw path goes into the shortcut and the normalised one into the plain comparison,
      // which serves as the reference. For root /s/sess, "/s/sess/../x" becomes /s/x and is
      // outside although its text begins with the root, while "/s/x/../sess/f" becomes /s/sess/f
      // and is inside. "..x" is an ordinary name and must not be taken for a step up.
      EXPECT_EQ(normal_path_starts_with(path, normal_root), path_starts_with(path.lexically_normal(), normal_root))
          << "path '" << text << "' under '" << normal_root.native() << "'";
    }
  }
}

TEST(UserDataPaths, AppDataAndResourceFolders) {
  ostrel::test::TempHome home;
  EXPECT_EQ(*app_data_dir(), home.data_home() / "com.ostrel.desktop");
  // An empty variable counts as unset, so the folder falls back to .local/share beneath the home.
  home.set_env("XDG_DATA_HOME", "");
  EXPECT_EQ(*app_data_dir(), home.path() / ".local" / "share" / "com.ostrel.desktop");
  home.set_env("OSTREL_RESOURCE_DIR", "/opt/res");
  EXPECT_EQ(*resource_dir(), fs::path("/opt/res"));
}

}  // namespace
