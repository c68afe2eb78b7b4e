// What the files tool's registration adds to the common handling of its
// calls: the loop guard's key and hint, and the retry hint of a malformed
// append or write.
#include <gtest/gtest.h>

#include "chat/files/files_tool.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "chat/tool_calls/tool_loop_guard.hpp"

namespace {

using namespace ostrel::chat;
using ostrel::infra::Json;
using ostrel::llm::ToolUseRequest;

// The id is the same for every call, so when two calls are treated differently the cause is their
// name or input.
ToolUseRequest call(std::string name, Json input) { return {"call_1", std::move(name), std::move(input)}; }

const Json failed_result{{"status", "failed"}};

class FilesCallHooks : public ::testing::Test {
 protected:
  // Registration is what puts the hooks under test into the handlers. The helpers below pass those
  // same handlers on, so without this step they would see a table with no files tool in it.
  FilesCallHooks() { register_files_tool(handlers); }

  std::string key(const ToolUseRequest& c) const { return loop_guard_key_for_tool(c, &handlers); }
  // Failures add up in the caller's object, so a test decides how many calls share one history.
  // The tests record two, which is enough for the next identical call to be refused.
  void fail(ToolLoopFailures& failures, const ToolUseRequest& c, int times = 1) const {
    for (int i = 0; i < times; ++i)
      tool_loop_guard_record_result(failures, c, failed_result, false, error_text_from_result, &handlers);
  }
  std::optional<Json> block(const ToolLoopFailures& failures, const ToolUseRequest& c) const {
    return tool_loop_guard_block_result(failures, c, &handlers);
  }

  ToolHandlers handlers;
};

TEST_F(FilesCallHooks, TheGuardKeyIgnoresTheReadWindowAndTheActionsForm) {
  // The second call differs in the action's case and padding, the space after the path, the offset
  // and the limit, yet gets the same key. Reading another window of a file therefore does not
  // start a new failure count.
  EXPECT_EQ(key(call("files", {{"action", "read"}, {"path", "@session/a.txt"}, {"offset", 0}})),
            key(call("files", {{"action", " READ "}, {"path", "@session/a.txt "}, {"offset", 400}, {"limit", 10}})));
}

TEST_F(FilesCallHooks, TheGuardKeyNamesTheFilesActionAndTarget) {
  // A missing action becomes "?" in the key, so the target keeps its place.
  EXPECT_EQ(key(call("files", {{"path", "@session/a"}})), "files|?|@session/a");
  // When both are given, path_ref wins over path.
  EXPECT_EQ(key(call("files", {{"action", "read"}, {"path_ref", "@tool:x"}, {"path", "@session/a"}})),
            "files|read|@tool:x");
  // The action is lowercased but the path is not, since paths that differ in case may be different
  // files.
  EXPECT_EQ(key(call("files", {{"action", "read"}, {"path", "@session/A.txt"}})), "files|read|@session/A.txt");
  // No exec tool is registered here, so its key is the tool name and the whole input as JSON.
  EXPECT_EQ(key(call("exec", {{"cmd", "ls"}})), R"(exec|{"cmd":"ls"})");
  // A transactional write's calls are told apart by the write and, for an append, the chunk.
  EXPECT_EQ(key(call("files", {{"action", "append"}, {"write_id", " fw_1 "}, {"sequence", 3}, {"content", "x"}})),
            "files|append||fw_1|3");
  // The target and the sequence are missing, and both leave an empty field: the bars stay, so the
  // write id is still the fourth field.
  EXPECT_EQ(key(call("files", {{"action", "finish_write"}, {"write_id", "fw_1"}})), "files|finish_write||fw_1|");
}

TEST_F(FilesCallHooks, FailedAppendsBlockOnlyTheirOwnWriteAndChunk) {
  ToolLoopFailures failures;
  auto append = [](std::string write_id, int sequence) {
    return call("files", {{"action", "append"}, {"write_id", std::move(write_id)}, {"sequence", sequence},
                          {"content", "x"}});
  };
  fail(failures, append("fw_a", 4), 2);
  EXPECT_TRUE(block(failures, append("fw_a", 4)));
  EXPECT_FALSE(block(failures, append("fw_a", 0)));
  EXPECT_FALSE(block(failures, append("fw_b", 4)));
  EXPECT_FALSE(block(failures, call("files", {{"action", "finish_write"}, {"write_id", "fw_a"}})));
}

TEST_F(FilesCallHooks, PointsReadsOfSourceIndexInternalsAtStructuredOutputs) {
  struct Case {
    const char* path;
    bool source_index_hint;
  };
  // Case and backslashes do not matter, but a path that ends at source_index, with nothing below
  // it, gets no hint.
  Case cases[] = {
      {R"(Work\Source_Index\x.json)", true},
      {"source_index/chunks.jsonl", true},
      {"@session/work/source_index", false},
      {"@session/notes.txt", false},
  };
  for (const auto& c : cases) {
    // A fresh history for each path keeps the failures of one case from counting towards the next.
    ToolLoopFailures failures;
    auto read = call("files", {{"action", "read"}, {"path", c.path}});
    fail(failures, read, 2);
    auto refusal = block(failures, read);
    ASSERT_TRUE(refusal) << c.path;
    // Comparing the match with the flag checks both directions: the hint must appear for the first
    // two paths and must not for the others.
    EXPECT_EQ((*refusal)["hint"] == "Use structured tool outputs instead of directly reading source_index internals.",
              c.source_index_hint)
        << c.path;
  }
}

TEST_F(FilesCallHooks, AMalformedWriteGetsTheChunkedWriteGuidance) {
  const std::string short_hint = "Retry with valid JSON arguments for this tool call.";
  // The length stands for the whole guidance text, so any rewording that changes it must change
  // this number too. The capitals show that tool and action match in any case.
  EXPECT_EQ(malformed_tool_hint("Files", "WRITE", &handlers).size(), 676u);
  // The short hint reads " for" where this prefix has its full stop, so 33 characters are enough
  // to tell the two apart.
  EXPECT_EQ(malformed_tool_hint("files", "append", &handlers).substr(0, 33), "Retry with valid JSON arguments. ");
  EXPECT_EQ(malformed_tool_hint("files", "begin_write", &handlers), short_hint);
  EXPECT_EQ(malformed_tool_hint("files", std::nullopt, &handlers), short_hint);
  EXPECT_EQ(malformed_tool_hint("exec", "write", &handlers), short_hint);
}

}  // namespace
