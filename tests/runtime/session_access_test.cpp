/*
 * Exercises the session store on a temporary home folder: fetching, changing and forgetting live
 * sessions, merging copies written back, and saving to and restoring from the runtime file and its
 * journal. Most tests fetch a private copy of a state, change it, hand it back, and then look at
 * both the live state and the disk. Updating a state touches memory only; the disk is reached
 * through a separate persist call, or by the background updates for mission progress and evicted
 * summaries. The journal tests build on the same fixture and check that file plus journal read
 * back as the state that was saved.
 */
#include "runtime/session_access.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/text/json.hpp"
#include "runtime/path_handles.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace fs = std::filesystem;
using namespace ostrel::runtime;

namespace {

using ostrel::test::read_text;
using ostrel::test::write_text;

// The revision goes into both the mission and its progress, so the progress counts as belonging to
// that mission. The sequence number is also written into the note, so missions that differ only in
// sequence differ in content too, and a test can tell whose progress survived a merge.
SessionMission mission_at(std::uint32_t revision, std::uint64_t seq, std::uint32_t progress_revision = 1,
                          std::uint64_t updated_at = 100) {
  SessionMission mission;
  mission.objective_raw = fmt::format("objective r{}", revision);
  mission.revision = revision;
  mission.progress.mission_revision = revision;
  mission.progress.fields = ostrel::infra::OrderedJson({{"note", fmt::format("seq {}", seq)}});
  mission.progress_revision = progress_revision;
  mission.progress_update_seq = seq;
  mission.updated_at_ms = updated_at;
  return mission;
}

// Each test gets its own home and its own empty store. The members are destroyed in reverse order,
// so the store goes before the folder it was used with.
class SessionAccess : public ::testing::Test {
 protected:
  fs::path sessions() const { return home.user_data_root() / "sessions"; }
  // Returns a copy of the live state. When the session is not live it records a failure without
  // stopping the test and hands back a default state, so a caller may dereference a member such as
  // the mission only after it has reason to expect one.
  SessionState stored(const std::string& id) {
    auto state = find_session_state(store, id);
    EXPECT_TRUE(state) << id << " is not live";
    return state.value_or(SessionState{});
  }

  ostrel::test::TempHome home;
  SessionStore store;
};

TEST_F(SessionAccess, FirstFetchCreatesTheFolderAndLaterFetchesAgree) {
  SessionState first = get_session_state(store, "abc").value();
  EXPECT_EQ(first.id, "abc");
  EXPECT_EQ(first.folder_name, "abc");
  EXPECT_EQ(first.session_dir, sessions() / "abc");
  EXPECT_TRUE(fs::exists(sessions() / "abc" / "chat.md"));
  EXPECT_EQ(first.mission, std::nullopt);
  EXPECT_EQ(first.context_policy, ContextPolicy{});
  EXPECT_EQ(first.path_handles.at("@session").resolved_path, sessions() / "abc");
  // A fetch makes the folder and the chat file but no runtime file; that one appears with the
  // first save. Later tests rely on this when they take its absence as proof that nothing was
  // persisted.
  EXPECT_FALSE(fs::exists(sessions() / "abc" / "session.runtime.json"));
  EXPECT_EQ(get_session_state(store, "abc").value(), first);

  // Copies are private: changing one leaves the stored state alone.
  first.title = "changed";
  EXPECT_EQ(get_session_state(store, "abc").value().title, std::nullopt);
}

TEST_F(SessionAccess, ASessionWhoseFolderCannotBeMadeFailsWithTheFolderError) {
  // The user-data root is a file, so no sessions folder can be created.
  fs::create_directories(home.user_data_root().parent_path());
  // A plain file in place of the root makes the creation of the folder below it fail for any user,
  // root included, which removing permissions would not do.
  write_text(home.user_data_root(), "not a folder");
  auto state = get_session_state(store, "abc");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Failed to create session folder: Not a directory");
  EXPECT_FALSE(find_session_state(store, "abc")) << "nothing is kept, so a later call tries again";
  // The change callback would succeed, so the error can come only from fetching the session first.
  // Both entry points have to report the same text.
  auto changed = change_session_state(store, "abc", [](SessionState&) -> std::expected<void, std::string> { return {}; });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), state.error());

  // Once the disk lets it, the session gets its own folder.
  fs::remove(home.user_data_root());
  auto later = get_session_state(store, "abc");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->session_dir, sessions() / "abc");
}

TEST_F(SessionAccess, IdsHoldingNulNeverNameAFolder) {
  // The explicit length of 15 is needed: built from the bare literal, the string would end at the
  // NUL and be just "a", a valid id. With it, the id holds the NUL and the climbing path after it.
  std::string id("a\0/../../escape", 15);
  auto state = get_session_state(store, id);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "session_id must not contain a NUL character");
  // A C file call reads a path up to the first NUL, so an id that got that far would have created
  // the folder "a".
  EXPECT_FALSE(fs::exists(sessions() / "a"));
  auto path = get_session_workspace_path_impl(store, id);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "session_id must not contain a NUL character");
}

TEST_F(SessionAccess, UnreadableRuntimeFileIsIgnoredAndKept) {
  fs::path file = sessions() / "abc" / "session.runtime.json";
  // The text begins like a valid file, with a skill list that could be picked out, and then breaks
  // off. The skill must not be taken from it, and the bytes must stay as they were.
  write_text(file, "{\"loaded_skills\": [\"a\"], broken");
  SessionState state = get_session_state(store, "abc").value();
  EXPECT_TRUE(state.skills.loaded_skills.empty());
  EXPECT_EQ(read_text(file), "{\"loaded_skills\": [\"a\"], broken");
}

TEST_F(SessionAccess, RestoresTheDurablePartAndPrunesHandles) {
  fs::path dir = sessions() / "abc";
  fs::path upload = home.path() / "upload.txt";
  write_text(upload, "x");
  fs::path mount = home.path() / "mount";
  fs::create_directories(mount);
  ostrel::infra::OrderedJson handles = ostrel::infra::OrderedJson::array();
  // Seventy uploads with rising registration times, 1000 to 1069, go over the limit of 64 that the
  // check below expects, so the six with times 1000 to 1005 are the ones to drop. The blanks
  // around each handle have to be trimmed on restore, or the lookups by plain name would miss.
  for (int i = 0; i < 70; ++i) {
    handles.push_back({{"handle", fmt::format(" @upload:{:02} ", i)},
                       {"entry", {{"resolved_path", upload.string()}, {"kind", "upload"}, {"readable", true}}},
                       {"metadata", {{"registered_at_ms", 1000 + i}}}});
  }
  // This record has no metadata and is of another kind, so it neither counts against the uploads
  // nor has a stored time to restore.
  handles.push_back({{"handle", "@tool:c:o"},
                     {"entry", {{"resolved_path", upload.string()}, {"kind", "tool_output"}, {"readable", true}}}});
  // Several values are deliberately untidy: a skill listed twice, once with blanks, an active
  // skill with blanks, and a mount id with a capital and a punctuation mark. The restored state
  // must hold the tidied forms, "pdf" once and "docs".
  ostrel::infra::OrderedJson file = {
      {"schema_version", 3},
      {"loaded_skills", {"pdf", " pdf "}},
      {"active_skill", " pdf "},
      {"mission", {{"revision", 2}, {"progress", {{"mission_revision", 2}}}, {"progress_update_seq", 4}}},
      {"skill_resource_states",
       {{{"skill_name", "pdf"}, {"resource_id", "r"}, {"status", "read"}, {"content_sha256", "h"}}}},
      {"persisted_path_handles", handles},
      {"folder_mounts", {{{"mount_id", "Docs!"}, {"label", "Docs"}, {"root_path", mount.string()}}}},
      {"context_checkpoint", {{"current_epoch_id", "e1"}}},
      {"history_summary", {{"evicted_span_summaries", {"old"}}, {"summarized_message_count", 5}}},
  };
  write_text(dir / "session.runtime.json", ostrel::infra::json_dump(file, 2));

  SessionState state = get_session_state(store, "abc").value();
  EXPECT_EQ(state.skills.loaded_skills, (std::set<std::string>{"pdf"}));
  EXPECT_EQ(state.skills.active_skill, "pdf");
  ASSERT_TRUE(state.mission);
  EXPECT_EQ(state.mission->revision, 2u);
  EXPECT_EQ(state.skill_resource_states.count("pdf::r"), 1u);
  EXPECT_EQ(state.context_epoch_id, "e1");
  EXPECT_EQ(state.history_summary.summarized_message_count, 5u);
  ASSERT_EQ(state.folder_mounts.size(), 1u);
  EXPECT_EQ(state.folder_mounts[0].mount_id, "docs");
  // The file gives the mount no selection time, so a nonzero value here was filled in on restore.
  EXPECT_NE(state.folder_mounts[0].selected_at, 0u);
  EXPECT_EQ(state.path_handles.at("@folder:docs").resolved_path, mount);
  // No such handle is in the file. It is derived while restoring from the skill, and points at the
  // folder of that name inside the session folder.
  EXPECT_EQ(state.path_handles.at("@skillws:pdf").resolved_path, dir / "pdf");

  std::size_t uploads = 0;
  // The comparison yields a bool that adds 0 or 1, which counts the uploads among the other
  // handles in the map.
  for (const auto& [token, entry] : state.path_handles) uploads += entry.kind == PathHandleKind::upload;
  EXPECT_EQ(uploads, 64u);
  EXPECT_FALSE(state.path_handles.contains("@upload:05"));  // the six oldest went
  EXPECT_TRUE(state.path_handles.contains("@upload:06"));
  // A restored handle without metadata gets a registration time.
  EXPECT_TRUE(active_durable_handle_registered_at_ms(state, "@tool:c:o").has_value());
}

TEST_F(SessionAccess, UpdateKeepsANewerStoredMission) {
  struct Case {
    const char* name;
    std::optional<SessionMission> stored;
    std::optional<SessionMission> incoming;
    std::optional<SessionMission> expected;
  };
  SessionMission progressed = mission_at(3, 7, 5, 300);
  SessionMission stale_copy = mission_at(3, 2, 1, 400);
  // The expected result mixes both sides: the copy's mission text stays, while progress, its
  // revision 5 and sequence 7 come from the stored mission. The time remains the copy's 400, which
  // is later than the stored 300.
  SessionMission merged = stale_copy;
  merged.progress = progressed.progress;
  merged.progress_revision = 5;
  merged.progress_update_seq = 7;
  merged.updated_at_ms = 400;
  // The mission revision is compared first and the progress sequence only when revisions are
  // equal. So revision 2 with sequence 9 loses to revision 3 with sequence 1, and revision 4 with
  // sequence 0 wins over revision 3 with sequence 9. A copy without a mission never erases a
  // stored one.
  const std::vector<Case> cases = {
      {"incoming without mission keeps the stored one", mission_at(2, 1), std::nullopt, mission_at(2, 1)},
      {"lower revision takes the stored mission whole", mission_at(3, 1), mission_at(2, 9), mission_at(3, 1)},
      {"same revision, older progress takes the stored progress", progressed, stale_copy, merged},
      {"same revision, newer progress stands", mission_at(3, 1), mission_at(3, 2), mission_at(3, 2)},
      {"higher revision stands", mission_at(3, 9), mission_at(4, 0), mission_at(4, 0)},
      {"nothing stored", std::nullopt, mission_at(1, 1), mission_at(1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionState state = get_session_state(store, "abc").value();
    state.mission = c.stored;
    update_session_state(store, "abc", state);  // the stored state has no mission before this
    if (c.stored && state.mission != c.stored) FAIL() << "setup";
    SessionState copy = state;
    copy.mission = c.incoming;
    // The title is changed along with the mission to show that the merge protects the mission
    // alone: the rest of the copy is still stored when its mission is refused.
    copy.title = "from copy";
    update_session_state(store, "abc", copy);
    EXPECT_EQ(stored("abc").mission, c.expected);
    EXPECT_EQ(stored("abc").title, "from copy");
    // Reset for the next case.
    forget_session_state(store, "abc");
  }
}

TEST_F(SessionAccess, MissionProgressIsAppliedOnlyWhenCurrent) {
  MissionProgress for_rev3;
  for_rev3.mission_revision = 3;
  for_rev3.fields = ostrel::infra::OrderedJson({{"done", 1}});

  // The session is not live at this point. The same outcome is expected again below once it is
  // live but has no mission, so callers cannot tell the two apart.
  EXPECT_EQ(update_session_mission_progress_if_current(store, "abc", for_rev3, 1, 1),
            MissionProgressUpdateOutcome(MissionProgressNoCurrentMission{}));
  SessionState state = get_session_state(store, "abc").value();
  EXPECT_EQ(update_session_mission_progress_if_current(store, "abc", for_rev3, 1, 1),
            MissionProgressUpdateOutcome(MissionProgressNoCurrentMission{}));

  state.mission = mission_at(3, 7, 2);
  update_session_state(store, "abc", state);
  MissionProgress for_rev2 = for_rev3;
  for_rev2.mission_revision = 2;
  // The sequence 9 is newer than the stored 7, yet the update is refused because its progress was
  // made for revision 2. The outcome reports what is current, revision 3 and sequence 7.
  EXPECT_EQ(update_session_mission_progress_if_current(store, "abc", for_rev2, 500, 9),
            MissionProgressUpdateOutcome(MissionProgressStaleRevision{3, 7}));
  // Here the revision fits, but sequence 5 is behind 7.
  EXPECT_EQ(update_session_mission_progress_if_current(store, "abc", for_rev3, 500, 5),
            MissionProgressUpdateOutcome(MissionProgressStaleRevision{3, 7}));
  EXPECT_EQ(stored("abc").mission, mission_at(3, 7, 2));
  // Refused updates must leave the disk alone as well as the memory.
  EXPECT_FALSE(fs::exists(sessions() / "abc" / "session.runtime.json"));

  // A sequence equal to the stored one is accepted; only a lower one is stale. The progress
  // revision goes from 2 to 3, the time becomes 500, and the empty second field says that the save
  // went through.
  EXPECT_EQ(update_session_mission_progress_if_current(store, "abc", for_rev3, 500, 7),
            MissionProgressUpdateOutcome(MissionProgressUpdated{3, std::nullopt}));
  SessionMission now = *stored("abc").mission;
  EXPECT_EQ(now.progress, for_rev3);
  EXPECT_EQ(now.progress_update_seq, 7u);
  EXPECT_EQ(now.updated_at_ms, 500u);
  // No persist call was made in this test, so the file can come only from the accepted update
  // itself.
  auto on_disk = read_session_runtime_state(sessions() / "abc" / "session.runtime.json");
  ASSERT_TRUE(on_disk) << on_disk.error();
  EXPECT_EQ(on_disk->mission->progress_revision, 3u);
  EXPECT_EQ(on_disk->mission->progress.fields["done"], 1);

  // The progress revision saturates.
  state = stored("abc");
  state.mission->progress_revision = std::numeric_limits<std::uint32_t>::max();
  update_session_state(store, "abc", state);
  // Adding one to the largest value would wrap to 0 and make the newest progress look like the
  // oldest, so the count stays at its maximum.
  auto saturated = update_session_mission_progress_if_current(store, "abc", for_rev3, 600, 8);
  EXPECT_EQ(std::get<MissionProgressUpdated>(saturated).progress_revision,
            std::numeric_limits<std::uint32_t>::max());

  // Applied in memory even when the file cannot be written.
  state = stored("abc");
  write_text(home.path() / "blocker", "file");
  // The session folder now lies below a plain file, so it can neither be made nor written to. The
  // update still counts as applied and carries the error beside the result, rather than being
  // rolled back.
  state.session_dir = home.path() / "blocker" / "abc";
  update_session_state(store, "abc", state);
  auto unwritten = update_session_mission_progress_if_current(store, "abc", for_rev3, 700, 9);
  ASSERT_TRUE(std::get<MissionProgressUpdated>(unwritten).persist_error.has_value());
  EXPECT_EQ(stored("abc").mission->progress_update_seq, 9u);
}

TEST_F(SessionAccess, EvictedSummaryIsAppendedOnlyWhenNew) {
  // The session has not been fetched yet, and the append does not create it: it reports false. The
  // later refusals have other reasons, a blank text and a message count that does not go up.
  EXPECT_FALSE(update_session_append_evicted_summary_if_current(store, "abc", "summary", 3));
  get_session_state(store, "abc").value();
  fs::path file = sessions() / "abc" / "session.runtime.json";
  EXPECT_FALSE(update_session_append_evicted_summary_if_current(store, "abc", "   ", 3));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(update_session_append_evicted_summary_if_current(store, "abc", "  first  ", 3));
  // The number is how many messages the summaries cover so far. After the first append it is 3, so
  // another summary for 3 adds nothing new, while 5 moves it on. The accepted texts are stored
  // trimmed and in order.
  EXPECT_FALSE(update_session_append_evicted_summary_if_current(store, "abc", "again", 3));
  EXPECT_TRUE(update_session_append_evicted_summary_if_current(store, "abc", "second", 5));
  EXPECT_EQ(stored("abc").history_summary, (HistorySummaryState{{"first", "second"}, 5}));
  EXPECT_EQ(read_session_runtime_state(file)->history_summary, (HistorySummaryState{{"first", "second"}, 5}));
}

TEST_F(SessionAccess, AStateWrittenBackKeepsASummaryAppendedWhileItWasOut) {
  SessionState copy = get_session_state(store, "abc").value();
  // The copy was taken before this append, so it still covers 0 messages while the store covers 4.
  // Writing it back plainly would lose the summary; the side that covers more messages wins, and
  // the other fields come from the copy.
  ASSERT_TRUE(update_session_append_evicted_summary_if_current(store, "abc", "older turns", 4));
  copy.title = "from copy";
  update_session_state(store, "abc", copy);
  EXPECT_EQ(stored("abc").history_summary, (HistorySummaryState{{"older turns"}, 4}));
  EXPECT_EQ(stored("abc").title, "from copy");

  // A copy that already covers more stands.
  copy.history_summary = HistorySummaryState{{"older turns", "later turns"}, 9};
  update_session_state(store, "abc", copy);
  EXPECT_EQ(stored("abc").history_summary, copy.history_summary);
}

TEST_F(SessionAccess, ACopyStoredBackTakesInWhatTheBackgroundStoredMeanwhile) {
  SessionState copy = get_session_state(store, "abc").value();
  ASSERT_TRUE(update_session_append_evicted_summary_if_current(store, "abc", "older turns", 4));
  copy.title = "from copy";
  // The merge works in both directions: the store takes the copy's title, and the copy passed in
  // takes the stored summary.
  store_session_state_keeping_newer(store, "abc", copy);
  // The caller persists its copy next: it must hold the summary too.
  EXPECT_EQ(copy.history_summary, (HistorySummaryState{{"older turns"}, 4}));
  EXPECT_EQ(stored("abc").history_summary, copy.history_summary);
  EXPECT_EQ(stored("abc").title, "from copy");
}

// A copy stored back leaves the map holding exactly the copy, whatever its
// handles did since the last store (the handle maps take over only what
// changed).
TEST_F(SessionAccess, ACopyStoredBackReplacesTheHandlesItChanged) {
  SessionState copy = get_session_state(store, "abc").value();
  const fs::path out = sessions() / "abc" / "out";
  auto entry = [&](const std::string& name) {
    return PathHandleEntry{out / name, PathHandleKind::tool_output, true, false, false};
  };
  // The names leave gaps before, between and after, so that the changes below can insert at the
  // front, in the middle and at the end of this run of handles.
  for (const std::string name : {"b", "d", "f"}) register_path_handle(copy, "@tool:" + name, entry(name));
  copy.path_handle_metadata.update("@tool:d", [&](auto& e) { e.mime_type = "text/plain"; });
  store_session_state_keeping_newer(store, "abc", copy);
  ASSERT_EQ(stored("abc"), copy);

  struct Change {
    const char* what;
    std::function<void(SessionState&)> apply;
  } changes[] = {
      {"one added before the first", [&](SessionState& s) { register_path_handle(s, "@tool:a", entry("a")); }},
      {"one added between", [&](SessionState& s) { register_path_handle(s, "@tool:c", entry("c")); }},
      {"one added after the last", [&](SessionState& s) { register_path_handle(s, "@tool:g", entry("g")); }},
      {"an entry changed", [&](SessionState& s) { s.path_handles.update("@tool:d", [&](auto& e) { e.writable = true; }); }},
      {"an entry's path changed", [&](SessionState& s) { s.path_handles.update("@tool:b", [&](auto& e) { e.resolved_path = out / "b2"; }); }},
      {"an entry's path spelled otherwise",
       [&](SessionState& s) { s.path_handles.update("@tool:f", [&](auto& e) { e.resolved_path = fs::path(out.native() + "//f"); }); }},
      {"metadata's read target spelled otherwise",
       [&](SessionState& s) {
         s.path_handle_metadata.update("@tool:d", [&](auto& e) { e.normalized_read_target = out / "d"; });
         // This extra store puts the plain spelling into the map first. The store in the loop then
         // sees nothing but the change of spelling.
         store_session_state_keeping_newer(store, "abc", s);
         s.path_handle_metadata.update("@tool:d", [&](auto& e) { e.normalized_read_target = fs::path(out.native() + "//d"); });
       }},
      {"metadata changed", [&](SessionState& s) { s.path_handle_metadata.update("@tool:d", [&](auto& e) { e.mime_type = "text/csv"; }); }},
      {"metadata added and dropped",
       [&](SessionState& s) {
         s.path_handle_metadata.erase("@tool:d");
         s.path_handle_metadata.update("@tool:f", [&](auto& e) { e.content_kind = "text"; });
       }},
      {"the first and the last removed",
       [&](SessionState& s) {
         remove_path_handle_and_metadata(s, "@tool:a");
         remove_path_handle_and_metadata(s, "@tool:g");
       }},
      {"everything removed",
       [&](SessionState& s) {
         s.path_handles.clear();
         s.path_handle_metadata.clear();
       }},
      {"handles and the rest at once",
       [&](SessionState& s) {
         register_path_handle(s, "@tool:x", entry("x"));
         s.title = "renamed";
       }},
  };
  // The changes build on each other: the copy is carried from one to the next, and several entries
  // need handles that an earlier one added. Reordering them changes what is tested.
  for (const Change& change : changes) {
    change.apply(copy);
    store_session_state_keeping_newer(store, "abc", copy);
    const SessionState now = stored("abc");
    EXPECT_EQ(now, copy) << change.what;
    // Equal is not enough: the stored paths are the copy's to the letter.
    auto texts = [](const SessionState& s) {
      std::vector<std::string> all;
      for (const auto& [handle, entry] : s.path_handles) all.push_back(handle + "=" + entry.resolved_path.native());
      for (const auto& [handle, metadata] : s.path_handle_metadata)
        all.push_back(handle + ":" + (metadata.normalized_read_target ? metadata.normalized_read_target->native() : ""));
      return all;
    };
    EXPECT_EQ(texts(now), texts(copy)) << change.what;
  }
  EXPECT_EQ(stored("abc").title, "renamed");
}

TEST_F(SessionAccess, InvalidatesMcpCachesByServerPrefix) {
  for (const std::string id : {"a", "b"}) {
    SessionState state = get_session_state(store, id).value();
    // Two servers share the beginning "files", so a match on the bare name would also drop
    // "filesystem::read". The name has to match up to the "::" separator, after blanks are trimmed
    // and the case is folded.
    state.mcp_capability_issues = {{"files::read", "x"}, {"filesystem::read", "y"}, {"web::get", "z"}};
    state.mcp_broker_contracts = {{"files::inspect", {}}, {"web::inspect", {}}};
    update_session_state(store, id, state);
  }
  invalidate_mcp_runtime_caches(store, "  Files ");
  for (const std::string id : {"a", "b"}) {
    SessionState state = stored(id);
    EXPECT_EQ(state.mcp_capability_issues,
              (std::map<std::string, std::string>{{"filesystem::read", "y"}, {"web::get", "z"}}));
    EXPECT_EQ(state.mcp_broker_contracts.size(), 1u);
  }
  // A name that is blank after trimming selects no single server and clears these caches for both
  // sessions.
  invalidate_mcp_runtime_caches(store, "   ");
  EXPECT_TRUE(stored("a").mcp_capability_issues.empty());
  EXPECT_TRUE(stored("b").mcp_broker_contracts.empty());
}

TEST_F(SessionAccess, WorkspacePath) {
  // Without a session id the workspace is the user-data root itself, and the folder has to exist
  // once the call returns.
  auto root = get_session_workspace_path_impl(store, std::nullopt);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, home.user_data_root().string());
  EXPECT_TRUE(fs::is_directory(home.user_data_root()));

  auto session = get_session_workspace_path_impl(store, "s-9");
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(*session, (sessions() / "s-9").string());

  // A session folder removed behind the map's back is created again.
  fs::remove_all(sessions() / "s-9");
  ASSERT_TRUE(resolve_workspace_dir(store, "s-9"));
  EXPECT_TRUE(fs::is_directory(sessions() / "s-9"));
}

// Runs `persist_session_runtime_state` in a child that is killed at the
// moment the new contents are complete but not yet in place.
int persist_in_killed_child(const SessionState& state) {
  pid_t child = fork();
  if (child == 0) {
    // The hook is set after the fork, so it exists in the child's memory only and the parent's own
    // later save runs normally. The signal cannot be caught, so no cleanup code runs in the child,
    // as in a real crash.
    ostrel::infra::set_atomic_write_fault_hook_for_tests([](const fs::path&) { raise(SIGKILL); });
    (void)persist_session_runtime_state(state);
    // Reached only if the hook did not fire. The child leaves without running the exit handlers or
    // the rest of the test run it inherited; the parent then sees a normal exit and its check for
    // a signal fails.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST_F(SessionAccess, AKillDuringASaveLeavesTheOldFile) {
  SessionState state = get_session_state(store, "abc").value();
  state.skills.loaded_skills = {"old"};
  ASSERT_TRUE(persist_session_runtime_state(state));
  fs::path file = sessions() / "abc" / "session.runtime.json";
  std::string before = read_text(file);

  state.skills.loaded_skills = {"new"};
  int status = persist_in_killed_child(state);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(read_text(file), before);
  EXPECT_TRUE(read_session_runtime_state(file));

  // Whatever the killed save left behind must not stand in the way of the next one.
  ASSERT_TRUE(persist_session_runtime_state(state));
  EXPECT_EQ(read_session_runtime_state(file)->loaded_skills, std::vector<std::string>{"new"});
}

// A save that would write the bytes already stored replaces nothing; a changed
// state, and a file that holds anything else (emptied, say), are written.
TEST_F(SessionAccess, ASaveOfUnchangedBytesReplacesNothing) {
  SessionState state = get_session_state(store, "abc").value();
  const fs::path file = sessions() / "abc" / "session.runtime.json";
  int replaces = 0;
  // The hook runs once for each file about to be put in place, which makes it a counter of real
  // replacements.
  ostrel::infra::set_atomic_write_fault_hook_for_tests([&](const fs::path&) { ++replaces; });
  struct Step {
    const char* what;
    std::function<void()> change;
    int replaces;
  } steps[] = {
      {"first save", [] {}, 1},
      {"same state", [] {}, 0},
      {"a skill loaded", [&] { state.skills.loaded_skills = {"one"}; }, 1},
      {"same state again", [] {}, 0},
      {"file emptied", [&] { write_text(file, ""); }, 1},
  };
  for (const Step& step : steps) {
    step.change();
    replaces = 0;
    ASSERT_TRUE(persist_session_runtime_state(state)) << step.what;
    EXPECT_EQ(replaces, step.replaces) << step.what;
    EXPECT_EQ(read_session_runtime_state(file)->loaded_skills,
              std::vector<std::string>(state.skills.loaded_skills.begin(), state.skills.loaded_skills.end()))
        << step.what;
  }
  ostrel::infra::set_atomic_write_fault_hook_for_tests({});
}

}  // namespace

namespace {

// Counts line ends, so a last line without one is left out; a missing file counts as 0.
int count_lines(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return 0;
  const std::string text = read_text(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class SessionRuntimeJournal : public SessionAccess {
 protected:
  fs::path dir() const { return sessions() / "abc"; }
  fs::path file() const { return dir() / "session.runtime.json"; }
  fs::path journal() const { return dir() / "session.runtime.journal.jsonl"; }
  // Registers the handle of a new file of the session, as a tool step does.
  void register_file(SessionState& state, int n) {
    const fs::path path = dir() / "out" / fmt::format("f{}.txt", n);
    fs::create_directories(path.parent_path());
    write_text(path, "x");
    register_path_handle(state, fmt::format("@tool:c{:03}:path", n),
                         PathHandleEntry{path, PathHandleKind::tool_output, true, false, false});
  }
  // Reading the runtime file also takes in the journal beside it, so this is what a restart would
  // find.
  std::vector<std::string> stored_handles() {
    auto runtime = read_session_runtime_state(file());
    EXPECT_TRUE(runtime) << runtime.error();
    std::vector<std::string> handles;
    // The loop runs over a member of the temporary returned by value_or; binding to it keeps the
    // whole temporary alive until the loop ends.
    for (const auto& record : runtime.value_or(SessionRuntimeState{}).persisted_path_handles)
      handles.push_back(record.handle);
    return handles;
  }
  // Goes through the same conversion a save uses, so pruning and the leaving out of handles that
  // are not durable are already applied. Comparing with the raw handle map would not match.
  std::vector<std::string> live_handles(const SessionState& state) {
    std::vector<std::string> handles;
    for (const auto& record : session_runtime_state_from_state(state).persisted_path_handles)
      handles.push_back(record.handle);
    return handles;
  }
};

// A step that only registers a handle appends one synced line; the file is
// written whole when the journal is full or anything else changes, and what
// the file and its journal hold always reads back as the state, pruning
// included, in this process and the next.
TEST_F(SessionRuntimeJournal, HandleChangesAreAppendedAndReadBackAsTheState) {
  SessionState state = get_session_state(store, "abc").value();
  ASSERT_TRUE(persist_session_runtime_state(state));
  int replaces = 0;
  ostrel::infra::set_atomic_write_fault_hook_for_tests([&](const fs::path&) { ++replaces; });
  // Removes the hook when the test is left, also when an ASSERT returns early. It is declared
  // after the counter and so destroyed before it, which keeps the hook from referring to a counter
  // that is gone.
  struct HookRemoval {
    ~HookRemoval() { ostrel::infra::set_atomic_write_fault_hook_for_tests({}); }
  } remove_hook;

  const std::string base = read_text(file());
  for (int n = 0; n < 300; ++n) {
    register_file(state, n);
    ASSERT_TRUE(persist_session_runtime_state(state)) << n;
    // Up to here the file must still hold its first bytes, with step n leaving n + 2 lines: 2
    // after the first handle, 251 after step 249. The single fold falls somewhere in the last 50
    // steps, so the line count is not checked there.
    if (n < 250) {
      EXPECT_EQ(read_text(file()), base) << n;
      EXPECT_EQ(count_lines(journal()), n + 2) << n;  // the header and one line a handle
    }
    EXPECT_EQ(stored_handles(), live_handles(state)) << n;
  }
  // 300 handles, 256 kept: the journal was folded into the file once.
  EXPECT_EQ(replaces, 1);
  EXPECT_EQ(live_handles(state).size(), 256u);
  EXPECT_EQ(stored_handles(), live_handles(state));

  // Anything else changed: the file is written whole and the journal goes.
  state.skills.loaded_skills = {"pdf"};
  ASSERT_TRUE(persist_session_runtime_state(state));
  EXPECT_EQ(replaces, 2);
  EXPECT_FALSE(fs::exists(journal()));
  register_file(state, 300);
  ASSERT_TRUE(persist_session_runtime_state(state));
  // Handles 044 to 299 were the 256 kept. Adding 300 pushes out 044, and that removal needs a line
  // of its own, or a reader would bring the handle back from the file.
  EXPECT_EQ(count_lines(journal()), 3);  // the header, the new handle, the oldest pruned

  // A new store has no live session, so the fetch has to rebuild the state from the file and its
  // journal.
  SessionStore next_process;
  SessionState restored = get_session_state(next_process, "abc").value();
  EXPECT_EQ(live_handles(restored), live_handles(state));
  EXPECT_TRUE(restored.path_handles.contains("@tool:c300:path"));
  EXPECT_FALSE(restored.path_handles.contains("@tool:c044:path"));
  EXPECT_EQ(restored.skills.loaded_skills, (std::set<std::string>{"pdf"}));
}

// A process remembers the last writes of a few sessions only: a session
// written again after many others writes its file whole once, folding its
// journal in, and appends again from there; it reads back as its state.
TEST_F(SessionRuntimeJournal, ASessionWrittenAgainAfterManyOthersReadsBackAsItsState) {
  SessionState state = get_session_state(store, "abc").value();
  for (int n = 0; n < 3; ++n) {
    register_file(state, n);
    ASSERT_TRUE(persist_session_runtime_state(state));
  }
  ASSERT_EQ(count_lines(journal()), 3);  // the first write whole, then the header and two changes
  // Eight other sessions are enough to push this one out of the remembered writes. Each of them
  // really saves, since fetching alone writes nothing.
  for (int other = 0; other < 8; ++other) {
    SessionState written = get_session_state(store, fmt::format("other{}", other)).value();
    register_path_handle(written, "@tool:c000:path",
                         PathHandleEntry{written.session_dir / "f.txt", PathHandleKind::tool_output, true, false, false});
    ASSERT_TRUE(persist_session_runtime_state(written));
  }
  // One handle goes and another comes while the old journal still names the first. The whole write
  // has to take in both changes and drop the journal, or the removed handle would return on
  // reading.
  remove_path_handle_and_metadata(state, "@tool:c000:path");
  register_file(state, 3);
  ASSERT_TRUE(persist_session_runtime_state(state));
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(stored_handles(), live_handles(state));
  register_file(state, 4);
  ASSERT_TRUE(persist_session_runtime_state(state));
  // The whole write made a new base, so appending starts afresh with a header and one change.
  EXPECT_EQ(count_lines(journal()), 2);
  SessionStore next_process;
  EXPECT_EQ(live_handles(get_session_state(next_process, "abc").value()), live_handles(state));
}

// What a step changes of handles already written (an entry, its metadata, a
// handle that stops being durable or goes) is appended, never a
// whole write, and the file and journal read back record for record as the
// state.
TEST_F(SessionRuntimeJournal, ChangedAndDroppedHandlesReadBackRecordForRecord) {
  SessionState state = get_session_state(store, "abc").value();
  for (int n = 0; n < 6; ++n) register_file(state, n);
  ASSERT_TRUE(persist_session_runtime_state(state));
  const std::string base = read_text(file());
  auto records = [](const SessionRuntimeState& runtime) { return runtime.persisted_path_handles; };

  struct Change {
    const char* what;
    std::function<void()> apply;
  } changes[] = {
      {"an entry made writable", [&] { state.path_handles.update("@tool:c002:path", [&](auto& e) { e.writable = true; }); }},
      {"metadata given", [&] { state.path_handle_metadata.update("@tool:c003:path", [&](auto& e) { e.mime_type = "text/plain"; }); }},
      {"metadata changed", [&] { state.path_handle_metadata.update("@tool:c003:path", [&](auto& e) { e.mime_type = "text/csv"; }); }},
      {"metadata emptied", [&] { state.path_handle_metadata.insert_or_assign("@tool:c003:path", PathHandleMetadata{}); }},
      {"a handle now ends with the turn", [&] { state.path_handles.update("@tool:c000:path", [&](auto& e) { e.expires_with_turn = true; }); }},
      {"metadata of a handle that ends with the turn and two others",
       [&] {
         state.path_handle_metadata.update("@tool:c000:path", [&](auto& e) { e.content_kind = "text"; });
         state.path_handle_metadata.update("@tool:c001:path", [&](auto& e) { e.content_kind = "text"; });
         state.path_handle_metadata.update("@tool:c005:path", [&](auto& e) { e.original_type = "txt"; });
       }},
      {"one added", [&] { register_file(state, 6); }},
      {"a handle removed", [&] { remove_path_handle_and_metadata(state, "@tool:c004:path"); }},
      {"nothing changed", [] {}},
  };
  for (const Change& change : changes) {
    change.apply();
    ASSERT_TRUE(persist_session_runtime_state(state)) << change.what;
    // An unchanged file shows that the save was appended. The check holds after each step because
    // the changes add up on one base that is never rewritten.
    EXPECT_EQ(read_text(file()), base) << change.what;
    auto read = read_session_runtime_state(file());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(records(*read), records(session_runtime_state_from_state(state))) << change.what;
  }
}

// The lines a write appends follow the handles changed since the last write
// of the same state; they are, at every step of a long turn, what a state
// whose handles compare in full (the same handles, on a line of copies of
// their own) appends to its file: new handles, changed entries and metadata,
// handles gone or no longer durable, a handle whose file appears only later,
// pruning, whole writes in between, a write of another copy between two.
TEST_F(SessionRuntimeJournal, AppendsAtTheHandlesChangedSinceWhatAFullCompareAppends) {
  SessionState followed = get_session_state(store, "abc").value();
  SessionState other = get_session_state(store, "def").value();
  const fs::path abc = sessions() / "abc";
  const fs::path def = sessions() / "def";
  // Turns text about one folder into the same text about the other, so both sessions' output can
  // be compared byte for byte. Each pass removes one occurrence and the new path does not contain
  // the old one, so the loop ends.
  auto as_def = [&](std::string text) {
    for (auto at = text.find(abc.native()); at != std::string::npos; at = text.find(abc.native(), at))
      text.replace(at, abc.native().size(), def.native());
    return text;
  };
  auto file_in_both = [&](const std::string& name) {
    for (const auto& root : {abc, def}) {
      fs::create_directories(root / "out");
      write_text(root / "out" / name, "x");
    }
  };
  auto handle_to = [&](const std::string& name) {
    return PathHandleEntry{abc / "out" / name, PathHandleKind::tool_output, true, false, false};
  };
  // The header is cut off because it carries a hash of the base file. The two files hold different
  // folder paths, so their hashes differ even when the changes match.
  auto journal_lines_after_header = [](const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::string();
    const std::string text = read_text(path);
    return text.substr(text.find('\n') + 1);
  };
  // The same state in the other folder, with handles on a line of copies of their own.
  auto in_def = [&](const SessionState& state) {
    // The copy starts with the handle maps of the original, which are then replaced by empty ones
    // and refilled entry by entry. Assigning the maps directly would carry over their link to the
    // last write, and the full compare this test measures against would not take place.
    SessionState fresh = state;
    fresh.id = other.id;
    fresh.folder_name = other.folder_name;
    fresh.session_dir = def;
    fresh.path_handles = {};
    fresh.path_handle_metadata = {};
    for (const auto& [key, entry] : state.path_handles) {
      PathHandleEntry moved = entry;
      moved.resolved_path = as_def(entry.resolved_path.native());
      fresh.path_handles.insert_or_assign(key, moved);
    }
    for (const auto& [key, metadata] : state.path_handle_metadata)
      fresh.path_handle_metadata.insert_or_assign(key, metadata);
    return fresh;
  };
  // The seed is fixed and the generator's sequence is set by the standard, so a failing step fails
  // again on the next run.
  std::mt19937 random(11);
  int appends = 0;
  for (int step = 0; step < 320; ++step) {
    const std::string name = fmt::format("f{}.txt", step);
    const std::string handle = fmt::format("@tool:c{:03}:path", step);
    // Step 0 has no earlier step, and taking the remainder by 0 is undefined, so it is handled
    // apart.
    const std::string earlier = fmt::format("@tool:c{:03}:path", step == 0 ? 0 : random() % step);
    switch (step % 10) {
      case 0:
        followed.path_handles.update(earlier, [](PathHandleEntry& e) { e.writable = !e.writable; });
        break;
      case 1:
        followed.path_handle_metadata.update(earlier, [&](PathHandleMetadata& m) { m.mime_type = name; });
        break;
      case 2: remove_path_handle_and_metadata(followed, earlier); break;
      case 3:
        followed.path_handles.update(earlier, [](PathHandleEntry& e) { e.expires_with_turn = true; });
        break;
      case 4:  // its file comes three steps later
        register_path_handle(followed, handle, handle_to(fmt::format("late{}.txt", step)));
        break;
      case 5:  // a whole write while that file is missing
        if (step % 20 == 5) followed.skills.loaded_skills = {fmt::format("skill{}", step)};
        break;
      // Step 4 registers a handle to late4.txt and step 7 creates that file, as 7 - 3 = 4. In
      // between, the saves at steps 4, 5 and 6 see a handle without a file, and step 5 may be a
      // whole write.
      case 7: file_in_both(fmt::format("late{}.txt", step - 3)); break;
      case 8:
        if (step % 40 == 8) followed.skills.loaded_skills = {fmt::format("skill{}", step)};  // a whole write
        if (step % 40 == 28) {
          // Another copy written whole between two writes of this one.
          SessionState copy = followed;
          remove_path_handle_and_metadata(copy, earlier);
          copy.skills.loaded_skills = {fmt::format("copy{}", step)};
          ASSERT_TRUE(persist_session_runtime_state(copy));
          ASSERT_TRUE(persist_session_runtime_state(in_def(copy)));
          // The skills are taken over so that the next save differs from the file in handles alone
          // and can be appended. The copy lacks one handle, so the appended lines must be worked
          // out against what the copy wrote, not against the last save of this state.
          followed.skills.loaded_skills = copy.skills.loaded_skills;
        }
        break;
      default: break;
    }
    file_in_both(name);
    // The added letter keeps this handle apart from the one that case 4 registers in the same
    // step.
    register_path_handle(followed, handle + "b", handle_to(name));
    const std::string journal_before = journal_lines_after_header(journal());
    ASSERT_TRUE(persist_session_runtime_state(followed)) << step;
    appends += journal_lines_after_header(journal()) != journal_before;

    ASSERT_TRUE(persist_session_runtime_state(in_def(followed))) << step;

    // The state followed through its changes and the one compared in full must agree on the base
    // file as well as on the journal, after each step and not just at the end, so a mismatch
    // points at the step that caused it.
    ASSERT_EQ(as_def(read_text(file())), read_text(def / "session.runtime.json")) << step;
    ASSERT_EQ(as_def(journal_lines_after_header(journal())),
              journal_lines_after_header(def / "session.runtime.journal.jsonl"))
        << step;
  }
  // If each save wrote the file whole, the two sides would still agree and no journal would ever
  // exist. This floor makes sure that the loop has really exercised appending.
  EXPECT_GT(appends, 250);
}

// A handle whose path is spelled otherwise but names the same place is no
// change of what the file holds: nothing is appended.
TEST_F(SessionRuntimeJournal, APathSpelledOtherwiseAppendsNothing) {
  SessionState state = get_session_state(store, "abc").value();
  for (int n = 0; n < 3; ++n) register_file(state, n);
  ASSERT_TRUE(persist_session_runtime_state(state));
  // The first save wrote the file whole, so one more handle is registered to get a journal with a
  // header and one line. The check below needs that text to compare with.
  register_file(state, 3);
  ASSERT_TRUE(persist_session_runtime_state(state));
  const std::string journal_before = read_text(journal());
  state.path_handles.update("@tool:c001:path", [](PathHandleEntry& entry) {
    entry.resolved_path = fs::path(entry.resolved_path.parent_path().native() + "//f1.txt");
  });
  ASSERT_TRUE(persist_session_runtime_state(state));
  EXPECT_EQ(read_text(journal()), journal_before);
  // A real change after it still is one.
  state.path_handles.update("@tool:c002:path", [&](auto& e) { e.writable = true; });
  ASSERT_TRUE(persist_session_runtime_state(state));
  EXPECT_EQ(count_lines(journal()), 3);  // the header and two changes
}

// A journal cut short, one naming another version of the file, and one left
// by a file rewritten by hand: what can be read is, the rest is ignored.
TEST_F(SessionRuntimeJournal, ATornOrForeignJournalIsReadUpToWhereItHolds) {
  SessionState state = get_session_state(store, "abc").value();
  // The file is saved before any handle exists, so the handles read below can come only from the
  // journal.
  ASSERT_TRUE(persist_session_runtime_state(state));
  register_file(state, 1);
  ASSERT_TRUE(persist_session_runtime_state(state));
  register_file(state, 2);
  ASSERT_TRUE(persist_session_runtime_state(state));
  const std::string whole = read_text(journal());
  // Finds the second line end and keeps the text up to and including it: the header and the line
  // for the first handle.
  const std::string two_lines = whole.substr(0, whole.find('\n', whole.find('\n') + 1) + 1);

  struct Case {
    const char* what;
    std::string journal;
    std::vector<std::string> handles;
  } cases[] = {
      {"whole", whole, {"@tool:c001:path", "@tool:c002:path"}},
      {"the last line torn", whole.substr(0, whole.size() - 10), {"@tool:c001:path"}},
      {"a broken line after the first", two_lines + "{not json}\n" + whole.substr(two_lines.size()),
       {"@tool:c001:path"}},
      {"a header naming another file", "{\"base_sha256\":\"00\"}\n" + whole.substr(whole.find('\n') + 1), {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    write_text(journal(), c.journal);
    EXPECT_EQ(stored_handles(), c.handles) << c.what;
  }

  // The file rewritten by hand: the journal no longer names it.
  write_text(journal(), whole);
  // The added line end leaves the JSON content the same. The journal is tied to the exact bytes of
  // the file, so even this change cuts it off.
  write_text(file(), read_text(file()) + "\n");
  EXPECT_EQ(stored_handles(), std::vector<std::string>{});
  // The next save writes the file whole again, with every handle.
  ASSERT_TRUE(persist_session_runtime_state(state));
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(stored_handles(), live_handles(state));
}

}  // namespace
