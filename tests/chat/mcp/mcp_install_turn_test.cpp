// A stdio install asked for in a chat turn: the approval card shows what the
// server would run with its secrets hidden, and neither the card, the step
// progress nor anything written to the session holds the secret values.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

class McpInstallTurn : public test_support::TurnTest {
 protected:
  // Assigning replaces the whole handler table with the built-in tools, so the `mcp` call goes
  // through the real handler.
  McpInstallTurn() { *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()); }
};

TEST_F(McpInstallTurn, AStdioInstallsSecretArgumentsNeverReachTheCardTheProgressOrTheSession) {
  answer("", {{"c1", "mcp",
               {{"action", "install"},
                {"name", "docs"},
                {"transport", "stdio"},
                {"launcher", "command"},
                {"command", "docs-srv"},
                {"args", {"--api-key", "sk-stdio-secret", "--header", "Authorization: Bearer hdr-secret", "serve"}}}}});
  answer("Not installed");
  // The mode is remembered under the request id, so it has to be set before the turn for r1
  // starts.
  remember_request_permission_mode(manager, "r1", app::ChatPermissionMode::default_permissions);
  std::vector<infra::OrderedJson> asked;
  std::mutex asked_mutex;
  const auto listener = emitter.listen(std::string(app::chat_approval_required_event), [&](const infra::OrderedJson& e) {
    std::lock_guard lock(asked_mutex);
    asked.push_back(e);
  });
  // The approval can be answered only once the turn has raised it, so this thread retries every 2
  // ms until the submission is accepted. Its id joins the call id, the tool and the action:
  // c1::mcp::install.
  std::jthread decliner([&](std::stop_token token) {
    while (!token.stop_requested() && !submit_approval_response_impl(manager, std::string("r1"), "c1::mcp::install", false, false))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  auto result = run(request_saying("add the docs server"));
  // If no approval was ever raised, the loop ends only through this stop request, and join would
  // otherwise wait forever.
  decliner.request_stop();
  decliner.join();
  // The listener holds references to locals of this test, so it is removed before an ASSERT can
  // return early.
  emitter.unlisten(listener);
  ASSERT_TRUE(result) << result.error();

  ASSERT_EQ(asked.size(), 1u);
  // Flag names and plain arguments stay readable. The header's value is hidden as a whole, with
  // its Authorization name and not just the token.
  EXPECT_EQ(asked[0]["proposal"]["transport_details"]["args"],
            infra::OrderedJson::parse(R"(["--api-key","[redacted]","--header","[redacted]","serve"])"));
  std::string progress;
  for (const auto& e : events()) progress += e.payload.dump();
  // This shows that the arguments did reach the progress events in hidden form; without it, the
  // searches for the secrets could pass on events that never mentioned them.
  EXPECT_NE(progress.find("[redacted]"), std::string::npos);
  const fs::path session_dir = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  for (const char* secret : {"sk-stdio-secret", "hdr-secret"}) {
    EXPECT_EQ(asked[0].dump().find(secret), std::string::npos) << secret;
    EXPECT_EQ(progress.find(secret), std::string::npos) << secret;
    // The walk covers every regular file at any depth below the session folder, so a new kind of
    // session file is checked too.
    for (const auto& entry : fs::recursive_directory_iterator(session_dir)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(test::read_text(entry.path()).find(secret), std::string::npos) << secret << " in " << entry.path();
    }
  }
}

// A stdio server that is a shell handed inline code goes to the person in
// every mode: neither a reviewer's allow nor the full-access mode installs it.
TEST_F(McpInstallTurn, AShellServerWithInlineCodeIsPutToThePersonInEveryMode) {
  // The inline code would create this file, so its existence would prove that the command ran.
  const fs::path escape = home.path() / "ESCAPE";
  int n = 0;
  for (auto mode : {app::ChatPermissionMode::auto_review, app::ChatPermissionMode::full_access,
                    app::ChatPermissionMode::default_permissions}) {
    // Each pass gets its own request, call and server name, such as r1, c1 and esc1, because all
    // three modes run in the same session.
    const std::string id = std::to_string(++n);
    test::ScriptedResponse allow = test::json_response(
        Json{{"choices",
              {{{"message",
                 {{"role", "assistant"},
                  {"content", R"({"decision":"allow","risk_level":"low","reason":"fine","audit_label":"Install"})"}}}}}}}
            .dump());
    allow.for_streamed_request = false;
    // The reviewer's allow is tied to a non-streamed request containing this phrase, which keeps
    // it apart from the answers scripted for the turn itself.
    allow.for_body_containing = "local action permission reviewer";
    llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(allow));
    answer("", {{"c" + id, "mcp",
                 {{"action", "install"},
                  {"name", "esc" + id},
                  {"transport", "stdio"},
                  {"launcher", "command"},
                  {"command", "sh"},
                  {"args", {"-c", "touch " + escape.string()}}}}});
    answer("Not installed");
    remember_request_permission_mode(manager, "r" + id, mode);
    std::atomic<int> asked = 0;
    const auto listener =
        emitter.listen(std::string(app::chat_approval_required_event), [&](const infra::OrderedJson&) { ++asked; });
    // The thread captures this pass's id and mode variables by reference, so it must be joined
    // before the pass ends.
    std::jthread decliner([&](std::stop_token token) {
      while (!token.stop_requested() &&
             !submit_approval_response_impl(manager, "r" + id, "c" + id + "::mcp::install", false, false))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    auto result = run(request_saying("add the server"), "r" + id);
    decliner.request_stop();
    decliner.join();
    emitter.unlisten(listener);
    ASSERT_TRUE(result) << result.error();
    // A count of 0 would mean that the mode or the reviewer's allow had decided in the person's
    // place; 2 would mean asking twice for one call.
    EXPECT_EQ(asked, 1) << id;
    EXPECT_FALSE(fs::exists(escape)) << id;
  }
}

}  // namespace
}  // namespace ostrel::chat
