// The skills tool's update, history and restore end to end over the bridge,
// the model played by the LLM double: an approved update of a loaded user
// skill with its phases, the refresh of both sessions that hold it and its
// history snapshot; a failing edit; official skills forked or refused; a
// decline; and history and restore with their refusals and broadcast (the
// unready working folder is the executor's unit test).
#include <gtest/gtest.h>

#include "skills_tool_bridge_fixture.hpp"

namespace ostrel::test {
namespace {

// Runs update, history and restore of skills through the chat bridge and checks results, phases,
// broadcasts and the files left behind. The fixture puts a user skill on disk before any request,
// and its helper scripts one request in a chosen session, answers the questions in order and
// returns them. Tests then look up results by request, call and session, and compare the skill's
// folder with its history folder. Events gather until they are drained, so a test that counts them
// must first drain those of earlier requests.
const std::string demo_md = "---\nname: demo\ndescription: The demo skill\n---\n# Demo\nOld body\n";
// Differs from the first text only in its last line, so finding "New body" is enough to tell which
// version a session or the disk holds.
const std::string new_md = "---\nname: demo\ndescription: The demo skill\n---\n# Demo\nNew body\n";

class SkillUpdateOverTheBridge : public SkillsToolOverTheBridge {
 protected:
  SkillUpdateOverTheBridge() { write_text(root() / "skills" / "demo" / "SKILL.md", demo_md); }

  fs::path history() const { return root() / "skills" / ".history" / "demo"; }
  // The missing folder is handled first because a directory iterator throws on a path that does
  // not exist. A skill that was never updated therefore counts as zero snapshots.
  std::size_t snapshots() const {
    if (!fs::exists(history())) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(history()), fs::directory_iterator()));
  }
  // Runs one request of calls in the session, answering each question in turn.
  std::vector<OrderedJson> run(const std::string& request_id, const std::vector<std::pair<std::string, json>>& calls,
                               const std::vector<std::pair<std::string, bool>>& answers,
                               const std::string& session = "s-create", bool continued = false) {
    // Needed from a session's second request on. The flag is per session: r1 in s-create passes
    // false although r0 has already run in s-other.
    if (continued) router_says_continue();
    model_calls(calls);
    // A decline ends the turn: the model is not asked again.
    if (std::ranges::all_of(answers, [](const auto& a) { return a.second; })) model_says("Done.");
    start(request_id, session);
    std::vector<OrderedJson> questions;
    for (const auto& [key, approve] : answers) {
      auto question = asked();
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // recorded and the loop left. The request is still waited for, and the caller sees the
      // shortfall in the number of questions.
      if (!question) {
        ADD_FAILURE() << "no question for " << key;
        break;
      }
      questions.push_back(*question);
      answer(request_id, key, approve);
    }
    wait_done(request_id);
    return questions;
  }
};

TEST_F(SkillUpdateOverTheBridge, AnApprovedUpdateRefreshesBothSessionsAndKeepsASnapshot) {
  // Loading demo in two sessions, s-other here and the default s-create next, is what gives the
  // later update two sessions to refresh.
  run("r0", {{"c0", json{{"action", "load"}, {"name", "demo"}}}}, {}, "s-other");
  run("r1", {{"c1", json{{"action", "load"}, {"name", "demo"}}}}, {});
  // Drops the events of the two loads, so that the single broadcast expected below can only be the
  // update's.
  drain("chat:progress");
  drain("control-plane-updated");

  const auto questions = run("r2", {{"c2", json{{"action", "update"}, {"name", "demo"}, {"skill_md", new_md}}}},
                             {{"c2::skills::update", true}}, "s-create", true);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0]["question"], "Allow Ostrel to update skill 'demo'?");
  EXPECT_EQ(phases(drain("chat:progress"), "c2"),
            (std::vector<std::string>{"awaiting_approval executing", "awaiting_approval completed",
                                      "prepare_write completed", "writing executing", "writing completed",
                                      "validating executing", "validating completed", "runtime_sync executing",
                                      "runtime_sync completed", "session_refresh executing",
                                      "session_refresh completed"}));
  const json result = stored("r2", 1, "c2");
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["forked"], false);
  EXPECT_EQ(result["forked_from"], nullptr);
  // The phase above is reported as completed, yet the result holds null, since this skill has no
  // runtime to sync.
  EXPECT_EQ(result["runtime_sync"], nullptr);
  EXPECT_EQ(result["refreshed_sessions"], 2);
  EXPECT_EQ(result["session_refresh"], (json{{"refreshed_sessions", 2}, {"status", "refreshed"}}));
  EXPECT_EQ(result["auto_loaded"], false);
  for (const char* absent : {"template", "can_disable", "can_delete", "can_export"}) EXPECT_FALSE(result.contains(absent));
  EXPECT_TRUE(result["authoring_guidance"].get<std::string>().starts_with("## Skill Authoring Guidance (updating: demo)\n"));
  EXPECT_EQ(read_text(root() / "skills" / "demo" / "SKILL.md"), new_md);
  // Must be fatal: the next line dereferences a fresh directory iterator, which is only valid if
  // the folder has an entry.
  ASSERT_EQ(snapshots(), 1u);
  // A snapshot's folder name carries the action that caused it, as in 20260101T000000Z__update__1.
  EXPECT_NE(fs::directory_iterator(history())->path().filename().string().find("update"), std::string::npos);
  EXPECT_EQ(drain("control-plane-updated").size(), 1u);

  // Both sessions read the new text at their next load.
  run("r3", {{"c3", json{{"action", "load"}, {"name", "demo"}}}}, {}, "s-other", true);
  EXPECT_NE(stored("r3", 1, "c3", "s-other")["content"].get<std::string>().find("New body"), std::string::npos);
  run("r4", {{"c4", json{{"action", "load"}, {"name", "demo"}}}}, {}, "s-create", true);
  EXPECT_NE(stored("r4", 1, "c4")["content"].get<std::string>().find("New body"), std::string::npos);
}

// The append names a file the skill lacks, and an edit does not create files. The failure comes
// after the approval and after the snapshot, so the skill's folder is unchanged while its history
// gains one entry.
TEST_F(SkillUpdateOverTheBridge, AFailingEditFailsItsPhaseAndLeavesTheFolderButNotTheSnapshot) {
  run("r1",
      {{"c1", json{{"action", "update"},
                   {"name", "demo"},
                   {"edits", {{{"path", "references/missing.md"}, {"op", "append"}, {"content", "x"}}}}}}},
      {{"c1::skills::update", true}});
  EXPECT_NE(tool_message("c1").find("SKILL_EDIT_TARGET_MISSING: 'references/missing.md' does not exist; use files[] to "
                                    "create it"),
            std::string::npos)
      << tool_message("c1");
  bool failed_phase = false;
  for (const auto& event : drain("chat:progress")) {
    const auto& item = event["progress"];
    // The prefix with the two colons selects the phases of the call; the call's own item has the
    // bare id c1.
    if (item.value("toolCallId", "").starts_with("c1::") && item.value("status", "") == "failed")
      failed_phase = item["result"].value("status", "") == "failed";
  }
  EXPECT_TRUE(failed_phase);
  EXPECT_EQ(read_text(root() / "skills" / "demo" / "SKILL.md"), demo_md);
  EXPECT_FALSE(fs::exists(root() / "skills" / "demo" / "references" / "missing.md"));
  EXPECT_EQ(snapshots(), 1u);
}

TEST_F(SkillUpdateOverTheBridge, OfficialSkillsAreForkedOrRefusedAndADeclineWritesNothing) {
  // No answers are listed because all three calls must fail before a question. They stop at
  // different checks: c1 gives no fork name, c2 gives one but no change scope, and c3 names a
  // skill that does not exist.
  run("r1",
      {{"c1", json{{"action", "update"}, {"name", "report"}}},
       {"c2", json{{"action", "update"}, {"name", "report"}, {"fork_name", "my-report"}}},
       {"c3", json{{"action", "update"}, {"name", "nosuch"}}}},
      {});
  EXPECT_NE(tool_message("c1").find("SKILL_FORK_NAME_REQUIRED"), std::string::npos) << tool_message("c1");
  EXPECT_NE(tool_message("c2").find("SKILL_FORK_SCOPE_REQUIRED"), std::string::npos) << tool_message("c2");
  EXPECT_NE(tool_message("c3").find("SKILL_NOT_FOUND: 'nosuch'"), std::string::npos) << tool_message("c3");

  run("r2",
      {{"c4", json{{"action", "update"}, {"name", "demo"}, {"skill_md", new_md}}}},
      {{"c4::skills::update", false}}, "s-create", true);
  EXPECT_EQ(read_text(root() / "skills" / "demo" / "SKILL.md"), demo_md);
  // The approval phase is the only one a declined update may report; a writing phase here would
  // mean that work began without consent.
  for (const auto& phase : phases(drain("chat:progress"), "c4"))
    EXPECT_TRUE(phase.starts_with("awaiting_approval")) << phase;
  // The snapshot belongs to the approved write, so a decline leaves no history either.
  EXPECT_EQ(snapshots(), 0u);

  // With both fork name and scope present the update of an official skill becomes a fork. The
  // padded " my-report " must come out as "my-report" in the result and in the path on disk.
  run("r3",
      {{"c5", json{{"action", "update"}, {"name", "report"}, {"fork_name", " my-report "},
                   {"change_scope", {"tone"}}, {"files", {{{"path", "scripts/run.py"}, {"content", "print(1)\n"}}}}}}},
      {{"c5::skills::update", true}}, "s-create", true);
  const json forked = stored("r3", 1, "c5");
  EXPECT_EQ(forked["forked"], true) << forked.dump();
  EXPECT_EQ(forked["forked_from"], "report");
  EXPECT_EQ(forked["skill"], "my-report");
  EXPECT_EQ(forked["effective_skill"], "my-report");
  // Nothing has loaded the new fork, so no session needs a refresh.
  EXPECT_EQ(forked["session_refresh"], (json{{"refreshed_sessions", 0}, {"status", "not_required"}}));
  EXPECT_TRUE(forked["authoring_guidance"].get<std::string>().starts_with("## Skill Authoring Guidance (forking: report)\n"));
  EXPECT_NE(read_text(session_dir() / "session.runtime.json").find("my-report/scripts/run.py"), std::string::npos)
      << "the fork's script is recorded";
}

TEST_F(SkillUpdateOverTheBridge, HistoryAndRestoreAskNothingAndRestoreIsBroadcast) {
  // Snapshots are planted by hand with sortable timestamps in their names, so the expected order
  // and the newest one are known in advance.
  write_text(history() / "20260101T000000Z__update__1" / "SKILL.md", demo_md);
  write_text(history() / "20260102T000000Z__update__2" / "SKILL.md", new_md);
  // The current text matches neither snapshot, so the file's content afterwards shows which one
  // was restored.
  write_text(root() / "skills" / "demo" / "SKILL.md", "---\nname: demo\ndescription: Changed\n---\n");
  run("r1",
      {{"c1", json{{"action", "history"}, {"name", "demo"}}},
       {"c2", json{{"action", "history"}, {"name", "fresh-name"}}},
       {"c3", json{{"action", "history"}, {"name", "Bad Name"}}},
       {"c4", json{{"action", "restore"}, {"name", "demo"}, {"snapshot_id", "nope"}}},
       {"c5", json{{"action", "restore"}, {"name", "report"}}},
       {"c6", json{{"action", "restore"}, {"name", "demo"}, {"snapshot_id", "  "}}}},
      {});
  // Snapshots are listed newest first: the one of January 2 stands before that of January 1.
  EXPECT_EQ(stored("r1", 1, "c1"), (json{{"action", "history"},
                                         {"skill", "demo"},
                                         {"snapshots", {{{"id", "20260102T000000Z__update__2"}},
                                                        {{"id", "20260101T000000Z__update__1"}}}},
                                         {"success", true}}));
  // A well-formed name without any history is answered with an empty list, not an error, while
  // "Bad Name" fails the name check for its capitals and space.
  EXPECT_EQ(stored("r1", 1, "c2")["snapshots"], json::array());
  EXPECT_NE(tool_message("c3").find("INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'"), std::string::npos);
  EXPECT_NE(tool_message("c4").find("SKILL_HISTORY_NOT_FOUND: no snapshot 'nope' for 'demo'"), std::string::npos)
      << tool_message("c4");
  EXPECT_NE(tool_message("c5").find("SKILL_RESTORE_FORBIDDEN: 'report' is official and cannot be restored"),
            std::string::npos)
      << tool_message("c5");
  const json restored = stored("r1", 1, "c6");
  EXPECT_EQ(restored["action"], "restore");
  // A snapshot id of blanks counts as none given, so the newest snapshot is taken. An unknown id
  // such as "nope" is refused instead of falling back.
  EXPECT_EQ(restored["restored_from"], "20260102T000000Z__update__2");
  EXPECT_EQ(restored["session_refresh"], (json{{"refreshed_sessions", 0}, {"status", "not_required"}}));
  EXPECT_EQ(read_text(root() / "skills" / "demo" / "SKILL.md"), new_md);
  // No waiting time is needed, because the request has already finished and a question would have
  // arrived by now.
  EXPECT_FALSE(client->wait_event("chat:approval_required", 0ms));
  // Of the six calls only the successful restore is broadcast; the history calls and the refused
  // restores change nothing.
  EXPECT_EQ(drain("control-plane-updated").size(), 1u);

}

}  // namespace
}  // namespace ostrel::test
