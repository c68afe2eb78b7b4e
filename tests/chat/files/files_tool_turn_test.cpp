// A chat turn in which the model writes a session file through the `files`
// tool, probes it, and is refused a path that climbs out of the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/files/files_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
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

  // A second turn of the session with the state file turned into a folder: the call
  // still succeeds and the model is told the state was not saved.
  fs::remove(*state_file);
  fs::create_directories(*state_file);
  answer(R"({"relation": "continue", "confidence": 0.9})");  // the mission router's look at the new message
  answer("", {{"c3", "files", {{"action", "write"}, {"path_ref", "@session/other.py"}, {"content", "print(2)"}}}});
  answer("Done again");
  auto again = run(request_saying("write another"));
  ASSERT_TRUE(again) << again.error();
  // The stored result the model can read back holds the warning.
  bool warned = false;
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    if (entry.is_regular_file() && entry.path().parent_path().filename() == "tr_r1_1_c3" &&
        test::read_text(entry.path()).find("warnings") != std::string::npos)
      warned = true;
  EXPECT_TRUE(warned);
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

}  // namespace
}  // namespace ostrel::chat
