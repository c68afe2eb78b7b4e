// A later turn of a session that points back at what an earlier turn's tool
// wrote: its signals see the earlier work and the routing log shows both.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chat/requests/running_requests.hpp"
#include "chat/tool_calls/builtin_tool_handlers.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "context_packs/turn_context_index.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

// Runs two turns of one session through the whole chat path and checks the outcome in two places:
// the turn context index saved with the session, and the routing log. The first turn writes a file
// by a tool call; the second asks about "this file" and must find that work. Scripted answers are
// used up in order, so they have to match the model calls each turn makes.
class TurnSignalsTurn : public test_support::TurnTest {
 protected:
  // Fills the object behind the shared pointer: chat_app was built with that pointer, so giving
  // tool_handlers a new one would not reach it.
  TurnSignalsTurn() { *tool_handlers = builtin_tool_handlers(std::make_shared<tools::ExecRuntimeState>()); }

  // The permission mode is remembered per request id, so it is set before each turn runs.
  std::expected<void, std::string> run_turn(const app::ChatRequest& request, const std::string& request_id) {
    remember_request_permission_mode(manager, request_id, app::ChatPermissionMode::full_access);
    return run(request, request_id);
  }
};

TEST_F(TurnSignalsTurn, ASecondTurnPointingAtTheFileTheFirstWroteFindsItsWorkReusable) {
  answer("", {{"c1", "files", {{"action", "write"}, {"path_ref", "@session/notes.md"}, {"content", "quarterly totals"}}}});
  answer("Noted.");
  app::ChatRequest request = request_saying("note the quarterly totals");
  auto first = run_turn(request, "r1");
  ASSERT_TRUE(first) << first.error();

  answer(R"({"relation": "continue", "confidence": 0.9})");  // the mission router's look at the new message
  answer("They are the quarterly totals.");
  // The request carries the whole conversation, so the first reply and the new message are
  // appended to it.
  request.messages.push_back({"assistant", "Noted.", {}});
  request.messages.push_back({"user", "summarize this file for me", {}});
  auto second = run_turn(request, "r2");
  ASSERT_TRUE(second) << second.error();

  const auto session = runtime::get_session_state(*manager.sessions, "s1").value();
  const auto index = context_packs::load_turn_context_index(session);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->turn_diagnostics.size(), 2u);
  const auto& latest = index->turn_diagnostics.back();
  EXPECT_EQ(latest.request_id, "r2");
  ASSERT_TRUE(latest.runtime_signals);
  EXPECT_NE(latest.runtime_signals->working_set_relevance, context_packs::SignalLevel::low);
  EXPECT_TRUE(latest.runtime_signals->artifact_reuse_ready);

  const std::string log = logged.log();
  EXPECT_NE(log.find("[routing] request=r1 runtime_signals=working_set_relevance=low "), std::string::npos) << log;
  EXPECT_NE(log.find("[routing] request=r2 runtime_signals=working_set_relevance=medium "), std::string::npos);
}

}  // namespace
}  // namespace ostrel::chat
