// The files tool entry: the argument record's refusals, exact action names,
// the transactional routing of an append with "write_id", the order of the
// checks before an operation, handle escapes, and the two log lines.
#include "tools/files/tool_fs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infra/log/log.hpp"
#include "tools/files/files_tool_fixture.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;

using ::ostrel::test::j;

// Calls reach the tool through the fixture's session, and the log file is read back from the
// fixture's home. The logger keeps state beyond one test, so it is reset on both sides of each.
class ToolFsEntry : public test_support::FilesToolFixture {
 protected:
  ToolFsEntry() { infra::reset_log_state_for_tests(); }
  // A derived destructor runs before its base's, so the logger is reset while the fixture's
  // members still exist.
  ~ToolFsEntry() override { infra::reset_log_state_for_tests(); }

  // Hands back the result untouched, since these tests look at failures more often than at values.
  std::expected<Json, std::string> call(const Json& input) { return tool_fs(session, input); }
  // Reads the whole file at every call, so a test has to fetch the text again after a further tool
  // call.
  std::string log() { return test::read_text(home.user_data_root() / "app.log"); }
};

TEST_F(ToolFsEntry, RefusesArgumentsOfTheWrongShapeWithTheReadersMessage) {
  struct Case {
    const char* input;
    std::string error;
  };
  // Rows with this prefix fail while the argument record is read. Rows without it, such as "LS"
  // and " ls", passed that stage and fail on the action name, which is compared exactly, with no
  // trimming or case folding.
  const std::string prefix = "Invalid files tool arguments: ";
  // The rows also fix how numbers are taken. 5.0 and 1e2 are refused as floating point although
  // their values are whole, and -1 has the right type but is out of range.
  for (const auto& c : std::vector<Case>{
           {R"({})", prefix + "missing field `action`"},
           {R"({"action": "ls"})", prefix + "missing field `path_ref`"},
           {R"({"action": "ls", "path_ref": null})", prefix + "invalid type: null, expected a string"},
           {R"({"action": 7, "path_ref": "@session"})", prefix + "invalid type: integer `7`, expected a string"},
           {R"({"action": "rm", "path_ref": "@session/a", "recursive": "yes"})",
            prefix + "invalid type: string \"yes\", expected a boolean"},
           {R"({"action": "head", "path_ref": "@session/a", "lines": "10"})",
            prefix + "invalid type: string \"10\", expected an integer"},
           {R"({"action": "head", "path_ref": "@session/a", "lines": 5.0})",
            prefix + "invalid type: floating point `5.0`, expected an integer"},
           {R"({"action": "head", "path_ref": "@session/a", "offset": -1})",
            prefix + "invalid value: -1, expected an unsigned integer in range"},
           {R"({"action": "tree", "path_ref": "@session", "max_depth": 1e2})",
            prefix + "invalid type: floating point `100.0`, expected an integer"},
           {R"({"action": "write", "path_ref": "@session/a", "content": 3})",
            prefix + "invalid type: integer `3`, expected a string"},
           {R"(["ls", "@session"])", prefix + "invalid type: sequence, expected struct FsArgs"},
           {R"({"action": "LS", "path_ref": "@session"})", "Unknown files action: LS"},
           {R"({"action": " ls", "path_ref": "@session"})", "Unknown files action:  ls"},
       }) {
    auto result = call(j(c.input));
    // Has to stop the test, because reading error() from a successful result is undefined.
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error(), c.error) << c.input;
  }
}

TEST_F(ToolFsEntry, IgnoresKeysThatAreNoArguments) {
  // Unknown keys are skipped whatever their type. A null in the optional "lines" counts as not
  // given, whereas a null path_ref is refused in the test above.
  auto listed = call(j(R"({"action": "ls", "path_ref": "@session", "bogus": {"x": 1}, "sequence": 3,
                           "lines": null, "source_artifact_ref": "@tool:a:b"})"));
  ASSERT_TRUE(listed) << listed.error();
  // The session folder is empty at the start of a test, so a count of zero shows the listing
  // itself ran.
  EXPECT_EQ((*listed)["count"], 0);
}

TEST_F(ToolFsEntry, LogsTheStartOfEveryCallAndOnlyTheArgumentFailure) {
  // With no action in the input, the start line is still written and carries "unknown" in its
  // place.
  ASSERT_FALSE(call(j(R"({"path_ref": "@session"})")));
  std::string text = log();
  EXPECT_NE(text.find("tool.call.start"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("action":"unknown")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("status":"started")"), std::string::npos) << text;
  EXPECT_NE(text.find("tool.call.failed"), std::string::npos) << text;
  // The logged code is the bare reader message, without the prefix that the caller gets in the
  // error.
  EXPECT_NE(text.find(R"("error_code":"missing field `action`")"), std::string::npos) << text;

  // Both the logger state and the file are cleared, so the text read below belongs to the second
  // call alone. A failure line left from the first call would break the last check of this test.
  infra::reset_log_state_for_tests();
  fs::remove(home.user_data_root() / "app.log");
  // The arguments are well formed here and only the handle is unknown. The call fails, yet the log
  // gets its start line without a "tool.call.failed" line.
  ASSERT_FALSE(call(j(R"({"action": "ls", "path_ref": "@nowhere"})")));
  text = log();
  EXPECT_NE(text.find(R"("action":"ls")"), std::string::npos) << text;
  EXPECT_EQ(text.find("tool.call.failed"), std::string::npos) << text;
}

TEST_F(ToolFsEntry, AnAppendWithAWriteIdNeverFallsThroughToTheOneShotAppend) {
  // The presence of the key decides the route, not its value: a null write_id is kept away from
  // the plain append just like a real one.
  for (const char* input : {R"({"action": "append", "path_ref": "@session/a.txt", "content": "x", "write_id": null})",
                            R"({"action": "append", "path_ref": "@session/a.txt", "content": "x", "write_id": "w1"})"}) {
    auto result = call(j(input));
    EXPECT_FALSE(result) << input;
  }
  // Neither refused call may create the file, which also means the append below starts from
  // nothing.
  EXPECT_FALSE(fs::exists(dir / "a.txt"));

  // The same input without the key takes the plain route and creates the missing file.
  auto appended = call(j(R"({"action": "append", "path_ref": "@session/a.txt", "content": "x"})"));
  ASSERT_TRUE(appended) << appended.error();
  EXPECT_EQ(test::read_text(dir / "a.txt"), "x");
}

TEST_F(ToolFsEntry, ChecksContentBeforeTheHandleAndTheHandleBeforeTheOperation) {
  // The handle is unknown as well, so the message shows which check runs first. Swapping the two
  // checks would report the handle here.
  EXPECT_EQ(call(j(R"({"action": "write", "path_ref": "@nowhere/a"})")).error(), "content required for write");
  // A null content counts as missing, with the same message as an absent key.
  EXPECT_EQ(call(j(R"({"action": "append", "path_ref": "@nowhere/a", "content": null})")).error(),
            "content required for append");
  // With content supplied, the same unknown handle is now the first thing to fail.
  auto unknown = call(j(R"({"action": "write", "path_ref": "@nowhere/a", "content": "x"})"));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("PATH_HANDLE_NOT_FOUND"), std::string::npos) << unknown.error();
  // A bare file name is refused with a code of its own, which separates "not a handle" from "no
  // such handle".
  auto not_a_handle = call(j(R"({"action": "stat", "path_ref": "notes.txt"})"));
  ASSERT_FALSE(not_a_handle);
  EXPECT_NE(not_a_handle.error().find("PATH_HANDLE_REQUIRED"), std::string::npos) << not_a_handle.error();
}

TEST_F(ToolFsEntry, RefusesEscapesAndWritesThroughReadOnlyHandles) {
  fs::create_directories(home.path() / ".ssh");
  // The file really exists, so the refusals below cannot be explained by a missing target, and its
  // content shows later whether a write got through.
  test::write_text(home.path() / ".ssh/id_rsa", "secret");
  // The first four inputs climb out of the session folder by different numbers of steps, for reads
  // and writes alike. The last two stay inside their folder but ask to write through a read-only
  // handle.
  for (const char* input : {
           R"({"action": "exists", "path_ref": "@session/../../.ssh/id_rsa"})",
           R"({"action": "stat", "path_ref": "@session/../.ssh/id_rsa"})",
           R"({"action": "ls", "path_ref": "@session/sub/../../.ssh"})",
           R"({"action": "write", "path_ref": "@session/../../.ssh/id_rsa", "content": "x"})",
           R"({"action": "append", "path_ref": "@folder:ro/new.txt", "content": "x"})",
           R"({"action": "write", "path_ref": "@folder:ro/new.txt", "content": "x"})",
       }) {
    auto result = call(j(input));
    ASSERT_FALSE(result) << input;
    // Only the shared beginning of the code is checked, because escapes and read-only handles need
    // not report the same one.
    EXPECT_NE(result.error().find("PATH_HANDLE_"), std::string::npos) << input << ": " << result.error();
  }
  EXPECT_EQ(test::read_text(home.path() / ".ssh/id_rsa"), "secret");
  EXPECT_FALSE(fs::exists(mount / "new.txt"));
  // Reading through the read-only handle is allowed.
  ASSERT_TRUE(call(j(R"({"action": "ls", "path_ref": "@folder:ro"})")));
}

TEST_F(ToolFsEntry, RefusesTheInternalSourceIndex) {
  // The file is created first, so the refusal comes from its place in the folder and not from its
  // absence.
  test::write_text(dir / "source_index/cards.json", "{}");
  // Even "exists" fails instead of answering true or false, so a caller learns nothing about the
  // index from any of the four actions.
  for (const char* action : {"ls", "tree", "stat", "exists"}) {
    auto result = call(Json{{"action", action}, {"path_ref", "@session/source_index/cards.json"}});
    ASSERT_FALSE(result) << action;
    // The code has to open the message; the explanation after it is left free.
    EXPECT_TRUE(result.error().starts_with("SOURCE_INDEX_INTERNAL_ONLY: ")) << result.error();
  }
}

}  // namespace
}  // namespace ostrel::tools
