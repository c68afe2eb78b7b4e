#include <gtest/gtest.h>

#include "tools/digests/exec_digest.hpp"
#include "support/json_literal.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

using ::ostrel::test::j;

TEST(ExecDigest, TheActionComesFromTheInputThenTheResultElseRun) {
  EXPECT_EQ(build_exec_digest(j("{}"), j("{}")), j(R"({"action": "run"})"));
  EXPECT_EQ(build_exec_digest(j(R"({"action": "  "})"), j(R"({"action": "stop"})"))["action"], "stop");
  EXPECT_EQ(build_exec_digest(j(R"({"action": "LIST"})"), j(R"({"processes": []})")), j(R"({"action": "LIST"})"));
}

TEST(ExecDigest, ARunReadsTheResultFirstAndTheInputOnlyWhenTheResultGivesNothing) {
  auto digest = build_exec_digest(
      j(R"({"command": "python3", "args": null, "background": true, "process_id": "p-in", "cwd_ref": "@session/w",
            "env_keys": ["A", " ", "B", 3]})"),
      j(R"({"status": " running ", "command": "ignored", "args": ["x"], "background": "true", "process_id": " p1 ",
            "success": false, "pid": 42, "exit_code": null, "duration_ms": 15, "env_keys": ["A"],
            "message": "  started  ", "stdout_preview": "   ", "stdout": "hello", "stderr_preview": "oops"})"));
  EXPECT_EQ(digest, j(R"({"action": "run", "status": "running", "command_preview": "python3", "process_id": "p1",
                          "cwd_ref": "@session/w", "background": true, "success": false, "pid": 42,
                          "duration_ms": 15, "env_keys_count": 2, "message": "started",
                          "stdout_preview": "hello", "stderr_preview": "oops"})"));
  // Without "args" in the input the result's arguments are used.
  EXPECT_EQ(build_exec_digest(j(R"({"command": "ls"})"), j(R"({"args": ["-l", "my dir"]})"))["command_preview"],
            R"(ls -l "my dir")");
}

TEST(ExecDigest, OutputPreviewsAreCutBy280CharactersInEveryScript) {
  for (const std::string unit : {"a", "ж", "漢", "🚀"}) {
    std::string out, kept;
    for (int i = 0; i < 300; ++i) out += unit;
    for (int i = 0; i < 280; ++i) kept += unit;
    std::string message;
    for (int i = 0; i < 250; ++i) message += unit;
    auto digest = build_exec_digest(j("{}"), Json{{"stdout", out}, {"stderr", kept}, {"message", message}});
    EXPECT_EQ(digest["stdout_preview"], kept + "...") << unit;
    EXPECT_EQ(digest["stderr_preview"], kept) << unit;
    EXPECT_EQ(digest["message"].get<std::string>().size(), 240 * unit.size() + 3) << unit;
  }
}

TEST(ExecDigest, AListingCountsAllProcessesAndShowsEightEntries) {
  Json processes = Json::array({Json::object(), "not a process", Json{{"unknown", 1}}});
  for (int i = 0; i < 12; ++i) {
    processes.push_back({{"process_id", "p" + std::to_string(i)},
                         {"status", i < 3 ? "running" : (i == 3 ? "Running" : "exited")},
                         {"orphaned", i >= 10},
                         {"command", "sleep"},
                         {"args", {std::to_string(i)}}});
  }
  auto digest = build_exec_digest(j(R"({"action": "list"})"), Json{{"processes", processes}});
  EXPECT_EQ(digest["count"], 15);
  EXPECT_EQ(digest["running_count"], 3);
  EXPECT_EQ(digest["orphaned_count"], 2);
  ASSERT_EQ(digest["processes"].size(), 8u);
  EXPECT_EQ(digest["processes"][0],
            j(R"({"process_id": "p0", "status": "running", "orphaned": false, "command_preview": "sleep 0"})"));
  EXPECT_EQ(digest["processes"][7]["process_id"], "p7");

  // The result's own count wins, as a number or a text of digits.
  EXPECT_EQ(build_exec_digest(j(R"({"action": "list"})"), j(R"({"count": " 40 ", "processes": []})"))["count"], 40);
  EXPECT_EQ(build_exec_digest(j(R"({"action": "list"})"), j(R"({"count": -1})"))["count"], 0);
}

TEST(ExecDigest, AListedProcessKeepsOnlyTheKeysItsSourceGives) {
  auto digest = build_exec_digest(j(R"({"action": "list"})"), j(R"({"processes": [
      {"pid": 7, "started_at_ms": null, "stdin_open": "no", "registry_scope": " session ",
       "stderr": "  late error  ", "bytes_written": 0, "env_keys": ["PATH"]}]})"));
  EXPECT_EQ(digest["processes"][0], j(R"({"pid": 7, "registry_scope": "session", "stderr_preview": "late error",
                                          "bytes_written": 0, "env_keys_count": 1})"));
}

}  // namespace
}  // namespace ostrel::tools
