// Admission, lookups, stops and release of running requests.
#include "chat/requests/running_requests.hpp"

#include <gtest/gtest.h>

#include "chat/requests/chat_requests.hpp"
#include "chat/requests/execution_context.hpp"
#include "requests_fixture.hpp"

namespace ostrel::chat {
namespace {

using app::ChatPermissionMode;

// Runs the admission, lookup, stop and release functions against the one `manager` of the test, so
// slots, stop marks and open questions carry over from step to step. A step that needs a free
// session or slot must first release what an earlier step took.
class RunningRequests : public test_support::RequestsTest {
 protected:
  // On success this yields the stop token that a later stop of the same id fires; on refusal it
  // yields the error text. A request is attended unless `run` names a scheduled run.
  std::expected<std::stop_token, std::string> admit(const std::string& request, const std::string& session,
                                                    std::optional<ScheduledRunIds> run = std::nullopt) {
    return register_running_request(manager, request, session, std::move(run));
  }
  // How many requests in distinct sessions are admitted before the first refusal.
  std::size_t admitted_until_refused() {
    // The cap of 20 ends the loop if no refusal comes. What was admitted stays registered, so the
    // caller has to release it before counting again.
    std::size_t count = 0;
    while (count < 20 && admit("r" + std::to_string(count), "s" + std::to_string(count))) ++count;
    return count;
  }
  RunningRegistry registry() {
    // The copy is made while the lock is held, so callers can inspect it without locking and
    // without keeping the registry from other threads.
    std::lock_guard lock(manager.running_registry->mutex);
    return manager.running_registry->value;
  }
};

// With no limit set in the test, three requests fit: r0 to r2 are admitted and r3 is refused.
TEST_F(RunningRequests, ABusySessionIsRefusedBeforeTheGlobalLimit) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(admit("r" + std::to_string(i), "s" + std::to_string(i)));
  auto fourth = admit("r3", "s3");
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error(), "E_GLOBAL_LIMIT");
  // Both refusals apply here: s1 is taken and the three slots are full. Getting the session error
  // shows that the session is checked first.
  auto busy = admit("r4", "s1");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "E_SESSION_BUSY");
  // Refusals change nothing.
  EXPECT_EQ(registry().session_by_request.size(), 3u);
  // Had the refused r4 been written before the check, s1 would now name r4 and releasing r1 would
  // no longer free the session.
  EXPECT_EQ(registry().request_by_session.at("s1"), "r1");
}

// One manager serves all the cases, so a limit read once and kept would fail from the fourth case
// on. Empty, zero and non-numeric values fall back to 3, while a leading plus sign is accepted.
TEST_F(RunningRequests, TheLimitComesFromTheEnvironmentOnEveryRegistration) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 3}, {"0", 3}, {"many", 3}, {"+5", 5}, {"12", 12}, {"1", 1}};
  for (const auto& [value, limit] : cases) {
    home.set_env("AGENT_MAX_CONCURRENT_TASKS", value);
    EXPECT_EQ(admitted_until_refused(), limit) << "'" << value << "'";
    // Frees the slots for the next case. With a limit of 5 only r0 to r4 were admitted; releasing
    // the other fifteen ids has to be harmless.
    for (std::size_t i = 0; i < 20; ++i)
      release_running_request(manager, "r" + std::to_string(i), "s" + std::to_string(i));
  }
}

// With a limit of 1 the scheduled run fills the only slot. A second request in its session is told
// the session is busy, and one in a free session is told the limit is reached.
TEST_F(RunningRequests, AScheduledRunCountsAndBlocksItsSessionLikeAnyRequest) {
  home.set_env("AGENT_MAX_CONCURRENT_TASKS", "1");
  ASSERT_TRUE(admit("run", "scheduled::t1", ScheduledRunIds{"t1", "run-1"}));
  EXPECT_EQ(admit("r2", "scheduled::t1").error(), "E_SESSION_BUSY");
  EXPECT_EQ(admit("r3", "s3").error(), "E_GLOBAL_LIMIT");
}

TEST_F(RunningRequests, ARunningOrBlankRequestIdIsRefusedWithoutTouchingTheRunningOne) {
  auto first = admit("r1", "s1");
  ASSERT_TRUE(first);
  // Session s2 is free and only one of three slots is used, so the repeated id is the sole ground
  // for refusal.
  auto again = admit("r1", "s2");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "E_REQUEST_ID_IN_USE: request 'r1' is already running");
  // An id of nothing but spaces counts as empty, and the message then carries no error code.
  for (const std::string blank : {"", "   "}) {
    auto refused = admit(blank, "s9");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "request_id must not be empty");
  }
  EXPECT_EQ(registry().session_by_request, (std::map<std::string, std::string>{{"r1", "s1"}}));
  // The duplicate must not leave s2 reserved, because no release of r1 in s1 would free it.
  EXPECT_FALSE(registry().request_by_session.contains("s2"));
  // The first request's token is still the registered one.
  stop_chat_impl(manager, "r1");
  // The stop finds its token by id. If the refused duplicate had replaced the stored token, this
  // first one would stay silent.
  EXPECT_TRUE(first->stop_requested());
}

TEST_F(RunningRequests, AStopIsNeverLost) {
  // Stopped before it was admitted: its token is born cancelled.
  stop_chat_impl(manager, "early");
  // The stop above found no token to fire and left a mark for the id, which admission has to
  // consult when it creates the token.
  auto early = admit("early", "s1");
  ASSERT_TRUE(early);
  EXPECT_TRUE(early->stop_requested());

  // Stopped while running: the token fires, and a second handle sees it too.
  auto running = admit("r2", "s2");
  ASSERT_TRUE(running);
  // Fetched before the stop, this handle shows that the manager hands out the same stop state
  // admission returned, not a separate one.
  auto handle = request_cancel_token(manager, "r2");
  ASSERT_TRUE(handle);
  EXPECT_FALSE(handle->stop_requested());
  stop_chat_impl(manager, "r2");
  EXPECT_TRUE(running->stop_requested());
  EXPECT_TRUE(handle->stop_requested());
  EXPECT_EQ(fail_if_cancelled(*running).error(), "E_REQUEST_CANCELLED");

  // Stops racing registrations: every admitted request ends up cancelled.
  for (int i = 0; i < 200; ++i) {
    // Either order must end in a cancelled token: a stop that comes first leaves a mark for
    // admission to find, and one that comes second fires the registered token. A gap between
    // checking the mark and registering the token would show up here as a lost stop.
    const std::string id = "race" + std::to_string(i);
    std::jthread stopper([&] { stop_chat_impl(manager, id); });
    auto token = admit(id, "race-session");
    // The stop must have finished before the token is examined, otherwise a slow stopper would
    // look like a lost stop.
    stopper.join();
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->stop_requested()) << id;
    // The ids "early" and "r2" still hold two of the three slots, and the next round uses the same
    // session, so without this release it would be refused.
    release_running_request(manager, id, "race-session");
  }
}

TEST_F(RunningRequests, AStopOfAnUnknownIdOnlyMarksIt) {
  ASSERT_TRUE(admit("r1", "s1"));
  auto token = request_cancel_token(manager, "r1");
  const auto before = registry().session_by_request;
  stop_chat_impl(manager, "nobody");
  EXPECT_EQ(registry().session_by_request, before);
  EXPECT_FALSE(token->stop_requested());
  // The mark is what cancels the id should it be admitted later. The lock lasts to the end of the
  // test, so calls that take this mutex belong above it.
  std::lock_guard lock(manager.cancelled_requests->mutex);
  EXPECT_EQ(manager.cancelled_requests->value, (std::set<std::string>{"nobody"}));
}

TEST_F(RunningRequests, LookupsAnswerForRunningRequestsOnly) {
  ASSERT_TRUE(admit("r1", "s1"));
  remember_request_permission_mode(manager, "r1", ChatPermissionMode::full_access);
  remember_request_user_context(manager, "r1", "do it");
  ASSERT_TRUE(admit("r2", "s2"));
  remember_request_permission_mode(manager, "r2", ChatPermissionMode::default_permissions);

  EXPECT_EQ(permission_mode_for_request(manager, "r1"), ChatPermissionMode::full_access);
  EXPECT_EQ(permission_mode_for_request(manager, "r2"), ChatPermissionMode::default_permissions);
  // The default mode is represented by a missing entry, so a lookup cannot tell a request with
  // default permissions from an unknown one.
  EXPECT_FALSE(registry().permission_mode_by_request.contains("r2"));
  EXPECT_EQ(permission_mode_for_request(manager, "zz"), ChatPermissionMode::default_permissions);
  EXPECT_EQ(user_context_for_request(manager, "r1"), "do it");
  EXPECT_EQ(active_session_id_for_request(manager, "r1"), "s1");
  EXPECT_EQ(active_session_id_for_request(manager, "zz"), std::nullopt);
  EXPECT_EQ(request_cancel_token(manager, "zz"), std::nullopt);

  // After release r1 must answer just like the unknown id "zz"; a leftover full_access would
  // otherwise pass to a later request with the same id.
  release_running_request(manager, "r1", "s1");
  EXPECT_EQ(permission_mode_for_request(manager, "r1"), ChatPermissionMode::default_permissions);
  EXPECT_EQ(user_context_for_request(manager, "r1"), std::nullopt);
  EXPECT_EQ(request_cancel_token(manager, "r1"), std::nullopt);
}

TEST_F(RunningRequests, ReleaseFreesTheSessionOnlyWhenItStillNamesTheRequest) {
  ASSERT_TRUE(admit("r1", "s1"));
  // Taken before the release, since afterwards the lookup returns nothing.
  auto token = *request_cancel_token(manager, "r1");
  {
    std::lock_guard lock(manager.running_registry->mutex);
    // Puts the session in the hands of another request while r1 is still registered. Release must
    // compare the session's entry with its own id, or it would free a session that now belongs to
    // "other".
    manager.running_registry->value.request_by_session["s1"] = "other";
  }
  release_running_request(manager, "r1", "s1");
  EXPECT_FALSE(registry().session_by_request.contains("r1"));
  EXPECT_EQ(registry().request_by_session.at("s1"), "other");
  EXPECT_FALSE(token.stop_requested());  // dropped, not cancelled
}

TEST_F(RunningRequests, ReleaseClosesTheRequestsOpenQuestionsAndApprovals) {
  ASSERT_TRUE(admit("r1", "s1"));
  std::vector<std::shared_ptr<ResponseChannelState<app::AskResult>>> waiting;
  for (const std::string call : {"c1", "c2"}) {
    auto channel = make_response_channel<app::AskResult>();
    // The test keeps just the receivers. The senders move into the manager, so dropping them there
    // is what closes the channels.
    waiting.push_back(channel.receiver);
    manager.pending_asks->value.emplace("r1::" + call, std::move(channel.sender));
    manager.pending_ask_payloads->value.emplace("r1::" + call, app::AskEventPayload{"r1", call, "q?", {}, {}});
  }
  // Another request's question stays.
  auto other = make_response_channel<app::AskResult>();
  // The id r10 begins with r1, so cleanup must match the prefix including the separator, "r1::",
  // and not the bare id.
  manager.pending_asks->value.emplace("r10::c1", std::move(other.sender));
  manager.pending_ask_payloads->value.emplace("r10::c1", app::AskEventPayload{"r10", "c1", "q?", {}, {}});

  release_running_request(manager, "r1", "s1");
  EXPECT_EQ(manager.pending_asks->value.size(), 1u);
  EXPECT_EQ(manager.pending_ask_payloads->value.size(), 1u);
  // The channel must already be closed: the wait ends with the closed text instead of running five
  // seconds into "late".
  for (const auto& receiver : waiting)
    EXPECT_EQ(await_user_response_or_cancel(receiver, std::nullopt, std::chrono::seconds(5), "late", "closed").error(),
              "closed");
  const std::string log = logged.log();
  EXPECT_NE(log.find("chat.pending_interactions.cleanup"), std::string::npos);
  // Senders and payloads are counted separately, so two questions give 2 + 2 = 4.
  EXPECT_NE(log.find("\"cleared_asks\":4"), std::string::npos) << log;
  EXPECT_NE(log.find("\"cleared_approvals\":0"), std::string::npos);
}

TEST_F(RunningRequests, ReleaseOfABlankIdClearsTheRegistryButNoExchangesAndLogsNothing) {
  {
    // Admission refuses a blank id, so the entries are written straight into the registry.
    std::lock_guard lock(manager.running_registry->mutex);
    manager.running_registry->value.session_by_request["  "] = "s1";
    manager.running_registry->value.request_by_session["s1"] = "  ";
  }
  auto channel = make_response_channel<bool>();
  manager.pending_approvals->value.emplace("  ::c1", std::move(channel.sender));
  release_running_request(manager, "  ", "s1");
  EXPECT_TRUE(registry().session_by_request.empty());
  EXPECT_TRUE(registry().request_by_session.empty());
  EXPECT_EQ(manager.pending_approvals->value.size(), 1u);
  // A release that finds nothing to close writes no cleanup line either.
  release_running_request(manager, "r-none", "s-none");
  EXPECT_EQ(logged.log().find("chat.pending_interactions.cleanup"), std::string::npos);
}

TEST_F(RunningRequests, RunningRequestsAreListedWithTheirOpenQuestionOnly) {
  EXPECT_TRUE(get_running_requests_impl(manager).empty());
  ASSERT_TRUE(admit("r1", "s1"));
  ASSERT_TRUE(admit("r2", "s2"));
  manager.pending_ask_payloads->value.emplace("r2::c1", app::AskEventPayload{"r2", "c1", "Which?", {}, "general"});
  auto listed = get_running_requests_impl(manager);
  ASSERT_EQ(listed.size(), 2u);
  std::map<std::string, infra::OrderedJson> by_id;
  // Keyed by id so that the checks don't depend on the order of the list.
  for (const auto& snapshot : listed) by_id[snapshot.request_id] = app::to_payload(snapshot);
  // Without an open question the key is left out altogether, whereas the missing options of r2's
  // question below are written as null.
  EXPECT_FALSE(by_id["r1"].contains("pending_ask"));
  EXPECT_FALSE(by_id["r1"].contains("pending_approval"));
  EXPECT_EQ(by_id["r1"]["session_id"], "s1");
  EXPECT_GT(by_id["r1"]["started_at"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(by_id["r2"]["pending_ask"].dump(),
            R"({"request_id":"r2","tool_call_id":"c1","question":"Which?","options":null,"kind":"general"})");
}

TEST(LatestUserContext, TakesTheLastUserMessageOnly) {
  using Messages = std::vector<app::ChatMessageInput>;
  struct Case {
    Messages messages;
    std::optional<std::string> expected;
  };
  // The last user message decides alone: if it is blank the result is empty, with no return to the
  // earlier "a". The role is matched without regard to case or outer blanks, and the text is
  // trimmed. A text of 1700 characters is cut to 1600 plus three dots, 1603 in all.
  const std::vector<Case> cases = {
      {{{"user", "a", {}}, {"assistant", "b", {}}, {"user", "  ", {}}}, std::nullopt},
      {{{"user", "a", {}}, {"assistant", "b", {}}}, "a"},
      {{{"User ", "  spaced  ", {}}}, "spaced"},
      {{{"assistant", "b", {}}}, std::nullopt},
      {{}, std::nullopt},
      {{{"user", std::string(1700, 'x'), {}}}, std::string(1600, 'x') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(latest_user_context_from_messages(c.messages), c.expected);
}

// The whole name is compared after trimming and ignoring case, so "scheduler_x" stays allowed. A
// default-built context, which is no scheduled run, hides nothing.
TEST(ScheduledRunTools, OnlyTheSchedulerIsHiddenFromAScheduledRun) {
  const VerifiedChatExecutionContext scheduled{app::ScheduledRunExecutionContext{"t", "r"}};
  for (const std::string name : {"scheduler", "SCHEDULER", "ScheDuler", "  scheduler "})
    EXPECT_FALSE(scheduled.allows_builtin_tool(name)) << name;
  for (const std::string name : {"scheduler_x", "exec", "ask", ""})
    EXPECT_TRUE(scheduled.allows_builtin_tool(name)) << name;
  EXPECT_TRUE(VerifiedChatExecutionContext{}.allows_builtin_tool("scheduler"));
}

TEST_F(RunningRequests, AScheduledRunIsVerifiedWhileTheSchedulerStoreShowsItLive) {
  ASSERT_TRUE(admit("r1", "scheduled::task-1", ScheduledRunIds{"task-1", "run-1"}));
  // Asks afresh on each call, so every rewrite of the files below is judged by itself.
  auto verified = [&] { return verified_execution_context_for_request(chat_app, manager, "r1")->is_verified_scheduled_run(); };
  EXPECT_FALSE(verified());  // no scheduler files yet
  write_scheduled_run("task-1", "run-1", "queued");
  EXPECT_TRUE(verified());
  write_scheduled_run("task-1", "run-1", "running");
  EXPECT_TRUE(verified());
  // The status still says running, but a finish time alone is enough to end the run.
  write_scheduled_run("task-1", "run-1", "running", /*finished=*/true);
  EXPECT_FALSE(verified());  // checked anew on every call
  write_scheduled_run("task-1", "run-1", "completed");
  EXPECT_FALSE(verified());
  // Back to a live state first, so that the next refusal can come only from the emptied task list.
  write_scheduled_run("task-1", "run-1", "running");
  EXPECT_TRUE(verified());
  test::write_text(home.data_home() / "com.ostrel.desktop" / "scheduler" / "tasks.json", R"({"version":1,"tasks":[]})");
  EXPECT_FALSE(verified());  // the task is gone

  // The session must be the task's own.
  ASSERT_TRUE(admit("r2", "s-other", ScheduledRunIds{"task-1", "run-2"}));
  EXPECT_FALSE(verified_execution_context_for_request(chat_app, manager, "r2")->is_verified_scheduled_run());
  // An attended request never is one.
  ASSERT_TRUE(admit("r3", "s3"));
  EXPECT_FALSE(verified_execution_context_for_request(chat_app, manager, "r3")->is_verified_scheduled_run());
}

}  // namespace
}  // namespace ostrel::chat
