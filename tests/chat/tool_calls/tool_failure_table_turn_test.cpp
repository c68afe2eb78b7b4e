// Every tool the registry offers (the fifteen built-ins and an MCP tool),
// called in a turn against the model double the way it fails: a call that
// fails at run time, a call refused for its input, and a call whose approval
// the user declines. What the model is sent next must carry the failure (the
// payload's status "error", the error text, the code when the failure has
// one), never an "ok" summary; a declined approval ends the turn with the
// cancelled answer, and the stored result is the declined-approval value.
//
// Cells left out, because the tool offers no way to reach them:
//   ask              refused: any input asks (a missing question asks "Please clarify");
//                    declined: it asks no approval
//   user             fail: saving preferences has no run-time failure a call can cause;
//                    declined: it asks no approval
//   stat             fail: reading usage has no run-time failure a call can cause;
//                    declined: it asks no approval
//   web_fetch, images, report, tool_result_read, the MCP tool
//                    declined: they ask no approval
//   office           declined: only "run_builder" asks, once a workspace holds a
//                    builder and the runtime is in place (the office tests drive it)
//   runtime          declined: the session's environment lies in the application's
//                    own folder, which is trusted without a question, and a dependency
//                    that would need one is refused before any question
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/chat_events.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/text/json_members.hpp"
#include "mcp/mcp_servers/mcp_server_store.hpp"
#include "runtime/session_access.hpp"
#include "support/loopback_server.hpp"
#include "support/mcp_http_double.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

enum class Outcome { fails, refused, declined };

struct Row {
  std::string name;  // the test's name
  std::string tool;
  Json input;
  Outcome outcome;
  // fails and refused: a text the model must read in the error, and the
  // failure's code when it has one.
  std::string error_text = {};
  std::optional<std::string> error_code = std::nullopt;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

constexpr std::string_view mcp_tool = "mcp_docs__lookup";

class ToolFailureTable : public test_support::TurnTest, public ::testing::WithParamInterface<Row> {
 protected:
  ToolFailureTable() {
    *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>());
    // Pages come from a reader that fails every fetch.
    reader.handle_unrouted([](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("reader down", "text/plain");
    });
    home.set_env("OSTREL_WEB_READER_BASE_URL", reader.base_url() + "/");
    test::write_text(home.user_data_root() / "skills" / "demo" / "SKILL.md",
                     "---\nname: demo\ndescription: The demo skill\n---\nBody\n");
    test::write_text(session_dir() / "task.py", "print('hello')\n");

    mcp_server.set_call_result(Json{{"isError", true},
                                    {"content", Json::array({{{"type", "text"}, {"text", "quota exhausted for lookup"}}})}});
    mcp::McpServersStateStore store;
    store.servers["docs"] = mcp::McpServerEntry{
        .name = "docs",
        .enabled = true,
        .transport = {.config = runtime::McpStreamableHttpTransport{.url = mcp_server.url()}},
        .tool_snapshots = {{.name = "lookup",
                            .alias = std::string(mcp_tool),
                            .description = "Looks a term up",
                            .mcp_role = "execute",
                            .input_schema = Json{{"type", "object"},
                                                 {"properties", {{"query", {{"type", "string"}}}}},
                                                 {"required", {"query"}}}}}};
    const auto written =
        mcp::write_state_store_to_path_unlocked(home.user_data_root() / "mcp" / ".state" / "servers.json", store);
    EXPECT_TRUE(written) << written.error();
  }

  fs::path session_dir() { return runtime::get_session_state(*manager.sessions, "s1").value().session_dir; }

  // Runs the turn, answering every approval it asks: declined for a row that
  // declines, approved otherwise (so the call goes on to its own failure).
  std::expected<void, std::string> run_answering_approvals(bool approve) {
    std::mutex mutex;
    std::vector<std::string> asked;
    const auto listener = emitter.listen(std::string(app::chat_approval_required_event), [&](const infra::OrderedJson& e) {
      std::lock_guard lock(mutex);
      asked.push_back(e.value("toolCallId", e.value("tool_call_id", std::string())));
    });
    std::jthread answerer([&](std::stop_token token) {
      std::set<std::string> answered;
      while (!token.stop_requested()) {
        std::vector<std::string> pending;
        {
          std::lock_guard lock(mutex);
          for (const auto& id : asked)
            if (!answered.contains(id)) pending.push_back(id);
        }
        for (const auto& id : pending)
          if (submit_approval_response_impl(manager, std::string("r1"), id, approve, false)) answered.insert(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    auto result = run(request_saying("do the task"));
    answerer.request_stop();
    answerer.join();
    emitter.unlisten(listener);
    approvals_asked = asked.size();
    return result;
  }

  Json tool_message(const std::string& body, std::string_view call_id) {
    const Json request = Json::parse(body);
    for (const Json& message : request["messages"])
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
        return Json::parse(message["content"].get<std::string>());
    ADD_FAILURE() << "no tool message for " << call_id;
    return Json::object();
  }

  Json stored_result(std::string_view call_id) {
    const fs::path file = tools::artifact_folder(runtime::get_session_state(*manager.sessions, "s1").value(),
                                                 tools::artifact_ref_for("r1", 1, call_id)) /
                          tools::wire_result_file_name;
    if (!fs::exists(file)) return Json();
    Json value = Json::parse(test::read_text(file));
    if (value.is_string())
      if (auto parsed = infra::json_parse(value.get<std::string>())) return *parsed;
    return value;
  }

  test::LoopbackServer reader;
  test::McpHttpDouble mcp_server;
  std::size_t approvals_asked = 0;
};

TEST_P(ToolFailureTable, TheModelIsToldTheFailure) {
  const Row& row = GetParam();
  // A question nobody answers ends quickly.
  if (row.tool == "ask") home.set_env("OSTREL_TEST_TIME_SCALE", "0.002");
  answer("", {{"c1", row.tool, row.input}});
  answer("Noted.");
  auto result = run_answering_approvals(row.outcome != Outcome::declined);
  ASSERT_TRUE(result) << result.error();
  const auto requests = model_requests();

  if (row.outcome == Outcome::declined) {
    EXPECT_GE(approvals_asked, 1u);
    ASSERT_EQ(requests.size(), 1u) << "a declined approval ends the turn without asking the model again";
    const Json stored = stored_result("c1");
    EXPECT_TRUE(is_approval_rejected_payload(stored)) << stored.dump();
    ASSERT_EQ(done_events().size(), 1u);
    EXPECT_EQ(done_events()[0]["content"], build_approval_rejected_final_response("en", stored));
    return;
  }

  ASSERT_EQ(requests.size(), 2u);
  const Json told = tool_message(requests[1].body, "c1");
  const std::string text = told.dump();
  EXPECT_EQ(told.value("status", ""), "error") << text;
  // The short error, and beside it the structured error's reason and code.
  const std::string error = told.contains("error") ? told["error"].dump() : "";
  const Json* details = infra::json_member(told, "error_details");
  const std::string reason = details != nullptr ? details->value("reason", "") : "";
  EXPECT_TRUE(error.find(row.error_text) != std::string::npos || reason.find(row.error_text) != std::string::npos)
      << text;
  if (row.error_code) {
    const std::string code = details != nullptr ? details->value("error_code", "") : "";
    EXPECT_TRUE(code == *row.error_code || error.find(*row.error_code) != std::string::npos) << text;
  }
  EXPECT_EQ(text.find(R"("status":"ok")"), std::string::npos) << text;
}

const Row rows[] = {
    // web_fetch
    {"web_fetch_fails", "web_fetch", {{"url", "https://notes.example.test/a"}}, Outcome::fails, "503"},
    {"web_fetch_refused", "web_fetch", {{"url", "ftp://notes.example.test/a"}}, Outcome::refused, "only supports URLs"},
    // files
    {"files_fails", "files", {{"action", "cat"}, {"path_ref", "@session/missing.txt"}}, Outcome::fails, "missing.txt"},
    {"files_refused", "files", {{"action", "cat"}}, Outcome::refused, "missing field `path_ref`"},
    {"files_declined", "files", {{"action", "write"}, {"path_ref", "@ostrel_rules"}, {"content", "- Tabs.\n"}},
     Outcome::declined},
    // office
    {"office_fails", "office",
     {{"action", "finalize"},
      {"artifact_type", "docx"},
      {"workspace_ref", "@session/office/nothing"},
      {"final_ref", "@session/office/nothing/final/report.docx"}},
     Outcome::fails, "Final Office file does not exist.", "OFFICE_FINAL_MISSING"},
    {"office_refused", "office", {{"action", "plan_workspace"}, {"artifact_type", "DOCS"}}, Outcome::refused,
     "Unsupported Office artifact type 'docs'"},
    // skills
    {"skills_fails", "skills", {{"action", "load"}, {"name", "nowhere"}}, Outcome::fails, "nowhere", "SKILL_NOT_FOUND"},
    {"skills_refused", "skills", {{"action", "explode"}}, Outcome::refused, "explode"},
    {"skills_declined", "skills", {{"action", "disable"}, {"name", "demo"}}, Outcome::declined},
    // mcp
    {"mcp_fails", "mcp", {{"action", "refresh"}, {"name", "nowhere"}}, Outcome::fails, "nowhere", "MCP_SERVER_NOT_FOUND"},
    {"mcp_refused", "mcp", {{"action", "explode"}}, Outcome::refused, "Unknown mcp action"},
    {"mcp_declined", "mcp", {{"action", "delete"}, {"name", "docs"}}, Outcome::declined},
    // python
    {"python_fails", "python", {{"action", "run"}, {"script_ref", "@session/missing.py"}}, Outcome::fails,
     "did not resolve to an existing file", "PATH_HANDLE_SCOPE_VIOLATION"},
    {"python_refused", "python", {{"action", "run"}, {"script", "print(1)"}}, Outcome::refused,
     "legacy 'script'/'cwd' are unsupported", "PATH_HANDLE_REQUIRED"},
    {"python_declined", "python", {{"action", "run"}, {"script_ref", "@session/task.py"}}, Outcome::declined},
    // runtime
    {"runtime_fails", "runtime", {{"action", "rebuild"}}, Outcome::fails, "no manifest found",
     "RUNTIME_REBUILD_UNAVAILABLE"},
    {"runtime_refused", "runtime", {{"action", "explode"}}, Outcome::refused, "Unknown runtime action"},
    // exec
    {"exec_fails", "exec", {{"action", "run"}, {"command", "ls"}, {"args", {"/nowhere-at-all"}}}, Outcome::fails,
     "exited with code 2", "EXEC_NONZERO_EXIT"},
    {"exec_refused", "exec", {{"action", "run"}}, Outcome::refused, "run requires non-empty command", "EXEC_ARGS_INVALID"},
    {"exec_declined", "exec", {{"action", "run"}, {"command", "bash"}, {"args", {"-c", "echo hi"}}},
     Outcome::declined},
    // ask
    {"ask_fails", "ask", {{"question", "Which file?"}}, Outcome::fails, "Ask timed out"},
    // scheduler
    {"scheduler_fails", "scheduler",
     {{"action", "create_one_time"},
      {"prompt", "remind me"},
      {"trigger_mode", "at_local_datetime"},
      {"local_datetime", "2001-01-01 09:00"}},
     Outcome::fails, "local_datetime must be in the future", "SCHEDULER_CREATE_FAILED"},
    {"scheduler_refused", "scheduler", {{"action", "create_one_time"}, {"prompt", "remind me"}, {"trigger_mode", "bogus"}},
     Outcome::refused, "Unsupported trigger_mode: bogus", "SCHEDULER_CREATE_FAILED"},
    {"scheduler_declined", "scheduler",
     {{"action", "create_one_time"}, {"prompt", "remind me"}, {"trigger_mode", "after_minutes"}, {"after_minutes", 30}},
     Outcome::declined},
    // user
    {"user_refused", "user", {{"mode", "bogus"}}, Outcome::refused, "Unknown user mode: bogus"},
    // images
    {"images_fails", "images", {{"action", "inspect"}, {"images", {"@session/missing.png"}}}, Outcome::fails,
     "missing.png"},
    {"images_refused", "images", {{"action", "explode"}}, Outcome::refused, "explode"},
    // stat
    {"stat_refused", "stat", {{"action", "usage"}, {"scope", "bogus"}}, Outcome::refused, "bogus"},
    // report
    {"report_fails", "report", {{"action", "render_fast"}, {"spec", {{"title", 5}}}}, Outcome::fails, "spec"},
    {"report_refused", "report", {{"action", "explode"}}, Outcome::refused, "report: unknown action 'explode'"},
    // tool_result_read
    {"tool_result_read_fails", "tool_result_read", {{"artifact_ref", "tr_r0_1_gone"}}, Outcome::fails,
     "failed to load artifact"},
    {"tool_result_read_refused", "tool_result_read", {{"artifact_ref", "  "}}, Outcome::refused,
     "requires a non-empty artifact_ref"},
    // an MCP tool
    {"mcp_tool_fails", std::string(mcp_tool), {{"query", "ostrel"}}, Outcome::fails, "quota exhausted for lookup"},
    {"mcp_tool_refused", std::string(mcp_tool), {{"term", "ostrel"}}, Outcome::refused, "/query: is required",
     "MCP_INPUT_SCHEMA_VALIDATION_ERROR"},
};

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolFailureTable, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::chat
