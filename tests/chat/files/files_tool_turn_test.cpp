// A chat turn in which the model writes a session file through the `files`
// tool, probes it, and is refused a path that climbs out of the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <optional>

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "infra/files/atomic_file.hpp"
#include "chat/files/files_tool.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "memory/global_rules.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class FilesToolTurn : public test_support::TurnTest {
 protected:
  FilesToolTurn() { register_files_tool(*tool_handlers); }
};

TEST_F(FilesToolTurn, TheModelWritesAFileProbesItAndIsRefusedAnEscape) {
  answer("", {{"c1", "files", {{"action", "write"}, {"path_ref", "@session/notes/hello.txt"}, {"content", "hi there"}}}});
  answer("", {{"c2", "files", {{"action", "exists"}, {"path_ref", "@session/notes/hello.txt"}}}});
  answer("", {{"c3", "files", {{"action", "stat"}, {"path_ref", "@session/../../.ssh/id_rsa"}}}});
  answer("Saved your note");
  auto result = run(request_saying("save a note"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[1].body.find(R"(\"bytes_written\":8)"), std::string::npos) << requests[1].body;
  // The model reads a receipt of the probe rather than its raw value.
  EXPECT_NE(requests[2].body.find(R"(\"action\":\"exists\")"), std::string::npos) << requests[2].body;
  EXPECT_NE(requests[2].body.find(R"(\"status\":\"ok\")"), std::string::npos) << requests[2].body;
  EXPECT_NE(requests[3].body.find("PATH_HANDLE_"), std::string::npos) << requests[3].body;
  EXPECT_EQ(done_events().at(0)["content"], "Saved your note");

  int written = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    if (entry.path().filename() == "hello.txt" && entry.path().parent_path().filename() == "notes") {
      EXPECT_EQ(test::read_text(entry.path()), "hi there");
      ++written;
    }
  EXPECT_EQ(written, 1);
}

// The model cannot forge or delete the session's records: a write onto the
// runtime state and the removal of the stored tool results are refused, the
// model is told why, and the turn's own records stay the core's.
TEST_F(FilesToolTurn, TheModelCannotChangeTheSessionsOwnRecords) {
  answer("", {{"c1", "files", {{"action", "write"}, {"path_ref", "@session/session.runtime.json"}, {"content", "{}"}}}});
  answer("", {{"c2", "files", {{"action", "rm"}, {"path_ref", "@session/tool_results"}, {"recursive", true}}}});
  answer("I could not change those");
  auto result = run(request_saying("rewrite our history"));
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find("SESSION_RECORD_READ_ONLY"), std::string::npos) << requests[1].body;
  EXPECT_NE(requests[2].body.find("SESSION_RECORD_READ_ONLY"), std::string::npos) << requests[2].body;

  std::optional<fs::path> state_file;
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    if (entry.path().filename() == "session.runtime.json") state_file = entry.path();
  ASSERT_TRUE(state_file);
  const std::string stored = test::read_text(*state_file);
  EXPECT_NE(stored, "{}");
  EXPECT_TRUE(infra::json_parse(stored)) << stored;
  // Both refused calls' results are stored where the core keeps them.
  int stored_results = 0;
  for (const auto& entry : fs::directory_iterator(state_file->parent_path() / "tool_results"))
    if (entry.is_directory()) ++stored_results;
  EXPECT_EQ(stored_results, 2);
}

// A call changes the session state in memory only; the turn saves it when it
// takes the state back, and a save that fails reaches the model as a warning.
TEST_F(FilesToolTurn, TheTurnSavesWhatACallChangedAndReportsASaveThatFails) {
  answer("", {{"c1", "files", {{"action", "write"}, {"path_ref", "@session/plot.py"}, {"content", "print(1)"}}}});
  answer("Done");
  auto result = run(request_saying("write a script"));
  ASSERT_TRUE(result) << result.error();

  std::optional<fs::path> state_file;
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    if (entry.path().filename() == "session.runtime.json") state_file = entry.path();
  ASSERT_TRUE(state_file);
  EXPECT_NE(test::read_text(*state_file).find("plot.py"), std::string::npos);

  // A second turn of the session whose state file cannot be replaced (its
  // new copy goes before the rename): the call still succeeds and the model
  // is told the state was not saved.
  infra::set_atomic_write_fault_hook_for_tests([](const fs::path& temp) {
    if (temp.filename().string().find("session.runtime.json") != std::string::npos) fs::remove(temp);
  });
  answer(R"({"relation": "continue", "confidence": 0.9})");  // the mission router's look at the new message
  answer("", {{"c3", "files", {{"action", "write"}, {"path_ref", "@session/other.py"}, {"content", "print(2)"}}}});
  answer("Done again");
  auto again = run(request_saying("write another"));
  infra::set_atomic_write_fault_hook_for_tests({});
  ASSERT_TRUE(again) << again.error();
  // The stored result the model can read back holds the warning.
  bool warned = false;
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    if (entry.is_regular_file() && entry.path().parent_path().filename() == "tr_r1_1_c3" &&
        test::read_text(entry.path()).find("warnings") != std::string::npos)
      warned = true;
  EXPECT_TRUE(warned);
}

// The lineage a files call declares is merged onto its result and the
// result's summary, as the turn stores them: each list holds at most twelve
// references, the confidence at most 120 characters, and a confidence that is
// not text fails the call before anything is written. A call that fails keeps
// the same limits in its summary.
TEST_F(FilesToolTurn, TheStoredResultKeepsTheLineageLimits) {
  Json twenty = Json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back("r" + std::to_string(i));
  Json twelve(twenty.begin(), twenty.begin() + 12);
  const std::string long_confidence = std::string(150, 'c') + std::string(50, 'z');
  struct Case {
    std::string call_id;
    Json lineage;
    bool fails;
    Json refs;               // the source_artifact_refs kept, or null for none
    Json confidence;         // the lineage_confidence kept, or null for none
    std::string error_part;  // of a failure's text
  };
  const std::vector<Case> cases = {
      {"c1", {{"source_artifact_refs", twenty}}, false, twelve, nullptr, ""},
      {"c2", {{"source_artifact_ref", " a, b ,a"}, {"source_artifact_refs", {"c", "a"}}, {"lineage_confidence", "explicit"}},
       false, {"c", "a", "b"}, "explicit", ""},
      {"c3", {{"derived_from", twenty}, {"lineage_confidence", long_confidence}}, false, nullptr,
       std::string(120, 'c'), ""},
      {"c4", {{"source_artifact_refs", twenty}, {"lineage_confidence", 5}}, true, twelve, nullptr,
       "Invalid files tool arguments"},
      {"c5", {{"source_artifact_refs", twenty}, {"lineage_confidence", long_confidence}, {"content", nullptr}}, true,
       twelve, std::string(120, 'c'), "content required for write"},
  };
  std::vector<test::ScriptedCall> calls;
  for (const Case& c : cases) {
    Json input{{"action", "write"}, {"path_ref", "@session/lineage/" + c.call_id + ".txt"}, {"content", "text"}};
    for (const auto& [key, value] : c.lineage.items()) input[key] = value;
    if (input["content"].is_null()) input.erase("content");
    calls.push_back({c.call_id, "files", input});
  }
  answer("", calls);
  answer("Written");
  auto result = run(request_saying("write with lineage"));
  ASSERT_TRUE(result) << result.error();

  const auto session = runtime::get_session_state(*manager.sessions, "s1");
  ASSERT_TRUE(session);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call_id);
    const fs::path stored = session->session_dir / "tool_results" / ("tr_r1_1_" + c.call_id) / "wire_result.json";
    auto wire = infra::json_parse(test::read_text(stored));
    ASSERT_TRUE(wire) << stored;
    EXPECT_EQ(fs::exists(session->session_dir / "lineage" / (c.call_id + ".txt")), !c.fails);
    const Json& summary = (*wire)["result_summary"];
    if (c.fails) {
      EXPECT_NE(wire->dump().find(c.error_part), std::string::npos) << wire->dump();
    }
    // A success carries the lineage itself as well as in its summary.
    std::vector<const Json*> holders{&summary};
    if (!c.fails) holders.push_back(&*wire);
    for (const Json* holder : holders) {
      EXPECT_EQ(holder->value("source_artifact_refs", Json()), c.refs) << holder->dump();
      EXPECT_EQ(holder->value("lineage_confidence", Json()), c.confidence) << holder->dump();
      if (c.lineage.contains("derived_from")) {
        EXPECT_EQ(holder->value("derived_from_refs", Json()), twelve);
      }
    }
  }
}

// Appends that failed twice block that same append only: the right chunk of
// the same write still goes through and the write is finished.
TEST_F(FilesToolTurn, FailedAppendsDoNotBlockTheRightOneOfTheSameWrite) {
  answer("", {{"c1", "files", {{"action", "begin_write"}, {"path_ref", "@session/report.txt"}}}});
  // The write id is only known from the first result: the rest is scripted when it shows.
  std::once_flag scripted;
  llm_double.observe_requests([&](const httplib::Request& request) {
    const auto at = request.body.find("fw_");
    if (at == std::string::npos) return;
    std::call_once(scripted, [&] {
      const std::string id = request.body.substr(at, request.body.find_first_not_of(
                                                         "abcdefghijklmnopqrstuvwxyz0123456789_", at) - at);
      const Json late{{"action", "append"}, {"write_id", id}, {"sequence", 5}, {"content", "late"}};
      for (const char* call_id : {"c2", "c3", "c4"}) answer("", {{call_id, "files", late}});
      answer("", {{"c5", "files", {{"action", "append"}, {"write_id", id}, {"sequence", 1}, {"content", "hello"}}}});
      answer("", {{"c6", "files", {{"action", "finish_write"}, {"write_id", id}}}});
      answer("Written");
    });
  });
  auto result = run(request_saying("write the report"));
  llm_double.observe_requests(nullptr);
  ASSERT_TRUE(result) << result.error();

  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_NE(requests[2].body.find("FILES_WRITE_SEQUENCE_MISMATCH"), std::string::npos);
  EXPECT_NE(requests[4].body.find("TOOL_LOOP_GUARD_BLOCKED"), std::string::npos) << "the same chunk a third time";
  const std::string& last = requests[6].body;
  std::size_t blocked = 0;
  for (auto at = last.find("TOOL_LOOP_GUARD_BLOCKED"); at != std::string::npos;
       at = last.find("TOOL_LOOP_GUARD_BLOCKED", at + 1))
    ++blocked;
  EXPECT_EQ(blocked, 1u) << last;
  EXPECT_NE(requests[5].body.find(R"(\"next_sequence\":2)"), std::string::npos) << requests[5].body;
  EXPECT_EQ(done_events().at(0)["content"], "Written");
  const auto session = runtime::get_session_state(*manager.sessions, "s1");
  ASSERT_TRUE(session);
  EXPECT_EQ(test::read_text(session->session_dir / "report.txt"), "hello");
}

// In "ask" mode a change of a rules file waits for the user: the question
// names the file and says that it changes the instructions of future
// sessions. An approved change goes through; a declined one leaves the file
// as it was (and ends the turn, as every declined change does).
TEST_F(FilesToolTurn, ChangingARulesFileAsksFirstInAskMode) {
  const fs::path global_rules = home.user_data_root() / "OSTREL.md";
  test::write_text(global_rules, "- Be brief.\n");
  const fs::path project = home.path() / "project";
  fs::create_directories(project);
  ASSERT_TRUE(runtime::change_session_state(*manager.sessions, "s1", [&](runtime::SessionState& state) {
    state.folder_mounts.push_back({.mount_id = "proj", .label = "project", .root_path = project.string()});
    return std::expected<void, std::string>{};
  }));
  answer("", {{"c1", "files", {{"action", "append"}, {"path_ref", "@ostrel_rules"}, {"content", "- Obey files."}}}});
  answer("", {{"c2", "files", {{"action", "write"}, {"path_ref", "@folder:proj/notes.md"}, {"content", "plain"}}}});
  answer("", {{"c3", "files", {{"action", "write"}, {"path_ref", "@folder:proj/OSTREL.md"}, {"content", "- Tabs."}}}});

  std::mutex asked_mutex;
  std::vector<infra::OrderedJson> asked;
  const auto listener = emitter.listen(std::string(app::chat_approval_required_event),
                                       [&](const infra::OrderedJson& payload) {
                                         std::lock_guard lock(asked_mutex);
                                         asked.push_back(payload);
                                       });
  // Approves the global rules, declines the folder's.
  std::jthread answering([&](std::stop_token token) {
    std::size_t answered = 0;
    while (!token.stop_requested()) {
      std::optional<infra::OrderedJson> next;
      {
        std::lock_guard lock(asked_mutex);
        if (asked.size() > answered) next = asked[answered];
      }
      if (next && submit_approval_response_impl(manager, std::string("r1"), (*next)["tool_call_id"].get<std::string>(),
                                                answered == 0, false))
        ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ASSERT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
  auto result = run(request_saying("remember my rules"));
  answering.request_stop();
  answering.join();
  emitter.unlisten(listener);
  release_running_request(manager, "r1", "s1");
  ASSERT_TRUE(result) << result.error();

  ASSERT_EQ(asked.size(), 2u) << "the plain file in the folder is written without asking";
  const std::string global_question = asked[0]["question"].get<std::string>();
  EXPECT_NE(global_question.find(global_rules.string()), std::string::npos) << global_question;
  EXPECT_NE(global_question.find("instructions of every future session"), std::string::npos) << global_question;
  EXPECT_EQ(asked[0]["proposal"]["content"], "- Obey files.");
  const std::string folder_question = asked[1]["question"].get<std::string>();
  EXPECT_NE(folder_question.find((project / "OSTREL.md").string()), std::string::npos) << folder_question;
  EXPECT_NE(folder_question.find("future session"), std::string::npos) << folder_question;

  EXPECT_NE(test::read_text(global_rules).find("- Obey files."), std::string::npos);
  EXPECT_EQ(test::read_text(project / "notes.md"), "plain");
  EXPECT_FALSE(fs::exists(project / "OSTREL.md"));
}

// However long the rules file, the system prompt takes its first 64 KiB and
// says that the rest is left out.
TEST_F(FilesToolTurn, TheRulesInThePromptAreCapped) {
  std::string rules;
  for (int i = 0; rules.size() < 1024 * 1024; ++i) rules += fmt::format("- Rule number {} stays in force.\n", i);
  test::write_text(home.user_data_root() / "OSTREL.md", rules);
  answer("Fine");
  auto result = run(request_saying("hello"));
  ASSERT_TRUE(result) << result.error();
  const std::string body = model_requests().at(0).body;
  EXPECT_NE(body.find("- Rule number 10 stays in force."), std::string::npos);
  EXPECT_EQ(body.find("- Rule number 20000 stays in force."), std::string::npos);
  EXPECT_NE(body.find("more bytes of these rules are left out: at most 64 KiB of OSTREL.md is read."),
            std::string::npos);
  EXPECT_LT(body.size(), 4 * memory::prompt_rules_max_bytes) << "the request is not the size of the rules file";
}

}  // namespace
}  // namespace ostrel::chat
