// The `scheduler` tool in chat turns against the model double: the task the
// model creates, its result in the model's next request, the question the
// user answers first under "Ask each time", and the arguments refused before
// anything is asked or stored.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/chat_events.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/scheduler/scheduler_store.hpp"
#include "chat/scheduler/scheduler_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "launch_agent_double.hpp"
#include "scheduling_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test_support::at;

using test_support::tool_message;

// Exercises the tool in two ways: through whole chat turns with scripted model answers, and
// through direct calls whose arguments must fail. The turn tests store a permission mode under the
// request id, run the turn, and judge it by the task file, the agent's timer file, the logged
// events and the model's requests. The clock stands at 10:00:20 local time, so these shared
// arguments come to 10:31. Listeners and helper threads play the user who answers or stops a turn.
const Json after_30_minutes{{"action", "create_one_time"},
                            {"prompt", "汇总今日专利"},
                            {"trigger_mode", "after_minutes"},
                            {"after_minutes", 30}};

class SchedulerToolTurn : public test_support::TurnTest {
 protected:
  // Registration comes before any turn, since the scripted call names the tool and the turn must
  // find a handler for it.
  SchedulerToolTurn() { register_scheduler_tool(*tool_handlers); }

  fs::path tasks_file() const { return scheduler_dir().value() / "tasks.json"; }
  // The marker for a missing file lets a test tell "never written" from a file that holds an empty
  // list.
  std::string tasks_text() const { return fs::exists(tasks_file()) ? test::read_text(tasks_file()) : "<none>"; }

  // Runs one turn in which the model calls the tool with `arguments`, then answers.
  std::expected<void, std::string> turn_calling(const Json& arguments, app::ChatPermissionMode mode,
                                                std::string_view request_id = "r1", bool declined = false) {
    // Answers are queued before the turn and used in order: first the call with id c1, which the
    // approvals and tool_message refer to later, then the closing text. An unused "Done" would be
    // left over for the next turn of the same test and be taken in place of its tool call.
    answer("", {{"c1", "scheduler", arguments}});
    if (!declined) answer("Done");  // a declined change ends the turn
    // The mode is kept per request id, so this must be the id that run() is given below, and it
    // must be stored before the turn starts.
    remember_request_permission_mode(manager, request_id, mode);
    // A session of its own for each turn: a later turn of one session first
    // asks the mission router, which would take the scripted answers.
    auto request = request_saying("please handle the patents");
    request.session_id = "s-" + std::string(request_id);
    return run(request, request_id);
  }

  // Built from the home directory that the base class has already set up.
  test_support::LaunchAgentDouble agent{home};
  // 10:00:20 in Shanghai (UTC+8).
  test_support::ScopedZoneClock clock{"Asia/Shanghai", at("2030-01-01T02:00:20Z")};
};

TEST_F(SchedulerToolTurn, TheModelCreatesAOneTimeTaskAndReadsTheResult) {
  ASSERT_TRUE(turn_calling(after_30_minutes, app::ChatPermissionMode::full_access));
  const auto tasks = read_scheduler_tasks().value();
  // On a wrong count the message shows what the tool told the model; the size check keeps it from
  // indexing a second request that was never made.
  ASSERT_EQ(tasks.size(), 1u) << (model_requests().size() > 1 ? tool_message(model_requests()[1].body, "c1") : "one request");
  const auto& task = tasks[0];
  EXPECT_EQ(task.name, "Scheduler - 汇总今日专利");
  EXPECT_EQ(task.prompt, "汇总今日专利");
  EXPECT_EQ(task.created_via, "chat_tool");
  EXPECT_EQ(task.one_time_at, "2030-01-01T02:31:00Z");  // 10:30:20 rounded up
  // A one-time task still carries a daily schedule, filled with the local time of its instant:
  // 02:31 UTC plus eight hours gives hour 10, minute 31. It is one_time_at that sets it apart.
  EXPECT_EQ(task.schedule.kind, ScheduleKind::daily);
  EXPECT_EQ(task.schedule.hour, 10);
  EXPECT_EQ(task.schedule.minute, 31);
  EXPECT_TRUE(task.enabled);
  // The timer entry is written in UTC, so it shows 02:31 and not the local 10:31.
  EXPECT_NE(test::read_text(agent.timer_file()).find("OnCalendar=2030-01-01 02:31:00 UTC"), std::string::npos);

  const auto requests = model_requests();
  // One request brought the tool call, the second carried its result back to the model.
  ASSERT_EQ(requests.size(), 2u);
  // The model is handed the stored result's receipt.
  const Json receipt = Json::parse(tool_message(requests[1].body, "c1"));
  EXPECT_EQ(receipt["tool_name"], "scheduler") << receipt.dump();
  EXPECT_EQ(receipt["status"], "ok") << receipt.dump();
  const auto created = logged.events("scheduler.tool.create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], (Json{{"status", "created"},
                              {"task_id", task.id},
                              {"trigger_mode", "after_minutes"},
                              {"trigger_at", "2030-01-01T02:31:00Z"}}));
}

TEST_F(SchedulerToolTurn, AskEachTimeAsksBeforeStoringAndADeclineStoresNothing) {
  std::mutex mutex;
  std::vector<infra::OrderedJson> asked;
  // Holds the task file's text at the moment of each question, which is what proves that the
  // question comes before the write.
  std::vector<std::string> tasks_when_asked;
  const auto listener = emitter.listen(std::string(app::chat_approval_required_event), [&](const infra::OrderedJson& e) {
    std::lock_guard lock(mutex);
    asked.push_back(e);
    tasks_when_asked.push_back(tasks_text());
  });
  // Plays the user from a second thread, because the turn occupies the test's own thread while it
  // waits. An answer sent before the question is open is not accepted, so it is retried every 2
  // ms. The jthread's destructor requests a stop and joins, which ends the loop even if no
  // question ever comes.
  const auto answering = [&](bool approve, const char* request_id) {
    return std::jthread([this, approve, request_id](std::stop_token token) {
      while (!token.stop_requested() &&
             !submit_approval_response_impl(manager, std::string(request_id), "c1", approve, false))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
  };

  {
    // Started before the turn and joined at the end of this block, so the answering is over before
    // the results are checked.
    auto decliner = answering(false, "r1");
    ASSERT_TRUE(turn_calling(after_30_minutes, app::ChatPermissionMode::default_permissions, "r1", true));
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(tasks_when_asked[0], "<none>");
  EXPECT_EQ(asked[0]["tool_name"], "scheduler") << asked[0].dump();
  // The question gives the local time, 10:31, while the proposal below carries the same instant in
  // UTC, 02:31.
  EXPECT_EQ(asked[0]["question"],
            "Allow Ostrel to schedule a task that runs unattended at 2030-01-01 10:31: 汇总今日专利?");
  EXPECT_EQ(asked[0]["proposal"], (infra::OrderedJson{{"action", "create_one_time"},
                                                      {"name", "Scheduler - 汇总今日专利"},
                                                      {"prompt", "汇总今日专利"},
                                                      {"trigger_at", "2030-01-01T02:31:00Z"}}));
  EXPECT_EQ(tasks_text(), "<none>");
  EXPECT_FALSE(fs::exists(agent.timer_file()));
  EXPECT_TRUE(logged.events("scheduler.tool.create").empty());
  // The declined change ends the turn with the rejection, as every declined mutation does.
  EXPECT_EQ(model_requests().size(), 1u);
  const auto done = done_events();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["content"],
            "Cancelled the create_one_time operation because you rejected the approval. No changes were applied.");

  {
    auto approver = answering(true, "r2");
    ASSERT_TRUE(turn_calling(after_30_minutes, app::ChatPermissionMode::default_permissions, "r2"));
  }
  // The count runs on over the turns: one question from r1 and one from r2.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(read_scheduler_tasks()->size(), 1u);

  // Auto review asks nobody and stores the task.
  ASSERT_TRUE(turn_calling(after_30_minutes, app::ChatPermissionMode::auto_review, "r3"));
  EXPECT_EQ(asked.size(), 2u);
  // One task from r2 and one from r3: identical arguments are not merged into a single task.
  EXPECT_EQ(read_scheduler_tasks()->size(), 2u);
  // The listener holds references to this function's locals, so it is removed before they go.
  emitter.unlisten(listener);
}

TEST_F(SchedulerToolTurn, AStopWhileTheQuestionIsOpenStoresNothing) {
  std::atomic<bool> asked{false};
  const auto listener = emitter.listen(std::string(app::chat_approval_required_event),
                                       [&](const infra::OrderedJson&) { asked = true; });
  // The stop is tied to the flag the listener sets, so it meets a turn that has already asked its
  // question.
  auto stopper = stop_when([&] { return asked.load(); });
  // Nothing is declined here; the last argument only keeps "Done" from being queued, as a stopped
  // turn makes no further model request.
  auto result = turn_calling(after_30_minutes, app::ChatPermissionMode::default_permissions, "r1", true);
  stopper.join();
  emitter.unlisten(listener);
  EXPECT_TRUE(asked);
  // A turn that completed after all is shown as "finished", since error() may not be read from a
  // result that holds a value.
  EXPECT_EQ(result ? std::string("finished") : result.error(), "E_REQUEST_CANCELLED");
  EXPECT_EQ(tasks_text(), "<none>");
  EXPECT_FALSE(fs::exists(agent.timer_file()));
}

TEST_F(SchedulerToolTurn, BadArgumentsAreRefusedBeforeAnythingIsAskedOrStored) {
  // This mode asks before storing, and no thread here would answer, so each refusal has to come
  // before the question.
  remember_request_permission_mode(manager, "r9", app::ChatPermissionMode::default_permissions);
  const auto call = [&](Json arguments, std::optional<std::string> language = std::nullopt) {
    return tool_scheduler_with_language({.app = chat_app,
                                         .manager = manager,
                                         .request_id = "r9",
                                         .tool_call_id = "c9",
                                         .session_id = "s1",
                                         .ui_language = std::move(language),
                                         .model_id = std::nullopt,
                                         .requested_model_id = std::nullopt},
                                        arguments);
  };
  struct Case {
    Json arguments;
    std::optional<std::string> language;
    // Compared as a prefix, so a message may go on after this text.
    std::string error;
  };
  // The base is taken by value, so the shared arguments stay unchanged and the edits can be
  // nested.
  auto with = [](Json base, const char* key, Json value) {
    base[key] = std::move(value);
    return base;
  };
  auto without = [](Json base, const char* key) {
    base.erase(key);
    return base;
  };
  // The action is matched with its case, while the trigger mode is accepted in mixed case. The
  // blank prompt is reported although the mode was changed too. For the time failures the language
  // picks the closing hint: " zh " is trimmed and gives Chinese, "fr" falls back to English. 09:59
  // local is 80 seconds before the clock's 10:00:20, hence in the past.
  const std::vector<Case> cases = {
      {with(after_30_minutes, "action", "CREATE_ONE_TIME"), std::nullopt,
       "Unsupported scheduler action. Use action=create_one_time"},
      {without(after_30_minutes, "action"), std::nullopt, "missing field `action`"},
      {with(with(after_30_minutes, "prompt", "   "), "trigger_mode", "weekly"), std::nullopt, "prompt is required"},
      {with(after_30_minutes, "after_minutes", "30"), std::nullopt, "invalid type: string \"30\", expected an integer"},
      {with(after_30_minutes, "after_minutes", 0), " zh ",
       "SCHEDULER_CREATE_FAILED: after_minutes must be a positive integer. 请确认时间后重试。"},
      {with(with(after_30_minutes, "trigger_mode", "At_Local_DateTime"), "local_datetime", "2030-01-01 09:59"), "fr",
       "SCHEDULER_CREATE_FAILED: local_datetime must be in the future. Please verify the time and retry."},
  };
  for (const auto& c : cases) {
    auto result = call(c.arguments, c.language);
    ASSERT_FALSE(result) << c.arguments.dump();
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
  }
  EXPECT_EQ(tasks_text(), "<none>");
  // Reader errors log nothing; the two time failures log their mode.
  const auto failed = logged.events("scheduler.tool.create");
  ASSERT_EQ(failed.size(), 2u);
  // The log has the mode in lower case and the bare reason, without the code prefix and the hint
  // that the caller's error carries.
  EXPECT_EQ(failed[1], (Json{{"status", "failed"},
                             {"trigger_mode", "at_local_datetime"},
                             {"error_code", "local_datetime must be in the future"}}));
}

}  // namespace
}  // namespace ostrel::chat
