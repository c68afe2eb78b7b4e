// A chat turn end to end through process_chat against the loopback model
// service, in each wire format where the case is the same in all three.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <sstream>

#include "chat/tool_calls/tool_catalogue.hpp"
#include "chat/preflight/turn_texts.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "chat/tool_calls/tool_dispatcher.hpp"
#include "chat/tool_calls/tool_error_values.hpp"
#include "infra/concurrency/cancellable_wait.hpp"
#include "infra/text/utf8.hpp"
#include "llm/transport/stream_errors.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"
#include "tools/tool_results/artifact_folder.hpp"
#include "turn_fixture.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using llm::LlmProvider;
using test_support::ScriptedCall;

// Tools a test offers the model: each registered by name with its body, and
// counted when it runs.
class TestTools {
 public:
  using Body = std::function<std::expected<Json, std::string>(const llm::ToolUseRequest&, const std::stop_token&)>;

  explicit TestTools(ToolHandlers& handlers) : handlers_(handlers) {}

  void add(const std::string& name, Body body) {
    definitions_.push_back({name, "test tool " + name, Json{{"type", "object"}, {"properties", Json::object()}}});
    auto calls = std::make_shared<std::atomic<int>>(0);
    calls_[name] = calls;
    handlers_.insert_or_assign(name, [calls, body = std::move(body)](const ToolCallContext& context) {
      ++*calls;
      return body(context.call, context.stop);
    });
    registration_ = std::make_unique<ToolRegistration>(definitions_);
  }
  int calls(const std::string& name) const { return *calls_.at(name); }

 private:
  ToolHandlers& handlers_;
  std::vector<llm::ToolDefinition> definitions_;
  std::map<std::string, std::shared_ptr<std::atomic<int>>> calls_;
  std::unique_ptr<ToolRegistration> registration_;
};

TestTools::Body echo_query() {
  return [](const llm::ToolUseRequest& call, const std::stop_token&) -> std::expected<Json, std::string> {
    return Json{{"value", call.input.value("q", "")}};
  };
}

std::vector<std::string> turn_events(const std::vector<test_support::RecordedEvent>& events) {
  std::vector<std::string> names;
  for (const auto& e : events) {
    if (e.name == app::chat_progress_event) {
      const auto& progress = e.payload["progress"];
      const std::string type = progress.value("type", "");
      if (type == "step_start") names.push_back("step " + std::to_string(progress["step"].get<int>()));
      // Each call's completion item; the "executing" item before it is left out.
      if (type == "tool" && progress["status"] != "executing")
        names.push_back("tool " + progress["toolName"].get<std::string>() + " " + progress["status"].get<std::string>());
    } else {
      names.push_back(e.name);
    }
  }
  return names;
}

class ProcessChat : public test_support::TurnTest, public ::testing::WithParamInterface<LlmProvider> {
 protected:
  ProcessChat() { use_provider(GetParam()); }

  runtime::SessionState session() { return runtime::get_session_state(*manager.sessions, "s1").value(); }
  Json context_index() { return Json::parse(test::read_text(session().session_dir / "turn_context_index.json")); }
  std::vector<Json> diagnostics_log() {
    std::vector<Json> lines;
    std::istringstream in(test::read_text(session().session_dir / "turn_diagnostics.jsonl"));
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }
};

INSTANTIATE_TEST_SUITE_P(WireFormats, ProcessChat,
                         ::testing::Values(LlmProvider::OpenAi, LlmProvider::Anthropic, LlmProvider::Gemini),
                         [](const auto& info) { return std::string(llm::provider_text(info.param)); });

TEST_P(ProcessChat, ATextAnswerEndsTheTurnInItsFirstStepWithOneDoneEvent) {
  answer("Hello there");
  auto result = run(request_saying("hi"));
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(turn_events(events()), (std::vector<std::string>{"step 1", "chat:done"}));
  ASSERT_EQ(done_events().size(), 1u);
  EXPECT_EQ(done_events()[0], (infra::OrderedJson{{"request_id", "r1"}, {"content", "Hello there"}}));
  ASSERT_EQ(model_requests().size(), 1u);
  EXPECT_NE(model_requests()[0].body.find("hi"), std::string::npos);

  const auto log = diagnostics_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["request_id"], "r1");
  EXPECT_EQ(log[0]["last_step"], 1);
  EXPECT_EQ(log[0]["execution"], (Json{{"tool_sequence", Json::array()},
                                       {"semantic_sequence", Json::array()},
                                       {"guard_hits", Json::array()},
                                       {"completed", true},
                                       {"outcome", "completed"}}));
  EXPECT_EQ(context_index()["turn_diagnostics"][0]["request_id"], "r1");

  // In the debug log profile the step's payload dump carries its diagnostics.
  const std::string dumps = test::read_text(session().session_dir / "payload_dumps" / "index.jsonl");
  const Json dump = Json::parse(dumps.substr(0, dumps.find('\n')));
  const Json& diagnostics = dump["turn_diagnostics"];
  EXPECT_EQ(diagnostics["request_id"], "r1");
  EXPECT_EQ(diagnostics["last_step"], 1);
  EXPECT_EQ(diagnostics["context_budget"]["prompt"]["mode"], "full");
  // The first turn of a session makes its mission from the user's text.
  EXPECT_EQ(diagnostics["context_budget"]["mission"],
            (Json{{"present", true}, {"revision", 1}, {"source", "first_user"}}));
}

TEST_P(ProcessChat, ToolCallsRunInOrderAndTheirResultsReachTheNextStep) {
  TestTools tools{*tool_handlers};
  tools.add("lookup", echo_query());
  answer("", {{"c1", "lookup", {{"q", "alpha"}}}, {"c2", "lookup", {{"q", "beta"}}}});
  answer("checking once more", {{"c3", "lookup", {{"q", "gamma"}}}});
  answer("All found");
  auto result = run(request_saying("find things"));
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(turn_events(events()),
            (std::vector<std::string>{"step 1", "tool lookup completed", "tool lookup completed", "step 2",
                                      "tool lookup completed", "step 3", "chat:done"}));
  EXPECT_EQ(done_events().at(0)["content"], "All found");
  EXPECT_EQ(tools.calls("lookup"), 3);
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string& second = requests[1].body;
  ASSERT_NE(second.find("alpha"), std::string::npos);
  EXPECT_LT(second.find("alpha"), second.find("beta")) << "tool results in call order";
  EXPECT_NE(requests[2].body.find("gamma"), std::string::npos);
  EXPECT_NE(requests[2].body.find("checking once more"), std::string::npos);

  const Json index = context_index();
  ASSERT_EQ(index["records"].size(), 3u);
  for (const auto& record : index["records"]) {
    EXPECT_EQ(record["tool_name"], "lookup");
    EXPECT_EQ(record["status"], "completed");
  }
  EXPECT_EQ(diagnostics_log().at(0)["execution"]["tool_sequence"], (Json{"lookup", "lookup", "lookup"}));
  EXPECT_EQ(diagnostics_log().at(0)["last_step"], 3);
}

// A call works on the state the calls before it left, whatever they added,
// changed or removed of the handles, and the session holds what the last
// one left, in memory and in its runtime file.
TEST_P(ProcessChat, EachToolCallSeesTheHandlesTheCallsBeforeItLeft) {
  std::vector<std::string> seen;
  tool_handlers->insert_or_assign("handles", [&seen](const ToolCallContext& context) -> std::expected<Json, std::string> {
    runtime::ToolSessionState& state = context.session;
    std::string listed;
    for (const auto& [handle, entry] : state.path_handles)
      if (handle.starts_with("@tool:t")) listed += handle + (entry.writable ? "+w " : " ");
    seen.push_back(listed);
    const std::string name = "@tool:t" + context.call.input.value("name", "");
    const std::string action = context.call.input.value("action", "");
    const fs::path file = state.session_dir / (context.call.input.value("name", "") + ".txt");
    if (action == "add") {
      test::write_text(file, "x");
      runtime::register_path_handle(state, name, {file, runtime::PathHandleKind::tool_output, true, false, false});
    } else if (action == "write") {
      state.path_handles.update(name, [](runtime::PathHandleEntry& entry) { entry.writable = true; });
    } else if (action == "drop") {
      runtime::remove_path_handle_and_metadata(state, name);
    }
    return Json{{"ok", true}};
  });
  const ToolRegistration registration({{"handles", "test tool", Json{{"type", "object"}}}});
  auto call = [](const std::string& id, const std::string& action, const std::string& name) {
    return ScriptedCall{id, "handles", {{"action", action}, {"name", name}}};
  };
  answer("", {call("c1", "add", "a"), call("c2", "add", "b")});
  answer("", {call("c3", "write", "a")});
  answer("", {call("c4", "drop", "b"), call("c5", "add", "c")});
  answer("", {call("c6", "look", "")});
  answer("done");
  auto result = run(request_saying("work the handles"));
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(seen, (std::vector<std::string>{"", "@tool:ta ", "@tool:ta @tool:tb ", "@tool:ta+w @tool:tb ",
                                            "@tool:ta+w ", "@tool:ta+w @tool:tc "}));
  const runtime::SessionState stored = session();
  EXPECT_TRUE(stored.path_handles.at("@tool:ta").writable);
  EXPECT_FALSE(stored.path_handles.contains("@tool:tb"));
  EXPECT_TRUE(stored.path_handles.contains("@tool:tc"));
  runtime::SessionStore next_process;
  const runtime::SessionState restored = runtime::get_session_state(next_process, "s1").value();
  EXPECT_EQ(restored.path_handles.at("@tool:ta"), stored.path_handles.at("@tool:ta"));
  EXPECT_FALSE(restored.path_handles.contains("@tool:tb"));
  EXPECT_TRUE(restored.path_handles.contains("@tool:tc"));
}

TEST_P(ProcessChat, AnMcpInstallCallShowsNoSecretWhileItStreamsNorAfter) {
  TestTools tools{*tool_handlers};
  tools.add("mcp", [](const llm::ToolUseRequest&, const std::stop_token&) -> std::expected<Json, std::string> {
    return Json{{"ok", true}};
  });
  const Json install = {{"action", "install"},
                        {"name", "docs"},
                        {"url", "https://user:pw-secret@example.test/mcp?key=q-secret"},
                        {"bearer_token", "tok-secret"},
                        {"headers", {{"X-Api-Key", "hdr-secret"}}}};
  answer("", {{"c1", "mcp", install}});
  answer("Installed");
  auto result = run(request_saying("install docs"));
  ASSERT_TRUE(result) << result.error();

  std::size_t cards = 0;
  for (const auto& e : events()) {
    if (e.name != app::chat_progress_event || e.payload["progress"].value("toolName", "") != "mcp") continue;
    ++cards;
    const std::string shown = e.payload.dump();
    for (const char* secret : {"pw-secret", "q-secret", "tok-secret", "hdr-secret"})
      EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in " << shown;
  }
  EXPECT_GE(cards, 2u) << "the streamed card and the tool phase's own items";
  EXPECT_EQ(tools.calls("mcp"), 1);
}

TEST_P(ProcessChat, CallsPastTheStepsToolCallLimitAreNotRunAndTheModelIsToldWhy) {
  home.set_env("AGENT_MAX_TOOL_CALLS_PER_STEP", "2");
  TestTools tools{*tool_handlers};
  tools.add("lookup", echo_query());
  answer("", {{"c1", "lookup", {{"q", "alpha"}}}, {"c2", "lookup", {{"q", "beta"}}}, {"c3", "lookup", {{"q", "gamma"}}}});
  answer("Two found");
  auto result = run(request_saying("find things"));
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(tools.calls("lookup"), 2);
  EXPECT_EQ(turn_events(events()), (std::vector<std::string>{"step 1", "tool lookup completed",
                                                             "tool lookup completed", "step 2", "chat:done"}));
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& second = requests[1].body;
  EXPECT_NE(second.find("beta"), std::string::npos);
  // Every call of the step gets its result: the third one the error.
  EXPECT_NE(second.find("E_TOOL_CALL_LIMIT"), std::string::npos) << second;
  EXPECT_NE(second.find("the step asked for 3 tool calls and at most 2 run in one step "
                        "(AGENT_MAX_TOOL_CALLS_PER_STEP)"),
            std::string::npos);
}

TEST_P(ProcessChat, EveryToolResultIsStoredAsAnArtifactFolderWithItsManifest) {
  TestTools tools{*tool_handlers};
  tools.add("lookup", echo_query());
  // Two ids that clean to the same folder text keep separate folders.
  answer("", {{"call.1", "lookup", {{"q", "alpha"}}}, {"call:1", "lookup", {{"q", "beta"}}}});
  answer("Stored");
  auto result = run(request_saying("look"));
  ASSERT_TRUE(result) << result.error();

  // Gemini's calls carry no ids, so the turn names them; the others keep the model's.
  const std::vector<std::string> call_ids = GetParam() == LlmProvider::Gemini
                                                ? std::vector<std::string>{"pending_tool_1_1", "pending_tool_1_2"}
                                                : std::vector<std::string>{"call.1", "call:1"};
  const fs::path results = session().session_dir / "tool_results";
  std::size_t folders = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(results)) ++folders;
  EXPECT_EQ(folders, 2u);
  const std::vector<std::string> queries = {"alpha", "beta"};
  for (std::size_t i = 0; i < call_ids.size(); ++i) {
    const fs::path folder = results / ostrel::tools::artifact_ref_for("r1", 1, call_ids[i]);
    const Json manifest = Json::parse(test::read_text(folder / "manifest.json"));
    EXPECT_EQ(manifest["tool_call_id"], call_ids[i]);
    EXPECT_EQ(manifest["request_id"], "r1");
    EXPECT_EQ(manifest["tool_name"], "lookup");
    EXPECT_EQ(manifest["tool_provider"], "builtin");
    EXPECT_EQ(manifest["status"], "completed");
    EXPECT_EQ(Json::parse(test::read_text(folder / "wire_result.json")), (Json{{"value", queries[i]}}));
    EXPECT_EQ(manifest["citation_units_stored"], false);
    EXPECT_FALSE(fs::exists(folder / "citation_units.json"));
  }
}

TEST_P(ProcessChat, ACallThatKeepsFailingIsBlockedByTheLoopGuardWithoutRunning) {
  TestTools tools{*tool_handlers};
  tools.add("flaky", [](const llm::ToolUseRequest&, const std::stop_token&) -> std::expected<Json, std::string> {
    return std::unexpected(std::string("disk on fire"));
  });
  for (int i = 1; i <= 3; ++i) answer("", {{"c" + std::to_string(i), "flaky", {{"path", "same.txt"}}}});
  answer("I could not do it");
  auto result = run(request_saying("try hard"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tools.calls("flaky"), 2) << "the third identical call is refused";
  EXPECT_EQ(turn_events(events()),
            (std::vector<std::string>{"step 1", "tool flaky failed", "step 2", "tool flaky failed", "step 3",
                                      "tool flaky failed", "step 4", "chat:done"}));
  const auto requests = model_requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[3].body.find("TOOL_LOOP_GUARD_BLOCKED"), std::string::npos);
  EXPECT_EQ(requests[2].body.find("TOOL_LOOP_GUARD_BLOCKED"), std::string::npos);
  EXPECT_EQ(diagnostics_log().at(0)["execution"]["guard_hits"], (Json{"tool_loop"}));
}

TEST_P(ProcessChat, RunningOutOfStepsFailsTheTurnWithoutADoneEvent) {
  TestTools tools{*tool_handlers};
  tools.add("lookup", echo_query());
  for (int i = 0; i < 3; ++i) answer("", {{"c" + std::to_string(i), "lookup", {{"q", "again"}}}});
  app::ChatRequest request = request_saying("loop");
  request.max_steps = 2;
  auto result = run(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Reached max steps without completion");
  EXPECT_EQ(model_requests().size(), 2u);
  EXPECT_TRUE(done_events().empty());
}

TEST_P(ProcessChat, AFinishedToolCallLeavesItsRecordAndTheStepsDiagnosticInTheIndex) {
  TestTools tools{*tool_handlers};
  tools.add("lookup", echo_query());
  answer("", {{"c1", "lookup", {{"q", "alpha"}}}});
  app::ChatRequest request = request_saying("find it");
  request.max_steps = 1;
  ASSERT_FALSE(run(request));

  // The step ends right after the call, so what the index holds is what the
  // call's single write left there: the record and the diagnostic together.
  const Json index = context_index();
  ASSERT_EQ(index["records"].size(), 1u);
  EXPECT_EQ(index["records"][0]["tool_name"], "lookup");  // Gemini calls carry ids of our own making
  // The record keeps the call's digest, not its raw result.
  const Json& digest = index["records"][0]["result_digest"];
  EXPECT_EQ(digest["status"], "completed");
  EXPECT_EQ(digest["preview"]["value"], "alpha");
  EXPECT_EQ(digest["path_handles_count"], 0);
  EXPECT_EQ(digest["path_handles_note"], "No path handles published.");
  ASSERT_EQ(index["turn_diagnostics"].size(), 1u);
  EXPECT_EQ(index["turn_diagnostics"][0]["last_step"], 1);
  EXPECT_FALSE(index["turn_diagnostics"][0]["updated_at"].get<std::string>().empty());
}

TEST_P(ProcessChat, AStopWhileTheModelStreamsEndsTheTurnAsCancelledWithoutADoneEvent) {
  auto stalled = test::sse_response(test_support::step_frames(GetParam(), "never finished", {}));
  stalled.stall_after_pieces = 1;
  llm_double.enqueue(test_support::stream_route(GetParam()), stalled);
  auto stopper = stop_when([this] { return !model_requests().empty(); });
  auto result = run(request_saying("hi"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "E_REQUEST_CANCELLED");
  EXPECT_TRUE(done_events().empty());
}

TEST_P(ProcessChat, AStopWhileAToolRunsEndsTheTurnAsCancelledBeforeItsResult) {
  TestTools tools{*tool_handlers};
  std::atomic<bool> tool_started = false;
  tools.add("wait", [&](const llm::ToolUseRequest&, const std::stop_token& token) -> std::expected<Json, std::string> {
    tool_started = true;
    infra::sleep_for(std::chrono::seconds(30), token);
    return std::unexpected(std::string(llm::request_cancelled_error));
  });
  tools.add("lookup", echo_query());
  answer("", {{"c1", "wait", {{"seconds", 30}}}, {"c2", "lookup", {{"q", "x"}}}});
  auto stopper = stop_when([&] { return tool_started.load(); });
  auto result = run(request_saying("wait for it"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "E_REQUEST_CANCELLED");
  EXPECT_EQ(turn_events(events()), (std::vector<std::string>{"step 1"}));
  EXPECT_EQ(tools.calls("lookup"), 0);
  EXPECT_EQ(model_requests().size(), 1u);
}

class ProcessChatOpenAi : public test_support::TurnTest {};

TEST_F(ProcessChatOpenAi, AStepLimitOfZeroMakesNoModelCall) {
  app::ChatRequest request = request_saying("hi");
  request.max_steps = 0;
  auto result = run(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Reached max steps without completion");
  EXPECT_TRUE(model_requests().empty());
  EXPECT_TRUE(done_events().empty());
}

TEST_F(ProcessChatOpenAi, TheTurnsProblemTagComesFromTheUsersWords) {
  const std::pair<std::string, std::string> cases[] = {
      {"How do I fix the build?", "how_do_i_fix_the_build"},
      {"请帮我分析 US1234567B2 的权利要求", "请帮我分析_us1234567b2_的权利要求"},
      {"", "general"},
  };
  int turn = 0;
  for (const auto& [text, tag] : cases) {
    const std::string session_id = "tag" + std::to_string(++turn);
    app::ChatRequest request = request_saying(text);
    request.session_id = session_id;
    answer("ok");
    auto result = run(request, "r" + session_id);
    ASSERT_TRUE(result) << result.error();
    std::istringstream log(test::read_text(runtime::get_session_state(*manager.sessions, session_id).value().session_dir /
                                           "turn_diagnostics.jsonl"));
    std::string line;
    ASSERT_TRUE(std::getline(log, line)) << text;
    EXPECT_EQ(Json::parse(line)["setup"]["active_problem_tag"], tag) << text;
  }
}

TEST_F(ProcessChatOpenAi, AStepThatLeavesHistoryOutRecordsTheContextEpochOnce) {
  app::ChatRequest request = request_saying("now");
  // Far more history than the model's window holds: the oldest turn is left out.
  request.messages = {{"user", test::repeat("old words ", 40000), {}}, {"assistant", "noted", {}}, {"user", "now", {}}};
  answer("ok");
  auto result = run(request, "Req 42/B");
  ASSERT_TRUE(result) << result.error();
  const auto runtime_file = runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "session.runtime.json";
  EXPECT_EQ(Json::parse(test::read_text(runtime_file))["context_checkpoint"]["current_epoch_id"], "ctx-req-42-b-step1");

  // A later turn keeps the session's epoch (its mission router asks the model first).
  answer("not json");
  answer("ok again");
  result = run(request_saying("and then?"), "r2");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(Json::parse(test::read_text(runtime_file))["context_checkpoint"]["current_epoch_id"], "ctx-req-42-b-step1");
}

// Only the OpenAI-compatible step marks unusable arguments as a malformed call.
TEST_F(ProcessChatOpenAi, AMalformedCallIsNotRunAndGoesBackToTheModelAsAnError) {
  TestTools tools{*tool_handlers};
  tools.add("lookup", echo_query());
  answer("", {{"c1", "lookup", {}, "q=alpha"}});
  answer("Sorry, let me stop here");
  auto result = run(request_saying("look it up"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tools.calls("lookup"), 0);
  EXPECT_EQ(turn_events(events()),
            (std::vector<std::string>{"step 1", "tool lookup failed", "step 2", "chat:done"}));
  ASSERT_EQ(model_requests().size(), 2u);
  EXPECT_EQ(Json::parse(test::read_text(runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "turn_context_index.json"))["records"][0]["status"], "failed");
}

TEST_F(ProcessChatOpenAi, ARejectedApprovalEndsTheTurnAndSkipsTheStepsLaterCalls) {
  TestTools tools{*tool_handlers};
  const Json rejected = approval_rejected_payload("write", Json{{"summary", "write notes.md"}});
  tools.add("write", [&](const llm::ToolUseRequest&, const std::stop_token&) -> std::expected<Json, std::string> {
    return rejected;
  });
  tools.add("lookup", echo_query());
  answer("", {{"c1", "write", {{"path", "notes.md"}}}, {"c2", "lookup", {{"q", "x"}}}});
  auto result = run(request_saying("write it"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tools.calls("lookup"), 0);
  EXPECT_EQ(turn_events(events()), (std::vector<std::string>{"step 1", "tool write completed", "chat:done"}));
  EXPECT_EQ(done_events().at(0)["content"],
            build_approval_rejected_final_response("en", rejected));
  EXPECT_EQ(model_requests().size(), 1u);
}

TEST_F(ProcessChatOpenAi, AStateResultLeavesNoContinuityRecord) {
  TestTools tools{*tool_handlers};
  tools.add("user", [](const llm::ToolUseRequest&, const std::stop_token&) -> std::expected<Json, std::string> {
    return Json{{"category", "state_result"}, {"name", "Ana"}};
  });
  tools.add("lookup", echo_query());
  answer("", {{"c1", "user", {{"action", "get"}}}, {"c2", "lookup", {{"q", "x"}}}});
  answer("Done");
  ASSERT_TRUE(run(request_saying("who am I")));
  const Json index = Json::parse(
      test::read_text(runtime::get_session_state(*manager.sessions, "s1").value().session_dir / "turn_context_index.json"));
  ASSERT_EQ(index["records"].size(), 1u);
  EXPECT_EQ(index["records"][0]["tool_call_id"], "c2");
  EXPECT_NE(model_requests().at(1).body.find("Ana"), std::string::npos) << "the model still sees the result";
}

TEST_F(ProcessChatOpenAi, AnUploadOfImagesOnlyIsAnsweredWithoutAModelCall) {
  app::ChatRequest request = request_saying("");
  request.messages[0].attachments = {{"a.png", (home.path() / "a.png").string(), 10, "image/png"},
                                     {"b.jpg", (home.path() / "b.jpg").string(), 10, "image/jpeg"}};
  ASSERT_TRUE(run(request));
  EXPECT_TRUE(model_requests().empty());
  EXPECT_EQ(turn_events(events()), (std::vector<std::string>{"chat:done"}));
  EXPECT_EQ(done_events().at(0)["content"], build_image_only_upload_response("en", std::nullopt, 2));
}

TEST_F(ProcessChatOpenAi, AFailedExplicitSkillPreloadEndsTheTurnBeforeItsFirstStep) {
  ASSERT_TRUE(run(request_saying("@skill:pdf-tools fill the form")));
  EXPECT_TRUE(model_requests().empty());
  EXPECT_EQ(turn_events(events()), (std::vector<std::string>{"tool skills failed", "chat:done"}));
  const std::string content = done_events().at(0)["content"];
  EXPECT_NE(content.find("pdf-tools"), std::string::npos) << content;
}

TEST_F(ProcessChatOpenAi, AnExplicitPreloadOfALoadedSkillMakesNoToolCall) {
  auto session = runtime::get_session_state(*manager.sessions, "s1").value();
  session.skills.loaded_skills.insert("pdf-tools");
  runtime::update_session_state(*manager.sessions, "s1", session);
  answer("Filled");
  ASSERT_TRUE(run(request_saying("@skill:pdf-tools fill the form")));
  EXPECT_EQ(turn_events(events()), (std::vector<std::string>{"step 1", "chat:done"}));
  EXPECT_EQ(model_requests().size(), 1u);
}

TEST_F(ProcessChatOpenAi, ScheduledRunIdsThatDoNotVerifyGetNoUnattendedAddendum) {
  answer("fine");
  app::ChatRequest request = request_saying("run the report");
  request.execution_context = app::ChatExecutionContext{app::ScheduledRunExecutionContext{"task-1", "run-1"}};
  ASSERT_TRUE(run(request));
  ASSERT_EQ(model_requests().size(), 1u);
  EXPECT_EQ(model_requests()[0].body.find("unattended_scheduled_run"), std::string::npos);
  EXPECT_EQ(unattended_scheduled_run_addendum.size(), 387u);
}

TEST_F(ProcessChatOpenAi, ARequestWithoutSessionIdRunsInTheSessionNamedByTheRequestId) {
  answer("fine");
  app::ChatRequest request = request_saying("hi");
  request.session_id.reset();
  ASSERT_TRUE(run(request, "req-42"));
  EXPECT_TRUE(runtime::find_session_state(*manager.sessions, "req-42"));
  EXPECT_FALSE(runtime::find_session_state(*manager.sessions, "s1"));
}

TEST_F(ProcessChatOpenAi, AModelIdTheRemoteListDoesNotHoldFailsBeforeAnyModelCall) {
  for (const std::string id : {"  ", " missing-model "}) {
    app::ChatRequest request = request_saying("hi");
    request.model_id = id;
    auto result = run(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Remote chat model `" + std::string(infra::trim_whitespace(id)) +
                                  "` is not available in current remote config");
  }
  EXPECT_TRUE(model_requests().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(ProcessChatOpenAi, TheTurnStoresItsSessionWithTheContextPolicyNormalised) {
  auto stored = runtime::get_session_state(*manager.sessions, "s1").value();
  stored.context_policy.evidence_mode = " STRICT ";
  stored.context_policy.retrieval_topk = 0;
  runtime::update_session_state(*manager.sessions, "s1", stored);
  answer("fine");
  ASSERT_TRUE(run(request_saying("hi")));
  const auto after = runtime::get_session_state(*manager.sessions, "s1").value();
  EXPECT_EQ(after.context_policy.evidence_mode, "strict");
  EXPECT_EQ(after.context_policy.retrieval_topk, 8u);
}

}  // namespace
}  // namespace ostrel::chat
