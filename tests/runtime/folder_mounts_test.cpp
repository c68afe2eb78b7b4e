/*
 * Checks the folders a user mounts into a session: how picked paths become mounts, how mounts are
 * shown with their availability, and how changes are saved. A change goes through the session
 * store, which updates the mounts and the path handles derived from them and writes the session's
 * runtime file. The last tests let a copied session state be written back around such changes: the
 * copy may bring its other fields, but the mounts stay as the store has them.
 */
#include "runtime/folder_mounts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "infra/files/atomic_file.hpp"
#include "infra/clock.hpp"
#include "infra/text/json.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_access.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime;

// HOME is pointed at the canonical path so that "~" expands to the same text the tests build from
// it. The clock stands at 5000 ms, which is the selected_at expected of new mounts.
class SessionFolderMounts : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  fs::path h = fs::canonical(home.path());
  SessionStore store;

  void SetUp() override {
    home.set_env("HOME", h.string());
    ostrel::infra::set_clock_for_tests([] { return ostrel::infra::SystemTime(std::chrono::milliseconds(5000)); });
  }
  void TearDown() override { ostrel::infra::set_clock_for_tests({}); }

  fs::path folder(const std::string& name) {
    fs::create_directories(h / name);
    return h / name;
  }

  // Mounts the folders through the in-place change, as the picker does.
  std::vector<SessionFolderMountView> mount(const std::string& session, const std::vector<fs::path>& folders) {
    // The callback receives the mounts as the store holds them at that moment, so adding to them
    // cannot lose a mount made since an earlier read. The current paths go first, which keeps
    // their order.
    auto views = apply_session_folder_mounts_change(store, session, [&](const auto& current) {
      std::vector<std::string> paths;
      for (const auto& m : current) paths.push_back(m.root_path);
      for (const auto& f : folders) paths.push_back(f.string());
      return build_session_folder_mounts_from_paths(current, paths);
    });
    EXPECT_TRUE(views.has_value()) << views.error();
    return views.value_or(std::vector<SessionFolderMountView>{});
  }

  std::vector<std::string> ids(const std::vector<SessionFolderMount>& mounts) {
    std::vector<std::string> out;
    for (const auto& m : mounts) out.push_back(m.mount_id);
    return out;
  }
};

TEST_F(SessionFolderMounts, MergeKeepsExistingMountsAndAddsNewOnes) {
  std::vector<SessionFolderMount> current = {{"docs", "My Docs", (h / "docs").string(), false, 10}};
  // Eight paths give four mounts. The blank and the relative one are dropped, the second "docs" is
  // a duplicate, and "~/Документы" expands to the same path as the absolute one after it. None of
  // these folders exists on disk, so merging does not depend on that.
  auto merged = build_session_folder_mounts_from_paths(
      current, {(h / "docs").string(), "  ", "relative/dir", "~/Документы", (h / "Документы").string(),
                (h / "データ").string(), (h / "docs").string(), (h / "Docs 2").string()});
  ASSERT_EQ(merged.size(), 4u);
  // The existing mount comes through whole, with its own label, its read-only setting and its old
  // time, although its path was picked again.
  EXPECT_EQ(merged[0], current[0]);
  // A name without Latin letters or digits gives no id of its own and falls back to "folder", then
  // "folder_2" when that is taken. The label keeps the name as written.
  EXPECT_EQ(merged[1], (SessionFolderMount{"folder", "Документы", (h / "Документы").string(), true, 5000}));
  EXPECT_EQ(merged[2], (SessionFolderMount{"folder_2", "データ", (h / "データ").string(), true, 5000}));
  EXPECT_EQ(merged[3].mount_id, "docs_2");
  EXPECT_EQ(merged[3].label, "Docs 2");

  // Picking a folder that is already mounted changes nothing.
  std::vector<std::string> again;
  for (const auto& m : merged) again.push_back(m.root_path);
  again.push_back((h / "データ").string());
  EXPECT_EQ(build_session_folder_mounts_from_paths(merged, again), merged);
}

TEST_F(SessionFolderMounts, ViewsSayWhyAFolderIsMissing) {
  fs::path there = folder("there");
  SessionFolderMount present{" a ", "A", there.string(), true, 7};
  SessionFolderMount deleted{"b", "B", (h / "gone").string(), false, 8};
  SessionFolderMount relative{"c", "C", "rel/dir", true, 9};
  SessionFolderMount blank{"d", "D", "  ", true, 9};

  auto view = build_session_folder_mount_view(present);
  // The id keeps its spaces in the view, but the handle is made from the trimmed id.
  EXPECT_EQ(view, (SessionFolderMountView{" a ", "@folder:a", "A", there.string(), true, 7, true, std::nullopt}));
  EXPECT_EQ(ostrel::infra::json_dump(folder_mount_view_to_json(build_session_folder_mount_view(deleted))),
            R"({"mount_id":"b","handle":"@folder:b","label":"B","root_path":")" + (h / "gone").string() +
                R"(","writable":false,"selected_at":8,"available":false,"missing_reason":"Folder is not available: )" +
                (h / "gone").string() + R"("})");
  // Paths that can never name a local folder get a reason of their own, unlike the deleted folder
  // above, whose path is well formed.
  for (const auto& bad : {relative, blank}) {
    auto v = build_session_folder_mount_view(bad);
    EXPECT_FALSE(v.available);
    EXPECT_EQ(v.missing_reason, "Folder path is not an absolute local directory.");
  }
}

TEST_F(SessionFolderMounts, AvailableHandlesSkipMissingFolders) {
  std::vector<SessionFolderMount> mounts = {{"one", "One", folder("one").string(), true, 1},
                                            {"two", "Two", (h / "two").string(), true, 2},
                                            {"three", "  ", folder("three").string(), true, 3}};
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // "two" was never created and is left out. "three" has a blank label, so its path stands in for
  // it.
  EXPECT_EQ(available_folder_mount_handles(mounts),
            (Pairs{{"@folder:one", "One"}, {"@folder:three", (h / "three").string()}}));
  EXPECT_TRUE(available_folder_mount_handles({}).empty());
}

TEST_F(SessionFolderMounts, SetKeepsListedMountsInListedOrderAndSaves) {
  auto views = mount("s1", {folder("a"), folder("b"), folder("c")});
  ASSERT_EQ(views.size(), 3u);
  fs::remove_all(h / "b");

  // The list both selects and orders. " c " matches after trimming; "nope", the empty id and the
  // second "c" are skipped without an error, which leaves c, b, a.
  auto kept = set_session_folder_mounts_impl(store, "s1", {" c ", "nope", "b", "c", "", "a"});
  ASSERT_TRUE(kept.has_value()) << kept.error();
  std::vector<std::string> handles;
  for (const auto& v : *kept) handles.push_back(v.handle);
  EXPECT_EQ(handles, (std::vector<std::string>{"@folder:c", "@folder:b", "@folder:a"}));
  // A mount whose folder is gone stays in the list and is shown as unavailable; what it loses is
  // its path handle, as checked below.
  EXPECT_FALSE((*kept)[1].available);

  SessionState state = get_session_state(store, "s1").value();
  EXPECT_EQ(ids(state.folder_mounts), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_TRUE(state.path_handles.contains("@folder:a"));
  EXPECT_FALSE(state.path_handles.contains("@folder:b"));  // its folder is gone
  EXPECT_EQ(state.path_handles.at("@folder:c").kind, PathHandleKind::mounted_folder);

  // The runtime file holds the new list: a fresh process restores it.
  auto restored = read_session_runtime_state(state.session_dir / "session.runtime.json");
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(ids(restored->folder_mounts), (std::vector<std::string>{"c", "b", "a"}));

  auto none = set_session_folder_mounts_impl(store, "s1", {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(get_session_state(store, "s1").value().folder_mounts.empty());
  EXPECT_TRUE(get_session_folder_mounts_impl(store, "s1").value().empty());
}

TEST_F(SessionFolderMounts, FailedSaveLeavesTheStoredStateAsItWas) {
  mount("s1", {folder("a")});
  SessionState before = get_session_state(store, "s1").value();
  // No folder to write in now (a folder at the record itself would be
  // replaced by the record).
  fs::remove_all(before.session_dir);
  // A plain file now stands where the session folder was, so no file can be created beneath it and
  // the save must fail.
  std::ofstream(before.session_dir) << "not a folder";

  auto result = set_session_folder_mounts_impl(store, "s1", {});
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
  // The whole state is compared: the mount list must not be emptied in memory when it could not be
  // written to disk.
  EXPECT_EQ(get_session_state(store, "s1").value(), before);
}

TEST_F(SessionFolderMounts, AWriteBackOfAnOlderCopyKeepsMountsAddedMeanwhile) {
  // Taken before the mount, so this copy has an empty mount list. Written back as a whole, it
  // would erase the mount.
  SessionState turn_copy = get_session_state(store, "s1").value();
  mount("s1", {folder("added")});

  turn_copy.title = "set by the turn";
  update_session_state(store, "s1", turn_copy);

  SessionState stored = get_session_state(store, "s1").value();
  EXPECT_EQ(stored.title, "set by the turn");
  ASSERT_EQ(ids(stored.folder_mounts), (std::vector<std::string>{"added"}));
  // The handles have to follow the stored mounts too; otherwise the folder would be listed but its
  // handle could not be resolved.
  EXPECT_TRUE(stored.path_handles.contains("@folder:added"));

  // A removal is not undone by an older copy either.
  SessionState older = get_session_state(store, "s1").value();
  // The reverse case: the older copy still holds the mount and its handle. Joining the two lists
  // would pass the check above but bring the removed mount back here.
  ASSERT_TRUE(set_session_folder_mounts_impl(store, "s1", {}));
  update_session_state(store, "s1", older);
  stored = get_session_state(store, "s1").value();
  EXPECT_TRUE(stored.folder_mounts.empty());
  EXPECT_FALSE(stored.path_handles.contains("@folder:added"));
}

TEST_F(SessionFolderMounts, ConcurrentWriteBacksNeverDropAMount) {
  get_session_state(store, "s1").value();
  std::atomic<bool> done = false;
  std::thread turn([&] {
    std::uint64_t step = 0;
    // Reads, changes and writes back without holding anything in between, so a mount can land
    // between the read and the write, which is the case under test.
    while (!done) {
      SessionState copy = get_session_state(store, "s1").value();
      copy.turn_source_refs.push_back(std::to_string(++step));
      update_session_state(store, "s1", std::move(copy));
    }
  });
  std::vector<fs::path> folders;
  for (int i = 0; i < 20; ++i) {
    folders.push_back(folder("f" + std::to_string(i)));
    mount("s1", {folders.back()});
  }
  // Must come before the join, or the loop would never end.
  done = true;
  turn.join();

  SessionState stored = get_session_state(store, "s1").value();
  // One lost mount would leave fewer than 20. The next check shows that the thread's own writes
  // arrived as well, and the last that disk and memory agree.
  EXPECT_EQ(stored.folder_mounts.size(), folders.size());
  EXPECT_FALSE(stored.turn_source_refs.empty());
  auto on_disk = read_session_runtime_state(stored.session_dir / "session.runtime.json");
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(on_disk->folder_mounts, stored.folder_mounts);
}

}  // namespace
