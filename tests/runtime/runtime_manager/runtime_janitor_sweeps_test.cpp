// One janitor attempt: whether it runs (state file, cooldown, a running
// operation), each sweep at its edges over sparse fixture files (sizes are
// apparent lengths, so a "2 GiB" cache costs no disk), the link rules of
// removal and measurement, the state file's bytes, and the gate that keeps
// operations from starting while the sweeps run.
#include "runtime/runtime_janitor/runtime_janitor.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "runtime/runtime_janitor/janitor_files.hpp"
#include "runtime/runtime_manager/runtime_layout.hpp"
#include "janitor_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using namespace std::chrono_literals;
using namespace janitor_test;



// The clock stands still at base_time for the whole test, so ages written by the tests and ages
// computed by the janitor differ by exact seconds and the edges can be checked one second apart.
class JanitorTest : public ::testing::Test {
 protected:
  // The constructor's body runs after the members are built, so the temporary home is already in
  // place when the janitor's paths are resolved.
  JanitorTest() {
    infra::set_clock_for_tests([] { return base_time; });
    paths = *resolve_janitor_paths();
  }
  // Passing an empty function removes the fixed clock, which would otherwise outlast this test and
  // reach the next one in the process.
  ~JanitorTest() override { infra::set_clock_for_tests({}); }
  // The fields of the last "runtime.janitor" event logged.
  Json last_event() {
    const fs::path log = home.user_data_root() / "app.log";
    Json found;
    if (!fs::exists(log)) return found;
    std::istringstream lines(test::read_text(log));
    // Reading on to the end leaves the newest match in the result, which matters because several
    // attempts in one test share a log. The 8 is the length of "[event] ", so parsing starts at
    // the opening brace.
    for (std::string line; std::getline(lines, line);)
      if (line.find(R"("event":"runtime.janitor")") != std::string::npos)
        found = Json::parse(line.substr(line.find("[event] ") + 8))["fields"];
    return found;
  }
  void write_state(const std::string& text) { test::write_text(paths.state_path, text); }
  // A negative age gives a completion in the future: state_for(-3600s) lies one hour after
  // base_time.
  static std::string state_for(std::chrono::seconds ago) {
    return janitor_state_text({.last_completed_unix_secs = static_cast<std::uint64_t>(
                                   std::chrono::duration_cast<std::chrono::seconds>((base_time - ago).time_since_epoch()).count())});
  }

  // Members are built in the order declared and destroyed in reverse, so the home outlives the
  // paths that point into it.
  test::TempHome home;
  JanitorPaths paths;
};

TEST_F(JanitorTest, AnAttemptRunsOnlyWithoutACompletionInTheLast12Hours) {
  struct Case {
    std::string name;
    std::optional<std::string> state;
    std::string status;  // "completed", "skipped:<remaining>", or "failed"
  };
  // The cooldown is 43200 s. An age of 43199 s leaves 43200 - 43199 = 1, and at exactly 43200 s
  // the attempt runs. A completion one hour ahead leaves 43200 and not 46800, so a clock set back
  // can hold cleanup off for one cooldown at most.
  const std::vector<Case> cases = {
      {"no state", std::nullopt, "completed"},
      {"43199 s ago", state_for(43199s), "skipped:1"},
      {"43200 s ago", state_for(43200s), "completed"},
      {"in the future", state_for(-3600s), "skipped:43200"},
      {"extra members", R"({"last_completed_unix_secs": 1, "note": "x"})", "completed"},
      {"missing member", R"({"note": "x"})", "failed"},
      {"not JSON", "{", "failed"},
  };
  for (const auto& c : cases) {
    // A completed case leaves a fresh state file behind, which would put the next case into
    // cooldown.
    fs::remove(paths.state_path);
    if (c.state) write_state(*c.state);
    const auto attempt = maybe_run_cleanup("workspace_apply_sync", true);
    // A state that cannot be read is an error and not a missing state: the attempt does not run
    // the sweeps and then overwrite the file, so its bytes stay as they were.
    if (c.status == "failed") {
      EXPECT_FALSE(attempt) << c.name;
      EXPECT_EQ(test::read_text(paths.state_path), *c.state) << "never rewritten: " << c.name;
      continue;
    }
    ASSERT_TRUE(attempt) << c.name << ": " << attempt.error();
    const Json event = last_event();
    if (c.status == "completed") {
      EXPECT_EQ(event["status"], "completed") << c.name;
      EXPECT_EQ(event["scope"], "runtime_extended");
      // The state is written whole with the fixed clock's time, so the "note" member of the "extra
      // members" case is gone afterwards.
      EXPECT_EQ(test::read_text(paths.state_path), state_for(0s)) << c.name;
    } else {
      EXPECT_EQ(event["status"], "skipped") << c.name;
      EXPECT_EQ(event["skip_reason"], "cooldown");
      // "skipped:" is 8 characters long, so the rest of the status is the expected number of
      // seconds.
      EXPECT_EQ(std::to_string(event["cooldown_remaining_secs"].get<std::uint64_t>()), c.status.substr(8)) << c.name;
      EXPECT_EQ(test::read_text(paths.state_path), *c.state) << "a skip writes nothing";
    }
  }

  // A light attempt holds off the extended scope too; a running operation skips it.
  fs::remove(paths.state_path);
  // Both scopes share one state file. The light run records its completion there, and the extended
  // request right after it meets the cooldown.
  ASSERT_TRUE(maybe_run_cleanup("startup", false));
  EXPECT_EQ(last_event()["scope"], "startup_light");
  ASSERT_TRUE(maybe_run_cleanup("skill_apply_sync", true));
  EXPECT_EQ(last_event()["skip_reason"], "cooldown");
  fs::remove(paths.state_path);
  {
    // The object counts as a running operation for as long as it lives, so the attempt has to be
    // made inside this block.
    RuntimeActivity running;
    ASSERT_TRUE(maybe_run_cleanup("skill_apply_sync", true));
  }
  EXPECT_EQ(last_event()["skip_reason"], "runtime_activity_in_progress");
  // A skipped attempt records no completion, so the next one is not held back by a cooldown that
  // no sweep earned.
  EXPECT_FALSE(fs::exists(paths.state_path));
}

TEST_F(JanitorTest, TheStateFileIsOneMemberInTwoSpaceJsonWithoutAFinalLineFeed) {
  // The expected text is compared byte for byte, so a change of indent or an added line feed shows
  // up here.
  EXPECT_EQ(janitor_state_text({.last_completed_unix_secs = 1800000000}),
            "{\n  \"last_completed_unix_secs\": 1800000000\n}");
}

TEST_F(JanitorTest, TheQuarantineLosesEntriesAWeekOldAndOlder) {
  const fs::path q = paths.quarantine_dir;
  sparse_file(q / "week" / "f", 10);
  sparse_file(q / "young" / "f", 20);
  sparse_file(q / "old-file", 30);
  sparse_file(q / "future" / "f", 40);
  // Ages are set after the files exist, because adding a file to a folder renews the folder's
  // modification time. 604800 s is seven days: "week" sits on the edge and goes, "young" is one
  // second short and stays.
  set_age(q / "week", 604800s);
  set_age(q / "young", 604799s);
  set_age(q / "old-file", 900000s);
  // An entry dated after the sweep's time has a negative age and must be kept; unsigned arithmetic
  // would turn it into a huge one.
  set_age(q / "future", -60s);
  const auto swept = sweep_quarantine(q, base_time);
  ASSERT_TRUE(swept) << swept.error();
  // The removed entries are "week" with 10 bytes and "old-file" with 30, so loose files are swept
  // like folders and the sum is 40.
  EXPECT_EQ(swept->removed, 2u);
  EXPECT_EQ(swept->reclaimed_bytes, 40u);
  EXPECT_FALSE(fs::exists(q / "week") || fs::exists(q / "old-file"));
  EXPECT_TRUE(fs::exists(q / "young") && fs::exists(q / "future"));
}

TEST_F(JanitorTest, TheUvCacheIsTrimmedFromArchiveThenOldestDownToOneAndAHalfGiB) {
  const fs::path cache = paths.uv_cache_dir;
  // Exactly 2 GiB: untouched.
  sparse_file(cache / "wheels-v1" / "a", 2 * GiB);
  // The limit itself is allowed; trimming starts only above 2048 MiB.
  EXPECT_EQ(trim_uv_cache_to_limit(cache)->removed, 0u);

  fs::remove_all(cache);
  sparse_file(cache / "archive-v0" / "x", 200 * MiB);  // newest, yet first
  sparse_file(cache / "old" / "x", 300 * MiB);
  sparse_file(cache / "middle" / "x", 1 * GiB);
  sparse_file(cache / "new" / "x", 600 * MiB);
  for (const char* name : {"CACHEDIR.TAG", ".gitignore", ".lock"}) sparse_file(cache / name, 100 * MiB);
  // By age alone archive-v0 would be the last to go, and trimming would stop before reaching it.
  // Its removal therefore shows that it is taken first whatever its age.
  set_age(cache / "archive-v0", 10s);
  set_age(cache / "old", 3000s);
  set_age(cache / "middle", 2000s);
  set_age(cache / "new", 1000s);
  // The goal is 1536 MiB. From 2424 MiB, archive-v0 leaves 2224 and "old" leaves 1924, still above
  // the goal, so "middle" goes too. Entries are removed whole, which is why the cache ends at 900
  // MiB, well below the goal.
  const auto trimmed = trim_uv_cache_to_limit(cache);
  ASSERT_TRUE(trimmed) << trimmed.error();
  // 2.4 GiB in all: archive-v0 (to 2.2), old (to 1.9), middle (to 0.9) go; new stays.
  EXPECT_EQ(trimmed->removed, 3u);
  EXPECT_EQ(trimmed->reclaimed_bytes, 200 * MiB + 300 * MiB + 1 * GiB);
  EXPECT_TRUE(fs::exists(cache / "new"));
  for (const char* name : {"CACHEDIR.TAG", ".gitignore", ".lock"}) EXPECT_TRUE(fs::exists(cache / name)) << name;
}

TEST_F(JanitorTest, TheSystemRuntimeLosesDayOldCandidatesAndPreviousOnlyAboveOneGiB) {
  const fs::path root = paths.system_python_root;
  // Only a name that starts with "candidate-requirements-" and ends in .txt or .in is a
  // requirements file, even with nothing between the two parts. "candidate.txt" and
  // "candidate-old" only resemble one and must stay at any age.
  for (const char* name : {"candidate-requirements-1.txt", "candidate-requirements-2.in", "candidate.txt",
                           "candidate-old", "candidate-requirements-.txt"})
    sparse_file(root / name, 5);
  sparse_file(root / "candidate" / "bin" / "python", 7);
  sparse_file(root / "candidate-requirements-new.txt", 5);
  for (const char* name : {"candidate-requirements-1.txt", "candidate-requirements-2.in", "candidate.txt",
                           "candidate-old", "candidate", "candidate-requirements-.txt"})
    set_age(root / name, 86400s);
  // One second short of a day, so the name matches but the file is kept.
  set_age(root / "candidate-requirements-new.txt", 86399s);
  sparse_file(root / "active" / "lib", 512 * MiB);
  // Three kept files of 5 bytes make up the 15 subtracted here: 512 MiB + 512 MiB - 15 + 15 is
  // exactly 1 GiB, and "previous" is still allowed. The size has to be measured after the
  // candidates go, since their 22 bytes would push the root over.
  sparse_file(root / "previous" / "lib", 512 * MiB - 15);  // the root at exactly 1 GiB after the sweep
  const auto swept = sweep_system_runtime(root, base_time);
  ASSERT_TRUE(swept) << swept.error();
  EXPECT_EQ(swept->removed, 4u) << "three requirement files and the candidate folder";
  EXPECT_EQ(swept->reclaimed_bytes, 5u + 5 + 5 + 7);
  for (const char* kept : {"candidate.txt", "candidate-old", "candidate-requirements-new.txt", "previous"})
    EXPECT_TRUE(fs::exists(root / kept)) << kept;
  EXPECT_EQ(*path_disk_usage(root), 1 * GiB);

  // One byte more puts the root above 1 GiB, and now "previous" is the single entry removed. The
  // time is unchanged, so the candidate file that is a second too young still does not count.
  sparse_file(root / "active" / "more", 1);
  const auto again = sweep_system_runtime(root, base_time);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->removed, 1u);
  EXPECT_FALSE(fs::exists(root / "previous"));
}

// Both entries are past their limits, 700000 s against a week and 90000 s against a day. The light
// scope sweeps both places, and the total is 11 + 13 = 24.
TEST_F(JanitorTest, AnAttemptReportsItsCountersAndTheirSum) {
  sparse_file(paths.quarantine_dir / "gone", 11);
  set_age(paths.quarantine_dir / "gone", 700000s);
  sparse_file(paths.system_python_root / "candidate-requirements-a.txt", 13);
  set_age(paths.system_python_root / "candidate-requirements-a.txt", 90000s);
  ASSERT_TRUE(maybe_run_cleanup("startup", false));
  const Json event = last_event();
  EXPECT_EQ(event["quarantine_removed_entries"], 1);
  EXPECT_EQ(event["quarantine_reclaimed_bytes"], 11);
  EXPECT_EQ(event["system_runtime_reclaimed_bytes"], 13);
  EXPECT_EQ(event["shared_env_removed_entries"], 0);
  EXPECT_EQ(event["reclaimed_bytes"], 24);
}

TEST(JanitorFiles, LinksAreUnlinkedAndCountNothing) {
  test::TempHome home;
  const fs::path root = home.path() / "tree";
  sparse_file(root / "folder" / "a", 100);
  sparse_file(root / "folder" / "sub" / "b", 50);
  fs::create_directory_symlink(root / "folder", root / "link-to-folder");
  fs::create_symlink(root / "folder" / "a", root / "link-to-file");
  fs::create_symlink(root / "missing", root / "dangling");
  struct Case {
    std::string name;
    std::uint64_t usage;
  };
  // A link given as the starting path counts 0 as well, whatever it points to. A missing path is a
  // usage of 0 and not an error, as the result is read without a check.
  for (const auto& c : std::vector<Case>{{"folder", 150}, {"link-to-folder", 0}, {"link-to-file", 0}, {"missing", 0}})
    EXPECT_EQ(*path_disk_usage(root / c.name), c.usage) << c.name;
  EXPECT_EQ(*path_disk_usage(root), 150u) << "links inside a walked folder count nothing";

  ASSERT_TRUE(remove_path(root / "link-to-folder"));
  // symlink_status looks at the link itself, whereas a plain exists would follow it to the folder.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link-to-folder")));
  EXPECT_TRUE(fs::exists(root / "folder" / "a")) << "only the link went";
  // Nothing to remove counts as success, so a caller need not check for the path first.
  EXPECT_TRUE(remove_path(root / "missing"));
  EXPECT_TRUE(remove_path(root / "dangling"));
  // is_symlink does not follow the link. Since exists is false for a dangling link, it could not
  // tell a link left in place from a removed one.
  EXPECT_TRUE(fs::is_symlink(root / "dangling")) << "a dangling link is left in place";
  ASSERT_TRUE(remove_path(root / "folder"));
  EXPECT_FALSE(fs::exists(root / "folder"));
}

TEST(JanitorFiles, TheStateIsReplacedWholeAndNoTemporaryFileStays) {
  test::TempHome home;
  const fs::path target = home.path() / "state" / "janitor-state.json";
  // The "state" folder does not exist yet, so the first write has to create it; the second
  // replaces a file already there.
  ASSERT_TRUE(atomic_write_text(target, "one"));
  ASSERT_TRUE(atomic_write_text(target, "two"));
  EXPECT_EQ(test::read_text(target), "two");
  // The byte 0xff is not valid UTF-8, so the write must handle the path as raw bytes and not
  // convert it to text.
  const fs::path odd = home.path() / "state" / std::string("bad\xff");
  ASSERT_TRUE(atomic_write_text(odd, "x"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(target.parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names.size(), 2u) << "no temporary file left";
  // A folder in the way: the rename and the fallback removal fail, the temporary goes.
  const fs::path blocked = home.path() / "state" / "blocked";
  // The file inside matters: an empty folder could be removed to make room, but one with content
  // makes that removal fail as well.
  sparse_file(blocked / "inside", 1);
  const auto failed = atomic_write_text(blocked, "x");
  ASSERT_FALSE(failed);
  // Only the start is compared, since the rest is the system's own message.
  EXPECT_TRUE(failed.error().starts_with("failed to replace janitor state '" + blocked.string() + "': ")) << failed.error();
  names.clear();
  for (const auto& entry : fs::directory_iterator(target.parent_path())) names.push_back(entry.path().filename());
  // The third name is the blocked folder itself, so the failed write left no temporary file beside
  // it.
  EXPECT_EQ(names.size(), 3u);
}

TEST(JanitorGate, AnOperationStartedWhileTheSweepsRunWaitsForThem) {
  // This thread holds the gate exclusively in place of a sweep.
  std::unique_lock sweeping(RUNTIME_JANITOR_GATE());
  std::atomic<bool> started{false};
  std::thread operation([&] {
    RuntimeActivity activity;
    started = true;
  });
  // The pause gives the thread time to reach the gate. If the thread starts late the checks below
  // still pass, so a slow machine cannot make them fail.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(started.load()) << "held at the gate";
  // An operation is counted only once it is past the gate, so a waiting one does not look like a
  // running one.
  EXPECT_EQ(ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 0u);
  // The gate must open before the join, or the two threads would wait for each other for good.
  sweeping.unlock();
  operation.join();
  EXPECT_TRUE(started.load());
  // Operations never wait for each other.
  RuntimeActivity first;
  // Both objects live on one thread, so a gate held exclusively for an operation's lifetime would
  // block here. The thread's operation has ended, which makes 2 the exact count.
  RuntimeActivity second;
  EXPECT_EQ(ACTIVE_RUNTIME_ACTIVITY_COUNT.load(), 2u);
}

}  // namespace
}  // namespace ostrel::runtime
