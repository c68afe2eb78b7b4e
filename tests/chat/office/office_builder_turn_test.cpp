// "run_builder" in a chat turn takes the approval road of any local script:
// in default_permissions the user is asked with the builder's proposal, a
// declined run starts nothing, and an approval remembered for the session
// stands for the next run; full_access asks nothing; auto_review lets a clean
// builder in the session folder run on its scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "chat/office/office_tool.hpp"
#include "chat/requests/approvals.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Runs the office tool's run_builder action in whole chat turns and checks who was asked and
// whether the script ran. run_builder_turn queues the model's replies, registers the request with
// its permission mode, runs the turn while a second thread answers a question, and gathers the
// questions and the tool result. Builders that append to ran.marker leave one line per run, and
// runs_of_builder counts them over the whole test. A reviewer verdict has to be queued with
// review_says before the turn that needs it.
const std::string kWs = "@session/outputs/spreadsheets/totals";

class OfficeBuilderTurn : public test_support::TurnTest {
 protected:
  OfficeBuilderTurn() {
    register_office_tool(*tool_handlers);
    home.set_env("OSTREL_OFFICE_OSS_RUNTIME_DIR",
                 (test::source_dir() / "tests/tools/office/fixtures/office-runtime-oss").string());
    home.set_env("OSTREL_OFFICE_OSS_PYTHON", "/usr/bin/python3");
    // The folder on disk that kWs names; the test writes the builder and looks for its traces
    // here, while the model's call uses the reference.
    workspace = runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "outputs/spreadsheets/totals";
    // The marker path is relative, so it lands in the workspace only because the builder runs with
    // that folder as its working directory.
    test::write_text(workspace / "builder/build_xlsx.py", "open('ran.marker', 'a').write('run\\n')\n");
  }

  struct Outcome {
    std::vector<infra::OrderedJson> asked;
    std::string tool_result;
  };
  // One turn calling run_builder; a question, when one comes, gets `answer_with`
  // (a declined run ends the turn, so the model gets no second step then).
  Outcome run_builder_turn(app::ChatPermissionMode mode, std::optional<std::pair<bool, bool>> answer_with) {
    // Each turn gets its own request and call ids (r1 and c1, then r2 and c2), so approvals and
    // tool results of earlier turns in the same test are not mixed up.
    const std::string request_id = "r" + std::to_string(++runs);
    const std::string call_id = "c" + std::to_string(runs);
    const Json call_args = {{"action", "run_builder"},
                            {"artifact_type", "xlsx"},
                            {"workspace_ref", kWs},
                            {"builder_ref", kWs + "/builder/build_xlsx.py"}};
    std::vector<std::vector<std::string>> steps = {
        test_support::step_frames(llm::LlmProvider::OpenAi, "", {{call_id, "office", call_args}})};
    // The closing reply is queued only when the model will be called again; after a declined run
    // it would stay in the queue and answer the next turn's first request.
    if (!answer_with || answer_with->first) steps.push_back(test_support::step_frames(llm::LlmProvider::OpenAi, "done", {}));
    for (auto frames : steps) {
      auto reply = test::sse_response(std::move(frames));
      // Keeps the turn's replies apart from the reviewer's, which go to the same route but are not
      // streamed.
      reply.for_streamed_request = true;
      llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(reply));
    }
    // As starting the request would: running for the session, in its mode.
    EXPECT_TRUE(register_running_request(manager, request_id, "s1", std::nullopt));
    // The mode is stored under the request id, so this has to come before run() starts the turn.
    remember_request_permission_mode(manager, request_id, mode);
    Outcome outcome;
    std::mutex mutex;
    // The listener holds references to locals of this function, so it is removed before they go
    // out of scope.
    const auto listener = emitter.listen(std::string(app::chat_approval_required_event), [&](const infra::OrderedJson& e) {
      std::lock_guard lock(mutex);
      outcome.asked.push_back(e);
    });
    // run() blocks this thread while a question is open, so the answer must come from another one.
    std::jthread answerer([&](std::stop_token token) {
      if (!answer_with) return;
      // Submitting fails until the question is pending, so it is retried every two milliseconds.
      // The loop ends with the first accepted answer, or on the stop request when no question
      // came.
      while (!token.stop_requested() &&
             !submit_approval_response_impl(manager, request_id, call_id + "::office::run_builder", answer_with->first,
                                            answer_with->second))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    auto result = run(request_saying("build the workbook"), request_id);
    // Without the stop request, join() would wait forever in a turn that was expected to ask but
    // did not.
    answerer.request_stop();
    answerer.join();
    emitter.unlisten(listener);
    release_running_request(manager, request_id, "s1");
    EXPECT_TRUE(result) << result.error();
    // The tool result is read from what was sent back to the model. A declined run sends no
    // further request, so tool_result stays empty then.
    for (const auto& request : model_requests()) {
      const Json body = Json::parse(request.body);
      for (const Json& message : body["messages"])
        if (message.value("tool_call_id", "") == call_id) outcome.tool_result = message["content"];
    }

    return outcome;
  }
  // The reviewer's verdict for the next review call.
  void review_says(const std::string& verdict) {
    // Wraps the verdict as the content of a plain chat completion, the form in which the
    // reviewer's answer is read.
    test::ScriptedResponse reply = test::json_response(
        Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", verdict}}}}}}}.dump());
    reply.for_streamed_request = false;
    // Ties the reply to requests whose body holds the reviewer's prompt, so the turn's own model
    // calls do not take it.
    reply.for_body_containing = "local action permission reviewer";
    llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(reply));
  }
  int runs_of_builder() {
    const std::string marker = test::read_text(workspace / "ran.marker");
    // read_text gives this text for a file that does not exist, which here means that no builder
    // has run yet.
    if (marker == "<missing>") return 0;
    return static_cast<int>(std::ranges::count(marker, '\n'));
  }

  fs::path workspace;
  // Counts turns, not builder runs; it only feeds the ids.
  int runs = 0;
};

TEST_F(OfficeBuilderTurn, TheUserIsAskedADeclinedRunStartsNothingAndARememberedApprovalStands) {
  // The pair is the answer first and then whether to remember it for the session.
  auto declined = run_builder_turn(app::ChatPermissionMode::default_permissions, std::pair(false, false));
  ASSERT_EQ(declined.asked.size(), 1u);
  const auto& asked = declined.asked[0];
  EXPECT_EQ(asked["question"], "Allow Ostrel to run the Office builder " + kWs + "/builder/build_xlsx.py?") << asked.dump();
  const auto& proposal = asked["proposal"];
  EXPECT_EQ(proposal["action"], "run_builder");
  EXPECT_EQ(proposal["artifact_type"], "xlsx");
  EXPECT_EQ(proposal["operation_class"], "script_exec");
  EXPECT_EQ(proposal["runtime_scope"], "office_runtime_oss");
  EXPECT_EQ(proposal["script_location_trusted"], true);
  EXPECT_EQ(proposal["script_inspection"]["language"], "python") << proposal.dump();
  EXPECT_EQ(runs_of_builder(), 0);
  // The environment file is absent too, so the decline stopped the action before it prepared the
  // run.
  EXPECT_FALSE(fs::exists(workspace / "run_builder.env.json"));
  const std::string said = done_events().back()["content"];
  EXPECT_TRUE(said.starts_with("Cancelled the run_builder operation because you rejected the approval.")) << said;

  auto approved = run_builder_turn(app::ChatPermissionMode::default_permissions, std::pair(true, true));
  EXPECT_EQ(approved.asked.size(), 1u);
  EXPECT_EQ(runs_of_builder(), 1);
  EXPECT_NE(approved.tool_result.find("builder_succeeded"), std::string::npos) << approved.tool_result;

  // No answer is supplied, so this turn can only finish because the approval remembered in the
  // turn before still holds.
  auto remembered = run_builder_turn(app::ChatPermissionMode::default_permissions, std::nullopt);
  EXPECT_TRUE(remembered.asked.empty());
  // The marker keeps growing over the test: one run from the approved turn and one from this one.
  EXPECT_EQ(runs_of_builder(), 2);
}

TEST_F(OfficeBuilderTurn, FullAccessAsksNothingAndAutoReviewRunsACleanSessionBuilderOnItsScan) {
  auto full = run_builder_turn(app::ChatPermissionMode::full_access, std::nullopt);
  EXPECT_TRUE(full.asked.empty());
  EXPECT_EQ(runs_of_builder(), 1);

  // A builder whose scan shows no risk and no file change needs no review.
  test::write_text(workspace / "builder/build_xlsx.py", "print('clean build')\n");
  auto reviewed = run_builder_turn(app::ChatPermissionMode::auto_review, std::nullopt);
  EXPECT_TRUE(reviewed.asked.empty());
  EXPECT_NE(reviewed.tool_result.find("builder_succeeded"), std::string::npos) << reviewed.tool_result;
  EXPECT_NE(reviewed.tool_result.find("clean build"), std::string::npos) << reviewed.tool_result;
}

// A builder written to the contract reads its folders from the environment:
// those variables are no credentials, so the reviewer's allow stands; a read
// of any other variable still brings the question to the user.
TEST_F(OfficeBuilderTurn, AutoReviewLetsABuilderReadTheContractsVariablesButAsksForAnyOther) {
  // Unlike the clean builder it writes files, so the scan alone does not settle it and a
  // reviewer's verdict is queued.
  const std::string contract_builder =
      "import os\n"
      "final_dir = os.environ['OFFICE_FINAL_DIR']\n"
      "qa_dir = os.environ.get('OFFICE_QA_DIR')\n"
      "with open(os.path.join(final_dir, 'totals.txt'), 'w') as out:\n"
      "    out.write(os.getenv('OFFICE_ARTIFACT_TYPE'))\n"
      "open('ran.marker', 'a').write('run\\n')\n";
  test::write_text(workspace / "builder/build_xlsx.py", contract_builder);
  review_says(R"({"decision":"allow","risk_level":"low","reason":"writes the workbook","audit_label":"Build"})");
  auto allowed = run_builder_turn(app::ChatPermissionMode::auto_review, std::nullopt);
  EXPECT_TRUE(allowed.asked.empty()) << (allowed.asked.empty() ? "" : allowed.asked[0].dump());
  EXPECT_EQ(runs_of_builder(), 1);
  // The content comes from OFFICE_ARTIFACT_TYPE, which shows that the variable reached the script
  // with the call's artifact_type.
  EXPECT_EQ(test::read_text(workspace / "final/totals.txt"), "xlsx");

  // Only the read of HOME is new; the rest is the builder that was just allowed.
  test::write_text(workspace / "builder/build_xlsx.py", "import os\nhome = os.environ['HOME']\n" + contract_builder);
  // A queued verdict serves one review, so the second turn needs its own.
  review_says(R"({"decision":"allow","risk_level":"low","reason":"writes the workbook","audit_label":"Build"})");
  auto asked = run_builder_turn(app::ChatPermissionMode::auto_review, std::pair(false, false));
  ASSERT_EQ(asked.asked.size(), 1u);
  EXPECT_EQ(asked.asked[0]["proposal"]["script_inspection"]["env_access"], true) << asked.asked[0].dump();
  // The reviewer did allow the run, and the proposal says so; the env_access finding is what still
  // brings the question to the user.
  EXPECT_EQ(asked.asked[0]["proposal"]["auto_review"]["decision"], "allow") << asked.asked[0].dump();
  // Still the one run of the first turn, since the user declined this one.
  EXPECT_EQ(runs_of_builder(), 1);
}

}  // namespace
}  // namespace ostrel::chat
