/*
 * Exercises the cleaners, lookups and JSON readers for session records one helper at a time,
 * mostly on values built in memory. The cleaners trim text, drop entries they cannot use, settle
 * duplicates and return a new value, and two of them are run on their own output to show that a
 * second pass changes nothing. A temporary home and a replaceable clock stand in where a result
 * depends on real paths or the current time.
 */
#include "runtime/session_records.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "infra/clock.hpp"
#include "runtime/session_record_json.hpp"
#include "runtime/session_state.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace ostrel::runtime;
using ostrel::infra::OrderedJson;

namespace {

// A slug is lower-case ASCII with each run of other characters folded into one underscore and none
// left at the ends. Text without ASCII letters or digits gives an empty slug, so callers need a
// fallback.
TEST(FolderMounts, SlugsIdsAndLabels) {
  EXPECT_EQ(sanitize_folder_mount_slug("My Docs (2024)"), "my_docs_2024");
  EXPECT_EQ(sanitize_folder_mount_slug("Project X!"), "project_x");
  EXPECT_EQ(sanitize_folder_mount_slug("__a__b__"), "a_b");
  EXPECT_EQ(sanitize_folder_mount_slug("文件夹"), "");
  EXPECT_EQ(sanitize_folder_mount_slug("caf\xC3\xA9 bar"), "caf_bar");

  // Each call also adds the id it returns to the set, which is why the same label gives docs_2 and
  // then docs_3. An empty slug falls back to "folder".
  std::set<std::string> used = {"docs"};
  EXPECT_EQ(build_unique_folder_mount_id(used, "Docs"), "docs_2");
  EXPECT_EQ(build_unique_folder_mount_id(used, "Docs"), "docs_3");
  EXPECT_EQ(build_unique_folder_mount_id(used, "!!"), "folder");
  EXPECT_TRUE(used.contains("folder"));

  EXPECT_EQ(folder_mount_label_from_path("/home/u/My Docs"), "My Docs");
  EXPECT_EQ(folder_mount_label_from_path("/home/u/proj/"), "proj");
  EXPECT_EQ(folder_mount_label_from_path("/"), "/");
  // When the last part is no usable name, as with "..", blanks or the root, the whole path becomes
  // the label.
  EXPECT_EQ(folder_mount_label_from_path("/home/u/.."), "/home/u/..");
  EXPECT_EQ(folder_mount_label_from_path("/home/u/  "), "/home/u/  ");
  // A lone 0xE9 byte is not valid UTF-8, so the label carries U+FFFD (EF BF BD) in its place.
  EXPECT_EQ(folder_mount_label_from_path(std::string("/x/caf\xE9")), "/x/caf\xEF\xBF\xBD");
}

TEST(FolderMounts, Cleaning) {
  ostrel::test::TempHome home;
  // A mount whose selected_at is 0 is stamped with the current time, so the clock is fixed to make
  // that stamp 4242.
  ostrel::infra::set_clock_for_tests([] { return ostrel::infra::SystemTime(std::chrono::milliseconds(4242)); });
  fs::path docs = home.path() / "Docs";
  std::vector<SessionFolderMount> mounts = {
      {"docs", "", "~/Docs", true, 0},
      {"other", "Again", docs.string(), true, 5},  // same folder by its full path
      {"docs", "Docs", (home.path() / "docs2").string(), false, 6},
      {"Project X!", " Label ", "/srv/p", true, 7},
      {"\xE6\x96\x87", "", "/srv/\xE6\x96\x87", true, 8},
      {"\xE6\x96\x87", "!!", "/srv/q", true, 9},
      {"rel", "Rel", "relative/path", true, 1},
      {"blank", "Blank", "   ", true, 1},
      {"nul", "Nul", std::string("/srv/a\0b", 8), true, 1},
  };
  // Of nine mounts, five stay: the second repeats the first folder once "~" is expanded, and the
  // relative, blank and NUL-bearing paths are dropped.
  auto cleaned = sanitize_session_folder_mounts(mounts);
  // The real clock comes back before any ASSERT can leave the test early and pass the fixed one on
  // to later tests.
  ostrel::infra::set_clock_for_tests({});
  ASSERT_EQ(cleaned.size(), 5u);
  EXPECT_EQ(cleaned[0], (SessionFolderMount{"docs", "Docs", docs.string(), true, 4242}));
  EXPECT_EQ(cleaned[1].mount_id, "docs_2");
  EXPECT_FALSE(cleaned[1].writable);
  EXPECT_EQ(cleaned[2].mount_id, "project_x");
  EXPECT_EQ(cleaned[2].label, "Label");
  EXPECT_EQ(cleaned[3].mount_id, "folder");  // no ASCII in the id nor the label
  EXPECT_EQ(cleaned[3].label, "\xE6\x96\x87");
  EXPECT_EQ(cleaned[4].mount_id, "folder_2");
  // The stamp 4242 is no longer 0, so the second pass keeps it even though the clock is real
  // again.
  EXPECT_EQ(sanitize_session_folder_mounts(cleaned), cleaned);
}

TEST(SkillState, ActiveSkillAndOrder) {
  SessionSkillState skills;
  skills.loaded_skills = {"b", "B", "a"};
  // Byte order puts upper case before lower case.
  EXPECT_EQ(skills.to_vec(), (std::vector<std::string>{"B", "a", "b"}));
  // Activation needs an exact match with a loaded name, without trimming or case folding. A
  // refused call leaves the earlier choice alone, as the attempt with "c" shows.
  EXPECT_FALSE(skills.set_active(" a "));
  EXPECT_FALSE(skills.set_active("A"));
  EXPECT_EQ(skills.active_skill, std::nullopt);
  EXPECT_TRUE(skills.set_active("a"));
  EXPECT_EQ(skills.active_skill, "a");
  EXPECT_FALSE(skills.set_active("c"));
  EXPECT_EQ(skills.active_skill, "a");
  skills.clear_active();
  EXPECT_EQ(skills.active_skill, std::nullopt);
  EXPECT_TRUE(skills.is_loaded("B"));
  EXPECT_FALSE(skills.is_loaded(" b"));
}

TEST(SkillResourceStates, CleaningKeepsNewestPerKeyInOrder) {
  using S = SkillResourceStateStatus;
  // Keys are compared after trimming, so three entries share s/r. Time 9 beats 5, and the later of
  // the two entries at 9 wins. A missing or blank hash drops an entry however new it is, even at
  // time 50.
  std::vector<SkillResourceState> states = {
      {"s", "r", S::read, "h1", 5},    {" s ", " r ", S::materialized, "h2", 9},
      {"s", "r", S::read, " h3 ", 9},  {"s", "none", S::read, std::nullopt, 50},
      {"s", "blank", S::read, "  ", 50}, {"b", "x", S::read, "h", 1},
      {"a", "y", S::read, "h", 1},     {"a", "x", S::read, "h", 1},
  };
  auto cleaned = sanitize_skill_resource_states(states);
  ASSERT_EQ(cleaned.size(), 4u);
  EXPECT_EQ(cleaned[0].skill_name + "/" + cleaned[0].resource_id, "a/x");
  EXPECT_EQ(cleaned[1].skill_name + "/" + cleaned[1].resource_id, "a/y");
  EXPECT_EQ(cleaned[2].skill_name + "/" + cleaned[2].resource_id, "b/x");
  EXPECT_EQ(cleaned[3], (SkillResourceState{"s", "r", S::read, "h3", 9}));
  EXPECT_EQ(sanitize_skill_resource_states(cleaned), cleaned);
  EXPECT_EQ(skill_resource_state_key(" s ", " r "), "s::r");
}

TEST(PathHandleRecords, ReadingAndCleaning) {
  // An enum may be written as a plain string or as an object with one key and a null value; any
  // other payload, such as 1, is refused. Left-out flags read as false.
  auto entry = read_path_handle_entry(OrderedJson::parse(R"({"resolved_path": "/x", "kind": {"upload": null}})"));
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(*entry, (PathHandleEntry{"/x", PathHandleKind::upload, false, false, false}));
  EXPECT_EQ(read_path_handle_entry(OrderedJson::parse(R"({"resolved_path": "/x"})")).error(),
            "missing field `kind`");
  EXPECT_TRUE(read_path_handle_kind("Upload").error().starts_with("unknown variant `Upload`"));
  EXPECT_FALSE(read_path_handle_kind(OrderedJson::parse(R"({"upload": 1})")));
  EXPECT_EQ(*read_fs_path_intent("write"), FsPathIntent::write);
  EXPECT_FALSE(read_fs_path_intent("readwrite"));
  auto metadata = read_path_handle_metadata(OrderedJson::object());
  ASSERT_TRUE(metadata);
  EXPECT_TRUE(metadata->empty());

  ostrel::test::TempHome home;
  fs::path file = home.path() / "f";
  // The file has to exist, because cleaning drops handles whose path is gone.
  std::ofstream(file) << "x";
  PersistedPathHandleRecord record{" @tool:a:b ", {file, PathHandleKind::tool_output, true, false, false},
                                   PathHandleMetadata{}};
  auto kept = sanitize_persistable_path_handle_record(record);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->handle, "@tool:a:b");
  EXPECT_EQ(kept->metadata, std::nullopt);
  // Only the kind changes here, so the refusal comes from the kind alone: mounted folders are not
  // kept as path handles.
  record.entry.kind = PathHandleKind::mounted_folder;
  EXPECT_FALSE(sanitize_persistable_path_handle_record(record));
}

TEST(Records, CapabilityTraceAndCheckpointJson) {
  InternalCapabilityTrace trace{"python", "run", "req-1", std::nullopt, CapabilityTraceStatus::skipped, "why"};
  // An unset step is written as null, whereas an unset content hash in a resource state is left
  // out altogether.
  EXPECT_EQ(ostrel::infra::json_dump(internal_capability_trace_to_json(trace)),
            R"({"name":"python","action":"run","request_id":"req-1","step":null,"status":"skipped","detail":"why"})");
  EXPECT_EQ(ostrel::infra::json_dump(context_checkpoint_to_json(std::nullopt)), "{}");
  EXPECT_EQ(ostrel::infra::json_dump(context_checkpoint_to_json("e")), R"({"current_epoch_id":"e"})");
  SkillResourceState no_hash{"s", "r", SkillResourceStateStatus::materialized, std::nullopt, 3};
  EXPECT_EQ(ostrel::infra::json_dump(skill_resource_state_to_json(no_hash)),
            R"({"skill_name":"s","resource_id":"r","status":"materialized","updated_at":3})");
}

}  // namespace
