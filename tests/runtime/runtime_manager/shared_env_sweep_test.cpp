// The extended scope's sweep of shared workspace environments over fixture
// folders (the packaged uv's `pip check` judging their health, sizes
// from sparse files): consolidation of equal dependency sets, the keys that
// protect an environment, and pruning by count, budget and age.
#include "runtime/runtime_janitor/shared_env_sweep.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/runtime_janitor/janitor_files.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "runtime/runtime_manager/uv_bootstrap.hpp"
#include "janitor_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using namespace std::chrono_literals;
using namespace janitor_test;
using Names = std::vector<std::string>;


// Builds shared environments and workspace records by hand in a temporary home, runs the sweep or
// one of its steps, and reads the files back. A record points to an environment by key, which is
// the folder's name, and consolidation rewrites the record while pruning deletes folders. Tests
// that rely on an environment's health prepare uv first. The clock stands still at the base time,
// so folder ages are exact; the destructor has to undo that, because the clock is set outside the
// fixture.
class SharedEnvSweep : public ::testing::Test {
 protected:
  // The variables are set before the paths are resolved, and the clock is fixed before a test
  // makes its first folder or runs a sweep.
  SharedEnvSweep() {
    home.set_env("OSTREL_RESOURCE_DIR", (test::build_dir() / "resources").string());
    home.set_env("OSTREL_DEV_SOURCE_DIR", "");
    infra::set_clock_for_tests([] { return base_time; });
    paths = *resolve_janitor_paths();
  }
  ~SharedEnvSweep() override { infra::set_clock_for_tests({}); }

  // A shared environment: `bin/python` the system interpreter (or a failing
  // one), a manifest with its revision.
  fs::path make_env(const std::string& key, bool healthy = true, std::optional<std::string> revision = "rev") {
    const fs::path env = paths.shared_envs_dir / key;
    fs::create_directories(env / "bin");
    // A healthy environment borrows the system interpreter through a link. The other kind gets a
    // script that exits with 1, and its mode makes it executable, so it fails by running and not
    // by being impossible to start.
    if (healthy) {
      fs::create_symlink("/usr/bin/python3", env / "bin" / "python");
    } else {
      test::write_text(env / "bin" / "python", "#!/bin/sh\nexit 1\n");
      fs::permissions(env / "bin" / "python", fs::perms(0755), fs::perm_options::replace);
    }
    // Passing std::nullopt leaves the environment without a manifest. The created_at written here
    // is the same for all of them, so it can't decide which one is newer.
    if (revision)
      test::write_text(env / "manifest.json",
                       Json{{"key", key}, {"target_triple", std::string(runtime_target_triple)}, {"python_version", "3.11"},
                            {"revision", *revision}, {"created_at", "2026-01-01T00:00:00+00:00"}}
                           .dump(2));
    return env;
  }
  // Starts from a complete record with recognizable old values and lays the given fields over it,
  // so a test names only what matters to it. There is no shared_env_key by default. The "note" key
  // is there to show whether a rewrite keeps fields it doesn't know.
  fs::path write_ref(const std::string& workspace, Json fields) {
    Json record{{"workspace_id", workspace}, {"workspace_path", "/w/" + workspace}, {"python_version", "3.11"},
                {"revision", "old"}, {"env_path", "/old/env"}, {"python_path", "/old/env/bin/python"},
                {"synced_at", "2026-01-01T00:00:00+00:00"}, {"synced_dependencies", {"numpy"}},
                {"runtime_mode", "workspace_shared"}, {"note", "kept"}};
    record.update(fields);
    const fs::path path = paths.workspaces_dir / workspace / "active.json";
    test::write_text(path, record.dump(2));
    return path;
  }
  static Json read(const fs::path& path) { return Json::parse(test::read_text(path)); }
  std::expected<SweepCount, std::string> sweep() { return sweep_shared_workspace_envs(base_time, paths); }

  test::TempHome home;
  JanitorPaths paths;
};

// The two lists count as equal although one is in another order and repeats "numpy". The record
// synced in February is the newer one, so the January record moves to its environment.
TEST_F(SharedEnvSweep, EqualDependencySetsMoveToTheNewestHealthyEnvironment) {
  // The health check needs the runtime's own uv in place before the sweep runs.
  ASSERT_TRUE(ensure_bootstrap());
  const fs::path newer = make_env("env-new", true, "rev-new");
  make_env("env-old");
  const fs::path a = write_ref("ws-a", {{"shared_env_key", "env-old"}, {"synced_at", "2026-01-01T00:00:00+00:00"},
                                        {"synced_dependencies", {"numpy", "pandas"}}});
  const fs::path b = write_ref("ws-b", {{"shared_env_key", "env-new"}, {"synced_at", "2026-02-01T00:00:00+00:00"},
                                        {"synced_dependencies", {"pandas", "numpy", "numpy"}}});
  // The raw text is kept, so the check at the end notices even a rewrite with equal content in
  // another layout.
  const std::string untouched = test::read_text(b);
  ASSERT_TRUE(sweep());
  // The key, the paths and the revision now describe the new environment, the revision coming from
  // that environment's manifest. The sync time and the unknown field stay as they were, and
  // shared_env_path is added although the record had none.
  const Json moved = read(a);
  EXPECT_EQ(moved["shared_env_key"], "env-new");
  EXPECT_EQ(moved["env_path"], newer.string());
  EXPECT_EQ(moved["shared_env_path"], newer.string());
  EXPECT_EQ(moved["python_path"], (newer / "bin" / "python").string());
  EXPECT_EQ(moved["revision"], "rev-new");
  EXPECT_EQ(moved["note"], "kept");
  EXPECT_EQ(moved["synced_at"], "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(test::read_text(b), untouched);
}

// Being the latest synced is not enough: the interpreter of env-new exits with 1, so the choice
// falls to env-old and the newer record is the one that moves.
TEST_F(SharedEnvSweep, AFailingNewerEnvironmentLosesToAnOlderHealthyOne) {
  ASSERT_TRUE(ensure_bootstrap());
  make_env("env-new", false);
  const fs::path older = make_env("env-old", true, "rev-old");
  write_ref("ws-a", {{"shared_env_key", "env-old"}, {"synced_at", "2026-01-01T00:00:00+00:00"}});
  const fs::path b = write_ref("ws-b", {{"shared_env_key", "env-new"}, {"synced_at", "2026-02-01T00:00:00+00:00"}});
  ASSERT_TRUE(sweep());
  EXPECT_EQ(read(b)["shared_env_key"], "env-old");
  EXPECT_EQ(read(b)["revision"], "rev-old");
  EXPECT_EQ(read(b)["env_path"], older.string());
}

// Three reasons to leave records alone: both already share a key, the newer one's folder is
// missing, or the dependency sets differ. In the second case the record that points to "gone" is
// not repaired either.
TEST_F(SharedEnvSweep, GroupsThatCannotBeConsolidatedAreLeftAlone) {
  ASSERT_TRUE(ensure_bootstrap());
  // This is the only folder made here; "gone" and "env-two" exist just as keys in the records.
  make_env("env-one");
  struct Case {
    std::string name;
    Json first;
    Json second;
  };
  const std::vector<Case> cases = {
      {"one shared key", {{"shared_env_key", "env-one"}}, {{"shared_env_key", "env-one"}, {"synced_at", "2027"}}},
      {"the other folder missing", {{"shared_env_key", "env-one"}}, {{"shared_env_key", "gone"}, {"synced_at", "2027"}}},
      {"another dependency set", {{"shared_env_key", "env-one"}},
       {{"shared_env_key", "env-two"}, {"synced_dependencies", {"rich"}}, {"synced_at", "2027"}}},
  };
  for (const auto& c : cases) {
    // Each case starts with no workspace records but its own two.
    fs::remove_all(paths.workspaces_dir);
    const fs::path a = write_ref("ws-a", c.first);
    const fs::path b = write_ref("ws-b", c.second);
    const std::string before_a = test::read_text(a), before_b = test::read_text(b);
    ASSERT_TRUE(sweep()) << c.name;
    EXPECT_EQ(test::read_text(a), before_a) << c.name;
    EXPECT_EQ(test::read_text(b), before_b) << c.name;
  }
}

// The key is taken from shared_env_key first, then from the last part of shared_env_path when the
// key is blank, then from env_path: " " with "/envs/by-path" gives "by-path". The modes "shared"
// and "workspace_shared" count, in exactly that case, so "Workspace_Shared" and "workspace_local"
// protect nothing. Of the lock entries only the folder "locked.lock" gives a key; a plain file and
// a bare ".lock" give none.
TEST_F(SharedEnvSweep, ReferencesAndLockFoldersProtectTheirKeys) {
  write_ref("ws-mode", {{"runtime_mode", "shared"}, {"shared_env_key", "by-key"}});
  write_ref("ws-path", {{"shared_env_key", " "}, {"shared_env_path", "/envs/by-path"}});
  write_ref("ws-env", {{"env_path", "/envs/by-env"}});
  write_ref("ws-local", {{"runtime_mode", "workspace_local"}, {"shared_env_key", "local-key"}});
  write_ref("ws-case", {{"runtime_mode", "Workspace_Shared"}, {"shared_env_key", "case-key"}});
  fs::create_directories(paths.locks_dir / "locked.lock");
  test::write_text(paths.locks_dir / "file-lock.lock", "");
  fs::create_directories(paths.locks_dir / ".lock");
  const auto keys = collect_protected_shared_env_keys(paths);
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(*keys, (std::set<std::string>{"by-env", "by-key", "by-path", "locked"}));

  // An unreadable record fails the sweep, every time, until it is mended.
  make_env("env-any");
  test::write_text(paths.workspaces_dir / "ws-bad" / "active.json", "{");
  EXPECT_FALSE(sweep());
}

// Calls the pruning step alone with a ready set of protected keys, so no records or health checks
// are involved.
TEST_F(SharedEnvSweep, PruningKeepsTheFiveNewestAndGoesByCountBudgetAndAge) {
  struct Case {
    std::string name;
    int unprotected;
    int protected_count;
    std::uint64_t size_each;
    // Environment number i is i + 1 steps old, so the highest numbers are the oldest and the
    // protected ones are the youngest.
    std::chrono::seconds age_step;
    std::uint64_t removed;
  };
  // Ten environments lose two and keep eight. Eight of 250 MiB make 2000 MiB, above 1536, and
  // three go, which leaves the five newest with 1250 MiB. In the last case size and count are
  // small, and the ones aged 18 and 21 days go because of their age.
  const std::vector<Case> cases = {
      {"six young unprotected", 6, 0, 150 * MiB, 60s, 0},
      {"seven and one protected", 7, 1, 120 * MiB, 60s, 0},
      {"ten unprotected: the two oldest", 10, 0, 100 * MiB, 60s, 2},
      {"above 1.5 GiB at the start", 8, 0, 250 * MiB, 60s, 3},
      {"past the five newest and 14 days old", 7, 0, 1 * MiB, 86400s * 3, 2},
  };
  for (const auto& c : cases) {
    fs::remove_all(paths.shared_envs_dir);
    fs::create_directories(paths.shared_envs_dir);
    std::set<std::string> protected_keys;
    const int total = c.unprotected + c.protected_count;
    for (int i = 0; i < total; ++i) {
      const std::string key = "env-" + std::to_string(i);
      sparse_file(paths.shared_envs_dir / key / "blob", c.size_each);
      // The age is set after the blob is written, since creating a file in a folder renews the
      // folder's modification time.
      set_age(paths.shared_envs_dir / key, c.age_step * (i + 1));
      if (i < c.protected_count) protected_keys.insert(key);
    }
    // A plain file among the folders is no environment: it must not be counted, fail the run or be
    // deleted.
    test::write_text(paths.shared_envs_dir / "stray-file", "ignored");
    const auto pruned = prune_shared_workspace_envs(base_time, paths, protected_keys);
    ASSERT_TRUE(pruned) << c.name << ": " << pruned.error();
    EXPECT_EQ(pruned->removed, c.removed) << c.name;
    EXPECT_EQ(pruned->reclaimed_bytes, c.removed * c.size_each) << c.name;
    // Removal starts from the oldest, so with ten environments and two removed these are env-9 and
    // env-8.
    for (std::uint64_t i = 0; i < c.removed; ++i)
      EXPECT_FALSE(fs::exists(paths.shared_envs_dir / ("env-" + std::to_string(total - 1 - i)))) << c.name;
    EXPECT_TRUE(fs::exists(paths.shared_envs_dir / "stray-file"));
  }
  // The last case: ages 3 to 21 days; the 15-day-old one is among the five newest and stays.
  EXPECT_TRUE(fs::exists(paths.shared_envs_dir / "env-4"));
}

TEST_F(SharedEnvSweep, AFolderNameThatIsNotUtf8FailsTheSweep) {
  // The byte 0xff can't occur in UTF-8, but Linux takes it in a file name. Such a folder has no
  // key that could be compared with the protected ones, so pruning stops with an error and doesn't
  // skip it.
  fs::create_directories(paths.shared_envs_dir / std::string("bad\xff"));
  const auto pruned = prune_shared_workspace_envs(base_time, paths, {});
  ASSERT_FALSE(pruned);
  EXPECT_TRUE(pruned.error().starts_with("RUNTIME_JANITOR_INVALID_ENV_KEY: ")) << pruned.error();
}

// Goes through the cleanup entry point and reads the result from the log. Ten environments of 10
// bytes exceed the count by two, which gives 2 entries and 20 bytes; no workspace record exists
// that could protect one.
TEST_F(SharedEnvSweep, AnExtendedAttemptReportsTheSharedCounters) {
  for (int i = 0; i < 10; ++i) {
    const std::string key = "env-" + std::to_string(i);
    sparse_file(paths.shared_envs_dir / key / "blob", 10);
    set_age(paths.shared_envs_dir / key, 60s * (i + 1));
  }
  ASSERT_TRUE(maybe_run_cleanup("workspace_apply_sync", true));
  const fs::path log = home.user_data_root() / "app.log";
  const std::string text = test::read_text(log);
  EXPECT_NE(text.find(R"("scope":"runtime_extended")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("shared_env_removed_entries":2)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("shared_env_reclaimed_bytes":20)"), std::string::npos) << text;
}

}  // namespace
}  // namespace ostrel::runtime
