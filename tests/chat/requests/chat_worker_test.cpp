// start_chat and the chat worker with a stand-in turn: what the worker
// reports for each way a turn ends, and in which order.
#include "chat/requests/chat_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "chat/requests/approvals.hpp"
#include "chat/requests/chat_requests.hpp"
#include "chat/requests/running_requests.hpp"
#include "infra/text/regex.hpp"
#include "infra/text/user_secrets.hpp"
#include "requests_fixture.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_access.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/files/tool_fs.hpp"
#include "tools/files/write/transactional_write_temps.hpp"

namespace ostrel::chat {
namespace {

using Turn = std::expected<void, std::string>;

class ChatWorker : public test_support::RequestsTest {
 protected:
  static app::ChatRequest request(std::optional<std::string> id = "r1", std::optional<std::string> session = "s1") {
    app::ChatRequest r;
    r.request_id = std::move(id);
    r.session_id = std::move(session);
    r.messages = {{"user", "hello", {}}};
    return r;
  }
  // The message is built only when the expectation fails, so error() is not read from a started
  // request. A refused start yields an empty id and the test goes on.
  std::string start(app::ChatRequest r, ChatTurnRunner turn) {
    auto id = start_chat_impl(chat_app, manager, std::move(r), std::move(turn));
    EXPECT_TRUE(id) << id.error();
    return id.value_or("");
  }
  bool idle() { return get_running_requests_impl(manager).empty(); }
  // The last event's payload once `count` chat:done/chat:error events came and the request was released.
  std::vector<test_support::SeenEvent> endings(std::size_t count = 1) {
    // Idle alone is not enough, since a request is released before its ending is reported. The
    // count covers the whole test, so a loop passes i + 1. On a timeout the list comes back short,
    // so callers that index it check its size first.
    EXPECT_TRUE(eventually([&] {
      return idle() && events(std::string(app::chat_done_event)).size() + events(std::string(app::chat_error_event)).size() >= count;
    }));
    std::vector<test_support::SeenEvent> picked;
    for (auto& e : events())
      if (e.name == app::chat_done_event || e.name == app::chat_error_event) picked.push_back(e);
    return picked;
  }
};

TEST_F(ChatWorker, SessionIdsThatCannotNameAFolderAreRefusedBeforeAnythingRuns) {
  bool ran = false;
  auto turn = [&](ChatApp&, ChatManager&, std::string_view, const std::stop_token&, const app::ChatRequest&) -> Turn {
    ran = true;
    return {};
  };
  for (const std::string& id : {std::string(".."), std::string("."), std::string(" "), std::string(256, 'a')}) {
    auto refused = start_chat_impl(chat_app, manager, request("r1", id), turn);
    ASSERT_FALSE(refused) << id;
    EXPECT_TRUE(refused.error().starts_with("session_id ")) << refused.error();
  }
  EXPECT_TRUE(idle());
  EXPECT_FALSE(ran);
}

TEST_F(ChatWorker, AStopIsReleasedThenLoggedThenReportedAsDone) {
  std::atomic<bool> released_before_report{false};
  // Runs while the done event is being sent, so it samples whether the request was already
  // released at that moment. The flag is atomic because the worker's thread sets it and the test's
  // thread reads it.
  emitter.listen(std::string(app::chat_done_event), [&](const infra::OrderedJson&) { released_before_report = idle(); });
  const auto id = start(request(), [](ChatApp&, ChatManager&, std::string_view, const std::stop_token& token,
                                      const app::ChatRequest&) -> Turn {
    // The ten seconds are only an upper bound: the token ends the sleep as soon as the stop
    // arrives.
    infra::sleep_for(std::chrono::seconds(10), token);
    return std::unexpected(std::string("E_REQUEST_CANCELLED"));
  });
  EXPECT_EQ(id, "r1");
  ASSERT_TRUE(eventually([&] { return !idle(); }));
  stop_chat_impl(manager, "r1");
  const auto ended = endings();
  ASSERT_EQ(ended.size(), 1u);
  // The exact text E_REQUEST_CANCELLED becomes a done event with a fixed content, not an error
  // event.
  EXPECT_EQ(ended[0].payload.dump(), R"({"request_id":"r1","content":"[Stopped by user]"})");
  EXPECT_TRUE(released_before_report);
  // Read without polling, since the log lines are written before the done event that endings has
  // just seen.
  const auto log = logged.log();
  EXPECT_NE(log.find("chat.cancelled"), std::string::npos);
  EXPECT_NE(log.find(R"("error_code":"E_REQUEST_CANCELLED")"), std::string::npos);
  EXPECT_NE(log.find(R"("status":"registered")"), std::string::npos);
  // The stop mark went with the release.
  EXPECT_TRUE(manager.cancelled_requests->value.empty());
}

TEST_F(ChatWorker, FailuresAndCrashesAreReportedAsErrors) {
  struct Case {
    ChatTurnRunner turn;
    std::string error;
  };
  const std::string long_error(500, 'e');
  auto failing = [](std::string text) {
    return [text](ChatApp&, ChatManager&, std::string_view, const std::stop_token&, const app::ChatRequest&) -> Turn {
      return std::unexpected(text);
    };
  };
  // The first text only starts with the stop code, so it does not count as a stop and stays an
  // error. The last has 1 << 20 = 1048576 characters and is cut to 3964 plus a 36-character note,
  // 4000 in all.
  const std::vector<Case> cases = {
      {failing("E_REQUEST_CANCELLED: and more"), "E_REQUEST_CANCELLED: and more"},
      {failing(long_error), long_error},
      {[](ChatApp&, ChatManager&, std::string_view, const std::stop_token&, const app::ChatRequest&) -> Turn {
         throw std::runtime_error("boom");
       },
       "Internal panic in chat worker: boom"},
      {[](ChatApp&, ChatManager&, std::string_view, const std::stop_token&, const app::ChatRequest&) -> Turn {
         throw 42;
       },
       "Internal panic in chat worker: unknown panic payload"},
      // A server's words reach the page without the user's key, and bounded.
      {failing("OpenAI API error 401 Unauthorized: bad key own-worker-key-0042"),
       "OpenAI API error 401 Unauthorized: bad key [redacted]"},
      {failing(std::string(1 << 20, 'm')), std::string(3964, 'm') + "... [cut: 1048576 characters in all]"},
  };
  infra::remember_user_secret("own-worker-key-0042");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Ids run from r0 to r5 in one session; endings waits for the release, so the next start does
    // not find the session busy.
    start(request("r" + std::to_string(i)), cases[i].turn);
    const auto ended = endings(i + 1);
    ASSERT_EQ(ended.size(), i + 1);
    EXPECT_EQ(ended[i].name, app::chat_error_event);
    EXPECT_EQ(ended[i].payload["error"], cases[i].error);
  }
  const auto log = logged.log();
  // Log and event are bounded differently: the event carried all 500 characters, while the log
  // keeps the first 120 and a mark.
  EXPECT_NE(log.find(R"("error_code":")" + std::string(120, 'e') + R"(...[truncated]")"), std::string::npos);
  EXPECT_NE(log.find(R"("status":"failed")"), std::string::npos);
  EXPECT_NE(log.find("chat.panic"), std::string::npos);
  // r3 is the case at index 3, which throws 42: a thrown value that is no std::exception has no
  // text to quote, so a fixed phrase stands in.
  EXPECT_NE(log.find("[chat] panic in worker request=r3 session=s1 panic=unknown panic payload"), std::string::npos);
  EXPECT_TRUE(events(std::string(app::chat_done_event)).empty());
}

TEST_F(ChatWorker, ACompletedTurnsAnswerLeavesAfterItsReleaseSoTheNextMessageIsAdmitted) {
  // The turn sends its own done event; the worker holds that back until the release, while
  // progress passes at once.
  auto answering = [](ChatApp& app, ChatManager&, std::string_view id, const std::stop_token&,
                      const app::ChatRequest&) -> Turn {
    app.events.emit(app::chat_progress_event, infra::OrderedJson{{"request_id", std::string(id)}});
    app.events.emit(app::chat_done_event, app::to_payload(app::DoneEvent{std::string(id), "answer"}));
    return {};
  };
  // The interface sends the next message of the session as soon as the answer shows.
  std::promise<std::expected<std::string, std::string>> next;
  // Starts r2 in session s1 from inside r1's done event, which would fail with E_SESSION_BUSY if
  // s1 were still taken. The check for r1 matters because r2 ends in a done event too, and setting
  // the promise twice would throw.
  emitter.listen(std::string(app::chat_done_event), [&](const infra::OrderedJson& payload) {
    if (payload["request_id"] == "r1") next.set_value(start_chat_impl(chat_app, manager, request("r2"), answering));
  });
  start(request(), answering);
  const auto second = next.get_future().get();
  ASSERT_TRUE(second) << second.error();
  const auto ended = endings(2);
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[1].payload["content"], "answer");
  // Polled for, since the answer can be seen before the worker has logged the completion.
  ASSERT_TRUE(eventually([&] { return idle() && logged.log().find(R"("status":"completed")") != std::string::npos; }));
  // Progress went on as it came; the worker added no event of its own.
  EXPECT_EQ(events().size(), 4u);
  EXPECT_EQ(events()[0].name, app::chat_progress_event);
  // Nothing to tidy: no cleanup event.
  EXPECT_EQ(logged.log().find("files.transactional.cleanup"), std::string::npos);
}

TEST_F(ChatWorker, UnfinishedTransactionalWritesAreDroppedAfterTheTurn) {
  const std::filesystem::path folder = test::make_temp_dir();
  // This is a local copy: the folder and the handle reach the worker only through the update
  // below.
  auto session = runtime::get_session_state(*manager.sessions, "s1").value();
  session.session_dir = folder;
  runtime::register_path_handle(
      session, "@session", runtime::PathHandleEntry{folder, runtime::PathHandleKind::session, true, true, false});
  runtime::update_session_state(*manager.sessions, "s1", std::move(session));
  // Left over by a crashed request: gone before the next turn begins.
  const std::filesystem::path leftover = folder / "old/.a.md.fw_1_0123456789abcdef.tmp";
  test::write_text(leftover, "stale");
  // A tool result killed before its manifest: an empty wire result alone.
  const std::filesystem::path unfinished = folder / "tool_results" / "tr_old_1_c1";
  test::write_text(unfinished / "wire_result.json", "");
  std::atomic<bool> leftover_gone_at_start{false};

  start(request(), [&](ChatApp&, ChatManager& manager, std::string_view, const std::stop_token&,
                       const app::ChatRequest&) -> Turn {
    // Looked at inside the turn, since a check after the end could not tell cleaning before the
    // turn from cleaning after it.
    leftover_gone_at_start = !std::filesystem::exists(leftover) && !std::filesystem::exists(unfinished);
    auto session = runtime::get_session_state(*manager.sessions, "s1").value();
    for (const char* target : {"@session/a.md", "@session/deep/b.py"})
      EXPECT_TRUE(tools::tool_fs(session, infra::Json{{"action", "begin_write"}, {"path_ref", target}}));
    // begin_write has left two writes open in the local copy; without this update the worker would
    // find nothing pending to drop.
    runtime::update_session_state(*manager.sessions, "s1", std::move(session));
    return std::unexpected(std::string("failed"));
  });
  endings();
  EXPECT_TRUE(leftover_gone_at_start);
  EXPECT_TRUE(runtime::get_session_state(*manager.sessions, "s1").value().pending_file_writes.empty());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    EXPECT_FALSE(tools::is_transactional_write_temp_file_name(entry.path().filename().string())) << entry.path();
  const auto log = logged.log();
  EXPECT_NE(log.find("files.transactional.cleanup"), std::string::npos);
  // Counts the two begin_write calls; the stale file removed before the turn was not a pending
  // write of the session.
  EXPECT_NE(log.find(R"("cleared_pending_writes":2)"), std::string::npos);
}

// A tool abandoned at a stop may wake from its approval wait after the turn
// stopped listening: whatever the turn left open is resolved by the worker,
// once, before the request's end.
TEST_F(ChatWorker, ApprovalsLeftOpenAreResolvedOnceBeforeTheEnd) {
  struct Case {
    std::string what;
    bool turn_resolves;
    std::string ending;  // the turn's error
    std::vector<std::string> resolved;  // the errors of the resolved items, in order
  };
  // In each case two approvals, c1 and c2, must be resolved once each. In the second the turn
  // settles c1 and the worker only c2; in the others the worker settles both. After a failure the
  // items say "Approval cancelled", not the turn's own error "boom".
  const std::vector<Case> cases = {
      {"stopped, the tool's item lost", false, "E_REQUEST_CANCELLED", {"E_REQUEST_CANCELLED", "E_REQUEST_CANCELLED"}},
      {"stopped, the tool's item sent", true, "E_REQUEST_CANCELLED", {"E_REQUEST_CANCELLED", "E_REQUEST_CANCELLED"}},
      {"failed with one open", false, "boom", {"Approval cancelled", "Approval cancelled"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string id = "r" + std::to_string(i);
    const auto before = events().size();
    start(request(id), [&c](ChatApp& app, ChatManager&, std::string_view request_id, const std::stop_token&,
                            const app::ChatRequest&) -> Turn {
      for (const char* call : {"c1", "c2"}) {
        app::StepProgress asked{.type = "approval_required",
                                .tool_name = "approval",
                                .args = infra::IpcJson{{"tool_name", "exec"},
                                                       {"question", "Run?"},
                                                       {"proposal", {{"summary", "Run rm"}}}},
                                .tool_call_id = std::string("approval::") + call};
        app.events.emit(app::chat_progress_event,
                        app::to_payload(app::ProgressEvent{std::string(request_id), std::move(asked)}));
      }
      // The bare call id is passed and the "approval::" prefix is added on the way, so the item
      // matches the one asked above.
      if (c.turn_resolves)
        emit_approval_failed_progress(app, request_id, "c1", "exec", infra::Json{{"summary", "Run rm"}}, c.ending);
      return std::unexpected(c.ending);
    });
    endings(i + 1);
    std::vector<std::string> resolved;
    std::vector<std::string> calls;
    bool resolved_before_end = true;
    bool ended = false;
    const auto seen = events();
    for (std::size_t at = before; at < seen.size(); ++at) {
      const auto& e = seen[at];
      if (e.name == app::chat_done_event || e.name == app::chat_error_event) ended = true;
      if (e.name != app::chat_progress_event || e.payload["progress"].value("type", "") != "approval_resolved") continue;
      resolved_before_end = resolved_before_end && !ended;
      EXPECT_EQ(e.payload["progress"]["status"], "stopped") << c.what;
      EXPECT_EQ(e.payload["progress"]["args"]["question"], "Run rm") << c.what;
      resolved.push_back(e.payload["progress"]["result"]["error"].get<std::string>());
      calls.push_back(e.payload["progress"]["toolCallId"].get<std::string>());
    }
    // Comparing the whole list also catches an approval resolved twice, which would add a third
    // entry.
    EXPECT_EQ(resolved, c.resolved) << c.what;
    EXPECT_EQ(calls, (std::vector<std::string>{"approval::c1", "approval::c2"})) << c.what;
    EXPECT_TRUE(resolved_before_end) << c.what;
  }
}

TEST_F(ChatWorker, StartChatFillsInMissingIdsAndKeepsTheRequestsFacts) {
  std::promise<void> release;
  // Shared so that both turns can wait on the one promise and stay registered while the test reads
  // their facts.
  auto released = release.get_future().share();
  auto waiting = [released](ChatApp&, ChatManager&, std::string_view, const std::stop_token&,
                            const app::ChatRequest&) -> Turn {
    released.wait();
    return {};
  };
  auto unnamed = request(std::nullopt, std::nullopt);
  unnamed.permission_mode = app::ChatPermissionMode::full_access;
  const auto first = start(unnamed, waiting);
  const auto second = start(request(std::nullopt, std::nullopt), waiting);
  // The form of a version 4 UUID: the third group starts with 4, the fourth with 8, 9, a or b.
  const auto uuid = infra::Regex::compile("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  ASSERT_TRUE(uuid);
  EXPECT_TRUE(uuid->search(first)) << first;
  EXPECT_NE(first, second);
  // A request without a session id gets its own request id as session, so the two starts above do
  // not share a session.
  EXPECT_EQ(active_session_id_for_request(manager, first), first);
  EXPECT_EQ(permission_mode_for_request(manager, first), app::ChatPermissionMode::full_access);
  EXPECT_EQ(user_context_for_request(manager, second), "hello");

  // r9 is a new id, but its session is the one the first turn still holds.
  auto busy = start_chat_impl(chat_app, manager, request(std::string("r9"), first), waiting);
  EXPECT_EQ(busy.error(), "E_SESSION_BUSY");
  release.set_value();
  ASSERT_TRUE(eventually([&] { return idle(); }));
}

}  // namespace
}  // namespace ostrel::chat
