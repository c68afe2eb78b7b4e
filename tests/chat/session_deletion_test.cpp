/*
 * Checks what deleting a session removes and what has to end first. The two delete commands are
 * run through the same steps: background processes are stopped, the session's running turn is
 * stopped and awaited, and then the folder goes. If either stop fails, the session must stay
 * whole. Turns are real requests started through the chat manager with scripted bodies, and
 * promises tell the test when a turn has begun, so that a delete meets it while it is running.
 */
#include "chat/session_deletion.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

#include "chat/requests/chat_requests.hpp"
#include "chat/requests/running_requests.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/files/atomic_file.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_commands.hpp"
#include "runtime/upward_slots.hpp"
#include "support/session_store_fixture.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel::chat;
using namespace ostrel::runtime;
namespace fs = std::filesystem;

StoredChatSession chat(std::string id) {
  StoredChatSession c;
  c.id = std::move(id);
  c.title = "T";
  c.created_at = 1;
  c.updated_at = 1;
  return c;
}

using Turn = std::expected<void, std::string>;
using DeleteCommand = std::function<std::expected<std::vector<std::string>, std::string>(ChatManager&, std::string_view)>;

// The manager holds the running requests, session states and approvals that a delete has to touch,
// while the base fixture supplies the folders and the index on disk.
struct SessionDeletionTest : ostrel::test::SessionStoreTest {
  ChatManager manager;
  ostrel::infra::EventEmitter emitter;
  ChatApp chat_app{emitter};

  // The stopper is set outside the fixture and refers to a test's local variables, so it must be
  // cleared before another test can call it.
  ~SessionDeletionTest() override { set_exec_process_stopper({}); }

  // Both commands share one signature, so a test can loop over them and hold them to the same
  // rules.
  static std::vector<std::pair<std::string, DeleteCommand>> commands() {
    return {{"delete_chat_session", delete_chat_session_command},
            {"delete_session_local_content", delete_session_local_content_command}};
  }
  // Starts a request of the session whose turn is `turn`.
  void start(const std::string& request_id, const std::string& session_id,
             std::function<Turn(const std::stop_token&)> turn) {
    // The turn receives only its stop token; the other arguments are dropped. A failed start is
    // reported here but does not end the calling test, as the assertion leaves just this function.
    ostrel::app::ChatRequest request;
    request.request_id = request_id;
    request.session_id = session_id;
    request.messages = {{"user", "hello", {}}};
    auto started = start_chat_impl(chat_app, manager, std::move(request),
                                   [turn](ChatApp&, ChatManager&, std::string_view, const std::stop_token& token,
                                          const ostrel::app::ChatRequest&) { return turn(token); });
    ASSERT_TRUE(started) << started.error();
  }
  std::vector<std::string> running_sessions() {
    std::vector<std::string> found;
    for (const auto& running : get_running_requests_impl(manager)) found.push_back(running.session_id);
    return found;
  }

  void remember_approval(const std::string& session_id) {
    // The approvals are shared with the manager, so the lock is held for the whole access.
    std::lock_guard lock(manager.session_approvals->mutex);
    manager.session_approvals->value[session_id] = {"k"};
  }
  bool has_approvals(const std::string& session_id) {
    std::lock_guard lock(manager.session_approvals->mutex);
    return manager.session_approvals->value.contains(session_id);
  }
  bool has_state(const std::string& id) { return find_session_state(*manager.sessions, id).has_value(); }
  std::vector<std::string> index_ids() {
    std::vector<std::string> ids;
    auto entries = parse_sessions_index(index_file_text());
    // A broken index gives an empty list, which callers could take for a deleted entry, so the
    // parse itself is checked as well.
    EXPECT_TRUE(entries);
    for (const auto& e : entries.value_or(std::vector<SessionIndexEntry>{})) ids.push_back(e.id);
    return ids;
  }
};

// The plain delete is handed the session store alone and cannot reach the approvals, which the
// manager keeps. The local-content delete takes the manager and drops them.
TEST_F(SessionDeletionTest, OnlyDeletingTheLocalContentForgetsRememberedApprovals) {
  store(sessions / "d", chat("d"));
  get_session_state(*manager.sessions, "d").value();
  remember_approval("d");
  ASSERT_TRUE(delete_chat_session_impl(*manager.sessions, "d"));
  EXPECT_TRUE(has_approvals("d"));

  // No folder: an empty answer, yet the state, approvals and entry still go.
  get_session_state(*manager.sessions, "e").value();
  // Leaves a session with state, approvals and an index entry but no folder, so the delete has no
  // path to report and must still clear the rest.
  fs::remove_all(sessions / "e");
  ASSERT_TRUE(persist_sessions_index({{"e", "E", 1, 1, 0, false, {}}}));
  remember_approval("e");
  // The leading blank shows that the id is trimmed before it is looked up. The repeated delete
  // below must succeed too, although nothing is left.
  auto none = delete_session_local_content_impl(manager, " e");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(has_approvals("e"));
  auto gone = delete_session_local_content_impl(manager, "e");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(has_state("e"));
  EXPECT_TRUE(index_ids().empty());
}

// Both commands stop the session's background processes before anything is
// deleted, and delete nothing when that fails.
TEST_F(SessionDeletionTest, CommandsStopProcessesFirst) {
  for (const auto& [name, command] : commands()) {
    SCOPED_TRACE(name);
    // Stored afresh for each command, since the previous round ended by deleting the folder.
    store(sessions / "p", chat("p"));
    remember_approval("p");
    std::vector<std::string> stopped;
    // The first stopper records the call and then fails. Its error must come back word for word,
    // with the folder and approvals untouched.
    set_exec_process_stopper([&](const std::string& id) -> std::expected<void, std::string> {
      stopped.push_back(id);
      return std::unexpected(std::string("EXEC_STOP_FAILED: failed to terminate process 'x': busy"));
    });
    auto failed = command(manager, "p");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "EXEC_STOP_FAILED: failed to terminate process 'x': busy");
    EXPECT_TRUE(fs::exists(sessions / "p"));
    EXPECT_TRUE(has_approvals("p"));

    set_exec_process_stopper([&](const std::string& id) -> std::expected<void, std::string> {
      stopped.push_back(id);
      return {};
    });
    auto removed = command(manager, "p");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->size(), 1u);
    EXPECT_FALSE(fs::exists(sessions / "p"));
    // One entry from the failed attempt and one from the successful one: each delete calls the
    // stopper exactly once, with the session's id.
    EXPECT_EQ(stopped, (std::vector<std::string>{"p", "p"}));
  }
}

// The session's running turn is stopped as a stop_chat stops it, and the
// delete waits for it to end: what it writes while it ends is written before
// the folder goes, so nothing of it is left, and what it tries to write once
// the folder is gone makes no folder again. Meanwhile no request of the
// session is admitted; another session's turn runs on.
TEST_F(SessionDeletionTest, CommandsStopTheSessionsTurnAndWaitForItsEnd) {
  for (const auto& [name, command] : commands()) {
    SCOPED_TRACE(name);
    store(sessions / "t", chat("t"));
    std::atomic<bool> stopped_as_asked{false};
    std::promise<void> turn_running;
    // The session is started as " t" and deleted as "t", so both spellings must lead to the same
    // session. The body refers to this round's local variables and therefore has to end before the
    // round does.
    start("r-t", " t", [&](const std::stop_token& token) -> Turn {
      EXPECT_TRUE(get_session_state(*manager.sessions, " t"));
      turn_running.set_value();
      while (!token.stop_requested()) ostrel::infra::sleep_for(std::chrono::seconds(30), token);
      // Reached only after the token reports a stop, so the flag proves the turn was asked to end
      // and not simply abandoned.
      stopped_as_asked = true;
      // The turn's own last writes, into the folder it was given.
      const auto state = get_session_state(*manager.sessions, " t").value();
      EXPECT_TRUE(ostrel::infra::ensure_dir(state.session_dir / "tool_results"));
      EXPECT_TRUE(ostrel::infra::write_file_atomic(state.session_dir / "tool_results" / "last.json", "{}"));
      EXPECT_TRUE(persist_session_runtime_state(state));
      return std::unexpected(std::string("E_REQUEST_CANCELLED"));
    });
    start("r-other", "other", [&](const std::stop_token& token) -> Turn {
      ostrel::infra::sleep_for(std::chrono::seconds(30), token);
      return {};
    });
    // The delete must not begin before the turn is running, or there would be nothing for it to
    // stop.
    turn_running.get_future().wait();
    // Remembered now because the lookup will find no state once the session is deleted.
    const auto folder = find_session_state(*manager.sessions, " t")->session_dir;

    std::atomic<bool> refused_meanwhile{false};
    // Runs on its own thread, as it blocks until the turn ends and this thread has to try for
    // admission in the meantime.
    auto deleting = std::async(std::launch::async, [&] { return command(manager, "t"); });
    while (deleting.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      auto admitted = register_running_request(manager, "r-new", "t", std::nullopt);
      if (!admitted && admitted.error() == session_busy_error) refused_meanwhile = true;
      // An attempt can also succeed, for instance when the delete has finished but its result was
      // not yet seen. Giving the place back at once keeps the later registration from being
      // refused.
      if (admitted) release_running_request(manager, "r-new", "t");
    }
    auto removed = deleting.get();
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_TRUE(stopped_as_asked);
    EXPECT_TRUE(refused_meanwhile);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(running_sessions(), std::vector<std::string>{"other"});

    // A late writer that still holds the folder's path makes nothing.
    SessionState stale;
    // Built by hand, like a state copied before the delete. Each of the three writes below must
    // fail without bringing the missing folder back.
    stale.id = "t";
    stale.session_dir = folder;
    EXPECT_FALSE(persist_session_runtime_state(stale));
    EXPECT_FALSE(ostrel::infra::ensure_dir(folder / "tool_results"));
    EXPECT_FALSE(ostrel::infra::write_file_atomic(folder / "late.json", "{}"));
    EXPECT_FALSE(fs::exists(folder));

    // A request admitted now begins a new session.
    ASSERT_TRUE(register_running_request(manager, "r-again", "t", std::nullopt));
    release_running_request(manager, "r-again", "t");
    // The next round uses the same request id, so the other session's turn must be stopped and
    // fully released first.
    stop_chat_impl(manager, "r-other");
    ASSERT_TRUE(wait_until_released(manager, {"r-other"}, std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  }
}

// A turn that does not end in time: the delete says so, deletes nothing and
// admits the session's requests again.
TEST_F(SessionDeletionTest, ATurnThatDoesNotEndInTimeLeavesTheSessionWhole) {
  // Shortens the wait for the turn's end; at this scale the error message reports it as 0.06 s.
  home.set_env("OSTREL_TEST_TIME_SCALE", "0.002");
  store(sessions / "h", chat("h"));
  remember_approval("h");
  std::promise<void> turn_running;
  std::promise<void> release;
  // The turn ignores its stop token and waits on this instead, so it is certain to outlast the
  // delete's patience.
  auto released = release.get_future().share();
  start("r-h", "h", [&](const std::stop_token&) -> Turn {
    turn_running.set_value();
    released.wait();
    return {};
  });
  turn_running.get_future().wait();
  auto failed = delete_session_local_content_command(manager, "h");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "SESSION_STOP_TIMEOUT: the session's running request did not end within 0.06 s of its stop; nothing was "
            "deleted");
  EXPECT_TRUE(fs::exists(sessions / "h" / kChatSessionFileName));
  EXPECT_TRUE(has_approvals("h"));
  // Let go only after the checks, so they see the session while its turn is still running. The
  // wait that follows keeps the promises alive until the turn has finished with them.
  release.set_value();
  ASSERT_TRUE(wait_until_released(manager, {"r-h"}, std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  // A delete that gave up must also lift its ban on new requests, or the session would stay busy
  // for good.
  EXPECT_TRUE(register_running_request(manager, "r-next", "h", std::nullopt));
  release_running_request(manager, "r-next", "h");
}

}  // namespace
