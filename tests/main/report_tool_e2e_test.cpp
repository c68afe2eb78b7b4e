// The report tool through the real executable: the model double calls
// "collect" for a weekly report, a bridge client answers the range and mode
// questions as the interface does, the model hands the ReportSpec back to
// "render_fast", and the page lands in the session's reports folder. A stop
// while the range question is open ends the turn and writes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "infra/clock.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_index.hpp"
#include "runtime/stored_chat_session.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;
using namespace std::chrono_literals;

// Ties a scripted reply to streamed requests, so that a plain request made by the program does not
// use up a reply meant for the turn.
ScriptedResponse for_turn(ScriptedResponse response) {
  response.for_streamed_request = true;
  return response;
}

// The reading side of `for_turn`: keeps just the streamed requests. It matches raw text, so it
// relies on the body being written without a space after the colon.
std::vector<RecordedRequest> turn_requests(const LlmDouble& model) {
  std::vector<RecordedRequest> out;
  for (auto& request : model.requests_to(LlmRoute::openai_chat_completions))
    if (request.body.find(R"("stream":true)") != std::string::npos) out.push_back(std::move(request));
  return out;
}

class ReportOverTheBridge : public ::testing::Test {
 protected:
  // The home is filled before the program starts, so the sessions and their index are already
  // there when it first looks.
  ReportOverTheBridge() {
    fs::create_directories(home);
    const fs::path sessions = home / "Documents" / "Ostrel" / "sessions";
    // Two sessions of the current week (a minute and two ago, in UTC).
    const std::uint64_t now = infra::now_unix_millis();
    std::vector<runtime::SessionIndexEntry> entries;
    for (int i = 1; i <= 2; ++i) {
      runtime::StoredChatSession chat{.id = "past-" + std::to_string(i),
                                      .title = "Past session " + std::to_string(i),
                                      .created_at = now - 60'000ull * static_cast<std::uint64_t>(i),
                                      .updated_at = now - 60'000ull * static_cast<std::uint64_t>(i)};
      // The bold Markdown is there so that the finished page can be checked for a `<strong>`
      // element.
      chat.messages.push_back({{"role", "assistant"}, {"content", "Summary of **session " + std::to_string(i) + "**"}});
      fs::create_directories(sessions / chat.id);
      // An ASSERT macro cannot be used in a constructor, since it returns a value-less `return`;
      // EXPECT records the failure and goes on.
      EXPECT_TRUE(runtime::write_stored_chat_session(sessions / chat.id / runtime::kChatSessionFileName, chat));
      runtime::SessionIndexEntry entry;
      entry.id = chat.id;
      entry.title = chat.title;
      entry.created_at = chat.created_at;
      entry.updated_at = chat.updated_at;
      entries.push_back(entry);
    }
    // The index is written once, after the loop, and repeats the ids, titles and times of the
    // session files.
    write_text(sessions / runtime::kSessionsIndexFileName, infra::json_dump(runtime::session_index_entries_to_json(entries)));
    // Sends the model calls to the double. TZ fixes the program's time zone, so week limits do not
    // depend on the machine running the test.
    app = std::make_unique<HeadlessApp>(HeadlessApp::Options{
        .home = home,
        .extra_env = {{"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                      {"LLM_API_KEY", "test-key"},
                      {"LLM_CHAT_PROVIDER", "openai"},
                      {"LLM_CHAT_MODEL", "gpt-test"},
                      {"TZ", "UTC"}}});
    client = connect(*app);
  }
  ~ReportOverTheBridge() override {
    // Held replies are let go first and the program is stopped next, so nothing is still writing
    // when the folder is removed. The error code keeps `remove_all` from throwing out of a
    // destructor.
    model.release_stalls();
    app.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  BridgeAnswer start(const std::string& request_id, const std::string& session_id) {
    return client->call("start_chat", {{"request", {{"request_id", request_id},
                                                   {"session_id", session_id},
                                                   {"messages", {{{"role", "user"}, {"content", "weekly report"}}}}}}});
  }
  // Waits up to 30 seconds. A timeout gives nullopt, which the callers' ASSERT turns into a test
  // failure instead of a hang.
  std::optional<OrderedJson> next_event(const std::string& name) {
    auto event = client->wait_event(name, 30s);
    if (!event) return std::nullopt;
    return event->payload;
  }
  // `value` is the id of the chosen option, not its label.
  BridgeAnswer answer(const std::string& request_id, const std::string& call_id, const std::string& value) {
    return client->call("submit_ask_response", {{"requestId", request_id},
                                                {"toolCallId", call_id},
                                                {"result", {{"kind", "selected"}, {"value", value}}}});
  }
  std::vector<fs::path> report_files() {
    std::vector<fs::path> found;
    const fs::path sessions = home / "Documents" / "Ostrel" / "sessions";
    // Looks in each session's folder, so a report written to the wrong session is found too. The
    // index file beside the folders is passed over, because nothing can be a directory below it.
    for (const auto& folder : fs::directory_iterator(sessions))
      if (fs::is_directory(folder.path() / "reports"))
        for (const auto& file : fs::directory_iterator(folder.path() / "reports")) found.push_back(file.path());
    return found;
  }

  // Tests in one process share this name, so the destructor has to remove the folder before the
  // next test fills it again.
  fs::path home = fs::temp_directory_path() / ("ostrel-report-e2e-" + std::to_string(::getpid()));
  // Declared before the program and the client, so it is destroyed after them and outlives the
  // process that calls it.
  LlmDouble model;
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

TEST_F(ReportOverTheBridge, AWeeklyReportIsAskedForCollectedAndRendered) {
  const auto route = LlmRoute::openai_chat_completions;
  model.enqueue(route, for_turn(sse_response({openai_tool_call_frame(0, "call_r", "report",
                                                                     R"({"action":"collect","report_type":"weekly"})"),
                                              openai_finish_frame("tool_calls"), sse_done()})));
  ASSERT_TRUE(start("r-rep", "s-rep").ok);

  auto range = next_event("chat:ask");
  ASSERT_TRUE(range);
  EXPECT_EQ((*range)["kind"], "report_range");
  EXPECT_EQ((*range)["tool_call_id"], "call_r");
  EXPECT_EQ((*range)["question"], "Select the week for the weekly report:");
  // Both stored sessions fall into one week and are grouped into a single option, whose label
  // gives their count.
  ASSERT_EQ((*range)["options"].size(), 1u) << range->dump();
  const std::string week_label = (*range)["options"][0]["label"];
  // The dates depend on the day of the run, so only their shape is checked.
  EXPECT_TRUE(std::regex_match(week_label, std::regex(R"(Week \d{1,2} \d{1,2}/\d{1,2} - \d{1,2}/\d{1,2} \(2 sessions\))")))
      << week_label;

  // The collect result reaches the model as a receipt of the stored value,
  // which it reads back before rendering the ReportSpec.
  model.enqueue(route, for_turn(sse_response({openai_tool_call_frame(0, "call_read", "tool_result_read",
                                                                     R"({"artifact_ref":"tr_r-rep_1_call_r"})"),
                                              openai_finish_frame("tool_calls"), sse_done()})));
  // Carries no summaries and has made-up times. The summary found on the page later must therefore
  // come from the stored sessions, not from what the model sends.
  const OrderedJson spec{{"report_type", "weekly"},
                         {"report_label", "Weekly Report"},
                         {"mode", "fast"},
                         {"sessions", OrderedJson::array({
                                          {{"id", "past-1"}, {"title", "Past session 1"}, {"created_at_ms", 1}, {"created_at_display", "x"}},
                                          {{"id", "past-2"}, {"title", "Past session 2"}, {"created_at_ms", 2}, {"created_at_display", "x"}},
                                      })}};
  model.enqueue(route, for_turn(sse_response({openai_tool_call_frame(
                                                  0, "call_f", "report",
                                                  OrderedJson{{"action", "render_fast"}, {"spec", spec}}.dump()),
                                              openai_finish_frame("tool_calls"), sse_done()})));
  model.enqueue(route, for_turn(sse_response({openai_text_frame("Your report is ready."), openai_finish_frame("stop"),
                                              sse_done()})));
  // The turn stands still until this answer arrives, so the remaining replies could be queued
  // above without a race.
  ASSERT_TRUE(answer("r-rep", "call_r", (*range)["options"][0]["id"]).ok);

  auto mode = next_event("chat:ask");
  ASSERT_TRUE(mode);
  EXPECT_EQ((*mode)["kind"], "report_mode");
  // The second question belongs to the same tool call but has its own id, with "-mode" added. The
  // answer must use that id.
  EXPECT_EQ((*mode)["tool_call_id"], "call_r-mode");
  EXPECT_EQ((*mode)["options"][0]["id"], "fast");
  ASSERT_TRUE(answer("r-rep", "call_r-mode", "fast").ok);

  auto done = next_event("chat:done");
  ASSERT_TRUE(done);
  EXPECT_TRUE((*done)["content"].get<std::string>().starts_with("Your report is ready.")) << done->dump();

  const auto requests = turn_requests(model);
  // One request per model step: the user's message, then the receipt of the collect call, then the
  // value read back, then the result of rendering.
  ASSERT_EQ(requests.size(), 4u);
  // The collect result the model read: the ReportSpec with both sessions and the next step.
  EXPECT_NE(requests[1].body.find("tr_r-rep_1_call_r"), std::string::npos);
  for (const char* part : {"past-1", "past-2", "Weekly Report",
                           "Call report { action: 'render_fast', spec: <spec> } to generate the HTML report."})
    EXPECT_NE(requests[2].body.find(part), std::string::npos) << part;

  const auto files = report_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // The name carries the report type and 8 + 6 digits that change from run to run, so it is
  // matched by pattern.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(report_weekly_\d{8}_\d{6}\.html)"))) << name;
  const std::string page = read_text(files[0]);
  EXPECT_NE(page.find("<h2 class=\"card-title\">Past session 1</h2>"), std::string::npos);
  EXPECT_NE(page.find("Summary of <strong>session 2</strong>"), std::string::npos);
  // The model is told of the page by its session reference, not by its place on disk.
  EXPECT_NE(requests[3].body.find("@session/reports/" + name), std::string::npos);
}

TEST_F(ReportOverTheBridge, AStopWhileTheRangeQuestionIsOpenWritesNothing) {
  // The call names no action, yet the range question still opens, so collecting is what happens by
  // default.
  model.enqueue(LlmRoute::openai_chat_completions,
                for_turn(sse_response({openai_tool_call_frame(0, "call_r", "report", R"({"report_type":"weekly"})"),
                                       openai_finish_frame("tool_calls"), sse_done()})));
  ASSERT_TRUE(start("r-stop", "s-stop").ok);
  ASSERT_TRUE(next_event("chat:ask"));
  ASSERT_TRUE(client->call("stop_chat", {{"requestId", "r-stop"}}).ok);
  // The end of the turn is awaited before looking for files, as an earlier look could miss a late
  // write.
  auto done = next_event("chat:done");
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["content"], "[Stopped by user]");
  EXPECT_TRUE(report_files().empty());
  // Just the first request was sent: after the stop the model is not called again with a result
  // for the tool.
  EXPECT_EQ(turn_requests(model).size(), 1u);
}

}  // namespace
}  // namespace ostrel::test
