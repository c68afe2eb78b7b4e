// The report tool's body through the real question exchange: a listener
// answers each "chat:ask" with `submit_ask_response_impl`, as the interface
// does through its command, and the calls' results and files are checked.
#include "chat/report/report_tool.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>

#include "chat/requests/requests_fixture.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/requests/user_questions.hpp"
#include "report_fixture.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

// Friday 2027-01-01 12:00:07 UTC.
constexpr std::uint64_t kNow = 1798804807000;
// Two sessions share 12-31 and the third is on 12-29. The daily range therefore offers two
// buckets, and the weekly range one, 2026-W53.
constexpr std::uint64_t kAlpha = 1798707600000;  // 2026-12-31 09:00
constexpr std::uint64_t kBeta = 1798704000000;   // 2026-12-31 08:00
constexpr std::uint64_t kGamma = 1798538400000;  // 2026-12-29 10:00

// Each call loads a queue of answers, and the listener hands out one per question, so the order of
// the queue has to match the order in which the tool asks: first the range, then the mode.
class ReportTool : public test_support::RequestsTest {
 protected:
  ReportTool() {
    test_support::store_chat("a1", "Alpha", kAlpha, {{"user", "q"}, {"assistant", "Alpha **reply**"}});
    test_support::store_chat("b1", "Beta", kBeta, {{"assistant", "Beta reply"}});
    // Listed in the index, but its stored chat cannot be read.
    const auto broken = test_support::store_chat("c1", "Gamma", kGamma, {});
    test::write_text(broken / runtime::kChatSessionFileName, "{broken");
    // The tool offers what this index lists and reads the replies from the stored chats. "c1" is
    // in the index with a damaged chat, so it can be picked but not read.
    EXPECT_TRUE(runtime::persist_sessions_index({test_support::index_entry("a1", kAlpha, "Alpha"),
                                                 test_support::index_entry("b1", kBeta, "Beta"),
                                                 test_support::index_entry("c1", kGamma, "Gamma")}));
    EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
    auto state = runtime::get_session_state(*manager.sessions, "s1");
    EXPECT_TRUE(state);
    // Only the path is worked out here. Several tests check that the folder does not exist until a
    // page is written.
    reports = state->session_dir / "reports";
    // With an empty queue the listener leaves the question unanswered. A test must therefore
    // supply an answer for each question it expects.
    emitter.listen(std::string(app::chat_ask_event), [this](const infra::OrderedJson& payload) {
      std::optional<app::AskResult> answer;
      {
        // The lock covers just the taking of the answer. Submitting happens outside it, so a
        // further question raised meanwhile can take this non-recursive mutex.
        std::lock_guard lock(answers_mutex);
        if (answers.empty()) return;
        answer = std::move(answers.front());
        answers.pop_front();
      }
      // Both ids are taken from the event, because the mode question of a call has a different
      // tool call id from its range question.
      EXPECT_TRUE(submit_ask_response_impl(manager, payload["request_id"].get<std::string>(),
                                           payload["tool_call_id"].get<std::string>(), std::move(*answer)));
    });
  }
  ~ReportTool() override { release_running_request(manager, "r1", "s1"); }

  // Runs the tool as request "r1" with the call id "call-1". Without a language the English texts
  // are expected.
  std::expected<Json, std::string> call(Json input, std::vector<app::AskResult> given = {},
                                        std::optional<std::string_view> language = std::nullopt) {
    {
      std::lock_guard lock(answers_mutex);
      // Replaces the whole queue, so answers that an earlier call did not use cannot slip into
      // this one.
      answers.assign(given.begin(), given.end());
    }
    // Events pile up over the whole test. The count before the call marks where its own questions
    // begin, which `asked` relies on.
    asked_before = events(std::string(app::chat_ask_event)).size();
    return tool_report_with_language(chat_app, manager, "r1", {"call-1", "report", std::move(input)}, language);
  }
  // The questions the last call asked.
  std::vector<infra::OrderedJson> asked() {
    std::vector<infra::OrderedJson> out;
    const auto all = events(std::string(app::chat_ask_event));
    for (std::size_t i = asked_before; i < all.size(); ++i) out.push_back(all[i].payload);
    return out;
  }
  static std::vector<std::string> ids(const Json& spec) {
    std::vector<std::string> out;
    for (const auto& session : spec["sessions"]) out.push_back(session["id"].get<std::string>());
    return out;
  }

  // The member initialisers run before the constructor body, so the clock is already fixed when
  // the chats are stored. The seven seconds past noon show up as 120007 in the file names.
  test_support::ReportClock clock{"UTC", kNow};
  fs::path reports;
  // Guards `answers`, which the test fills and the listener empties. `asked_before` is not touched
  // by the listener and needs no lock.
  std::mutex answers_mutex;
  std::deque<app::AskResult> answers;
  std::size_t asked_before = 0;
};

// This and the next two helpers build the kinds of answer a question can get: one option id,
// several option ids, or typed text.
app::AskResult pick(std::string id) { return {app::AskSelected{std::move(id)}}; }
app::AskResult pick_many(std::vector<std::string> ids) { return {app::AskSelectedMany{std::move(ids)}}; }
app::AskResult typed(std::string text) { return {app::AskFreeText{std::move(text)}}; }

// Runs the whole collect path: range question, sessions, mode question, spec. It then checks the
// exact payloads of both questions.
TEST_F(ReportTool, CollectAsksTheRangeThenTheModeAndAnswersTheSpec) {
  using Ids = std::vector<std::string>;
  struct Case {
    std::string what;
    Json input;
    std::vector<app::AskResult> answers;
    std::string report_type;
    std::string mode;
    Ids sessions;
  };
  // The second case answers with "a1", a session id, which matches only because "Daily" is no
  // known range type and gets the recent offer. In the last, typed "AI" is not the exact id "ai"
  // and so means fast.
  const std::vector<Case> cases = {
      {"an action that is not text collects the recent sessions", {{"action", 5}}, {pick("b1"), pick("fast")},
       "recent", "fast", {"b1"}},
      {"a capitalised type runs the recent range but is kept", {{"action", "collect"}, {"report_type", "Daily"}},
       {pick("a1"), pick("fast")}, "Daily", "fast", {"a1"}},
      {"several buckets give their sessions in answer order", {{"report_type", "daily"}},
       {pick_many({"2026-12-29", "2026-12-31"}), pick("fast")}, "daily", "fast", {"c1", "a1", "b1"}},
      {"a mode in capitals is the fast mode", {{"report_type", "weekly"}}, {pick("2026-W53"), typed("AI")},
       "weekly", "fast", {"a1", "b1", "c1"}},
  };
  for (const auto& c : cases) {
    auto result = call(c.input, c.answers);
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    EXPECT_EQ((*result)["spec"]["report_type"], c.report_type) << c.what;
    EXPECT_EQ((*result)["spec"]["mode"], c.mode) << c.what;
    // Order matters: the third case names 12-29 before 12-31 and gets c1, then a1 and b1, the two
    // sessions of the later day keeping their index order.
    EXPECT_EQ(ids((*result)["spec"]), c.sessions) << c.what;
    // The fast mode leaves the transcripts out of the spec, as render_fast reads the stored chats
    // itself.
    for (const auto& session : (*result)["spec"]["sessions"]) EXPECT_FALSE(session.contains("transcript")) << c.what;
    EXPECT_EQ((*result)["next_step"], "Call report { action: 'render_fast', spec: <spec> } to generate the HTML report.");
    const auto questions = asked();
    // Stops the case before the indexing below if a question is missing.
    ASSERT_EQ(questions.size(), 2u) << c.what;
    EXPECT_EQ(questions[0]["tool_call_id"], "call-1");
    EXPECT_EQ(questions[0]["kind"], "report_range");
    // The suffix keeps the two questions of one call apart, so each answer reaches its own
    // question.
    EXPECT_EQ(questions[1]["tool_call_id"], "call-1-mode");
    EXPECT_EQ(questions[1]["kind"], "report_mode");
  }

  // The questions as the interface gets them, here the daily range in English.
  ASSERT_TRUE(call({{"report_type", "daily"}}, {pick("2026-12-31"), pick("fast")}));
  // The payload is ordered JSON, so comparing its text checks the order of the keys as well. The
  // session count stands in brackets after the bucket's label, with its own singular.
  EXPECT_EQ(asked()[0].dump(),
            R"j({"request_id":"r1","tool_call_id":"call-1","question":"Select the date for the daily report:",)j"
            R"j("options":[{"id":"2026-12-31","label":"Yesterday 2026-12-31 (2 sessions)"},)j"
            R"j({"id":"2026-12-29","label":"2026-12-29 (1 session)"}],"kind":"report_range"})j");
  EXPECT_EQ(asked()[1].dump(),
            R"j({"request_id":"r1","tool_call_id":"call-1-mode","question":"Select an export mode:",)j"
            R"j("options":[{"id":"fast","label":"Fast mode - concatenate session content into HTML"},)j"
            R"j({"id":"ai","label":"AI mode - let AI design and generate the full HTML report"}],"kind":"report_mode"})j");
  // Recent sessions show no count.
  ASSERT_TRUE(call(Json::object(), {pick("a1"), pick("fast")}, "zh"));
  // The language argument reaches both questions, and the label of a recent session carries no
  // count in brackets.
  EXPECT_EQ(asked()[0]["question"], "请选择要生成报告的会话：");
  EXPECT_EQ(asked()[0]["options"][0]["label"], "2026-12-31 — Alpha");
  EXPECT_EQ(asked()[1]["options"][0]["label"], "快速模式 — 直接拼接会话内容导出 HTML");
}

// The AI mode puts the replies into the spec, so that the model can write the page from them.
TEST_F(ReportTool, TheAiModeCarriesTheTranscriptsThatCanBeRead) {
  auto result = call({{"report_type", "daily"}}, {pick_many({"2026-12-31", "2026-12-29"}), pick("ai")});
  ASSERT_TRUE(result) << result.error();
  const Json& spec = (*result)["spec"];
  EXPECT_EQ(spec["report_label"], "Daily Report");
  EXPECT_EQ(spec["mode"], "ai");
  ASSERT_EQ(spec["sessions"].size(), 3u);
  // Compares the whole object, so a missing or extra field fails too. The transcript is the
  // Markdown as stored, not rendered.
  EXPECT_EQ(spec["sessions"][0], (Json{{"id", "a1"},
                                       {"title", "Alpha"},
                                       {"created_at_ms", kAlpha},
                                       {"created_at_display", "2026-12-31 09:00"},
                                       {"transcript", "Alpha **reply**"}}));
  EXPECT_EQ(spec["sessions"][1]["transcript"], "Beta reply");
  // The session stays in the spec with the field left out, so a reader of the spec must not count
  // on a transcript being there.
  EXPECT_FALSE(spec["sessions"][2].contains("transcript")) << "the unreadable chat";
  const std::string next = (*result)["next_step"];
  // The number counts the sessions in the spec, including the one without a transcript: a1, b1 and
  // c1 give 3.
  EXPECT_TRUE(next.starts_with("spec.sessions contains 3 sessions,")) << next;
  EXPECT_NE(next.find("Include all 3 sessions"), std::string::npos) << next;

  auto japanese = call({{"report_type", "daily"}}, {pick("2026-12-29"), pick("ai")}, "ja");
  ASSERT_TRUE(japanese);
  EXPECT_EQ((*japanese)["spec"]["report_label"], "日次レポート");
  // 12-29 holds just the unreadable "c1", and it is still counted as one session.
  EXPECT_TRUE((*japanese)["next_step"].get<std::string>().starts_with("spec.sessions には 1 件のセッション"));
}

TEST_F(ReportTool, AnAnswerThatPicksNothingEndsCollectBeforeTheModeQuestion) {
  for (const auto& language : {"en", "zh", "ja"}) {
    // One answer is enough, as the tool has to stop before the second question. The typed sentence
    // names no bucket and so picks no session.
    auto result = call({{"report_type", "daily"}}, {typed("the last two days please")}, language);
    ASSERT_FALSE(result);
    // The language is made a std::string first, since comparing two character pointers would
    // compare addresses and not text.
    EXPECT_EQ(result.error(), std::string(language) == "zh"   ? "所选范围内没有会话，无法生成报告。"
                              : std::string(language) == "ja" ? "選択した範囲にセッションがないため、レポートを生成できません。"
                                                              : "No sessions were found in the selected range, so the report cannot be generated.");
    EXPECT_EQ(asked().size(), 1u) << "the mode is not asked";
  }
  // A cancelled question stops the turn.
  EXPECT_EQ(call({{"report_type", "daily"}}, {{app::AskCancelled{}}}).error(), "E_REQUEST_CANCELLED");
  // Action names are matched exactly and an unknown text is refused. That differs from an action
  // that is not text, which counts as collect, and from an unknown type, which gets the recent
  // range.
  EXPECT_EQ(call({{"action", "Collect"}}).error(), "report: unknown action 'Collect'");
  EXPECT_FALSE(fs::exists(reports));
}

TEST_F(ReportTool, RenderFastFillsTheTemplateFromTheStoredChats) {
  // The spec comes from the AI mode and is rendered by the fast action all the same: the mode has
  // to be a valid one but does not block the rendering.
  auto collected = call({{"report_type", "daily"}}, {pick_many({"2026-12-31", "2026-12-29"}), pick("ai")});
  ASSERT_TRUE(collected);
  Json spec = (*collected)["spec"];
  spec["report_type"] = "Daily";
  // With the transcripts gone, the reply text found on the page can only come from the stored
  // chats.
  for (auto& session : spec["sessions"]) session.erase("transcript");
  // The stored chat is still titled "Beta". Finding the changed title on the page shows that
  // titles are taken from the spec, and that they are escaped.
  spec["sessions"][1]["title"] = "Beta <i>x</i>";
  auto rendered = call({{"action", "render_fast"}, {"spec", spec}});
  ASSERT_TRUE(rendered) << rendered.error();
  const std::string name = "report_Daily_20270101_120007.html";
  // The type goes into the file name as written, capital included. `path` and `reply` use the
  // @session handle, while `output_paths` has the absolute path.
  EXPECT_EQ(*rendered, (Json{{"status", "done"},
                             {"path", "@session/reports/" + name},
                             {"output_paths", Json::array({(fs::canonical(reports) / name).string()})},
                             {"reply", "Report generated ✅\n\n**File path:** `@session/reports/" + name + "`"}}));
  const std::string page = test::read_text(reports / name);
  EXPECT_NE(page.find("<p>Alpha <strong>reply</strong></p>"), std::string::npos) << page;
  EXPECT_NE(page.find("Beta &lt;i&gt;x&lt;/i&gt;"), std::string::npos);
  // "c1" cannot be read, yet its card is there with title and time from the spec. One bad chat
  // leaves a gap in the report and does not fail it.
  EXPECT_NE(page.find("<h2 class=\"card-title\">Gamma</h2>\n    <time class=\"card-time\">2026-12-29 10:00</time>\n"
                      "  </div>\n  <div class=\"summary\"></div>"),
            std::string::npos)
      << "the unreadable chat has an empty summary";

  struct Refusal {
    Json input;
    std::string error;
  };
  // Each refused spec differs from the valid one in a single point, so the error can be traced to
  // that point.
  Json without_mode = spec;
  without_mode.erase("mode");
  Json unknown_mode = spec;
  unknown_mode["mode"] = "slow";
  for (const auto& refusal : std::vector<Refusal>{
           {{{"action", "render_fast"}}, "render_fast: missing 'spec' field"},
           {{{"action", "render_fast"}, {"spec", without_mode}}, "render_fast: invalid spec: missing field `mode`"},
           {{{"action", "render_fast"}, {"spec", nullptr}}, "render_fast: invalid spec: "},
           {{{"action", "render_fast"}, {"spec", unknown_mode}}, "render_fast: invalid spec: "},
       }) {
    auto result = call(refusal.input);
    ASSERT_FALSE(result) << refusal.input.dump();
    // Only the start of the message is checked, as the last two cases leave the parser's own
    // wording open. A null spec counts as invalid, not as missing.
    EXPECT_TRUE(result.error().starts_with(refusal.error)) << result.error();
  }
  // The folder still holds the one page from the valid call and no other file.
  EXPECT_EQ(std::distance(fs::directory_iterator(reports), fs::directory_iterator()), 1);
}

TEST_F(ReportTool, RenderHtmlWritesTheModelsPageUnchanged) {
  struct Case {
    Json input;
    std::string error;
  };
  // Html that is not text gets the same error as html that is missing. Blank text has its own
  // error, so trimming is used to detect an empty page.
  for (const auto& c : std::vector<Case>{{{{"action", "render_html"}}, "render_html: missing 'html' field"},
                                         {{{"action", "render_html"}, {"html", 5}}, "render_html: missing 'html' field"},
                                         {{{"action", "render_html"}, {"html", " \n\t\n "}}, "render_html: 'html' field is empty"}})
    EXPECT_EQ(call(c.input).error(), c.error);
  EXPECT_FALSE(fs::exists(reports / "report_report_20270101_120007.html"));

  // The outer blanks and the line end must survive in the file: the page is trimmed for the empty
  // check but written as given.
  auto written = call({{"action", "render_html"}, {"html", "  <html>page</html>\n"}}, {}, "zh");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(test::read_text(reports / "report_report_20270101_120007.html"), "  <html>page</html>\n");
  // Without a report_type the name uses the word "report", hence report_report_. The reply follows
  // the language, the handle in it does not.
  EXPECT_EQ((*written)["reply"], "报告已生成 ✅\n\n**文件路径：** `@session/reports/report_report_20270101_120007.html`");
  ASSERT_TRUE(call({{"action", "render_html"}, {"html", "<p/>"}, {"report_type", "weekly"}}));
  EXPECT_TRUE(fs::exists(reports / "report_weekly_20270101_120007.html"));
  // The type becomes part of the file name, so one with parent parts could lead out of the reports
  // folder. It is refused with the same error the file writer gives.
  EXPECT_EQ(call({{"action", "render_html"}, {"html", "<p/>"}, {"report_type", "/../../x"}}).error(),
            "report: path traversal detected");
}

// Covers the three ways a type gets in: as an argument of render_html, inside the spec of
// render_fast, and as an argument of collect.
TEST_F(ReportTool, ATypeWithAParentPartIsRefusedBeforeAnythingIsOpenedOrAsked) {
  auto collected = call({{"report_type", "daily"}}, {pick("2026-12-31"), pick("fast")});
  ASSERT_TRUE(collected) << collected.error();
  // A part that is exactly ".." is refused wherever it stands. Even "x/.." is, although it would
  // lead back to where it started.
  for (const std::string type : {"../x", "..", "a/../../x", "x/..", "/../x"}) {
    Json spec = (*collected)["spec"];
    spec["report_type"] = type;
    for (const Json& input : {Json{{"action", "render_html"}, {"html", "<p/>"}, {"report_type", type}},
                              Json{{"action", "render_fast"}, {"spec", spec}}, Json{{"report_type", type}}}) {
      // Valid answers are waiting in the queue, so a collect that checked the type too late would
      // ask and get past its questions.
      EXPECT_EQ(call(input, {pick("2026-12-31"), pick("fast")}).error(), "report: path traversal detected")
          << input.dump();
      EXPECT_TRUE(asked().empty()) << input.dump();
    }
  }
  EXPECT_FALSE(fs::exists(reports)) << "nothing was created on the way";
  // Dots inside a part are an ordinary name.
  ASSERT_TRUE(call({{"action", "render_html"}, {"html", "<p/>"}, {"report_type", "..x"}}));
  EXPECT_TRUE(fs::exists(reports / "report_..x_20270101_120007.html"));
}

// Two ways to end without asking. In the first there are sessions to offer but nobody to answer;
// in the second there is nothing to offer.
TEST_F(ReportTool, NothingInRangeOrAnUnattendedRunAsksNobody) {
  // A verified scheduled run gets the fixed free text, which picks nothing.
  write_scheduled_run("task-1", "run-1", "running");
  // This request has its own id and session and names the run written above. The task and run ids
  // have to agree with it for the run to count as scheduled.
  ASSERT_TRUE(register_running_request(manager, "r-sched", "scheduled::task-1",
                                       ScheduledRunIds{.task_id = "task-1", .run_id = "run-1"}));
  // The tool is called directly here and not through `call`, so the mark for `asked` has to be set
  // by hand.
  asked_before = events(std::string(app::chat_ask_event)).size();
  auto result = tool_report_with_language(chat_app, manager, "r-sched", {"call-s", "report", {{"report_type", "daily"}}},
                                          std::nullopt);
  // The same error as for an attended user whose typed text matches no bucket: the fixed text goes
  // through the normal lookup.
  EXPECT_EQ(result.error(), "No sessions were found in the selected range, so the report cannot be generated.");
  EXPECT_TRUE(asked().empty());
  release_running_request(manager, "r-sched", "scheduled::task-1");
  // A year later nothing falls into the last seven days: no question, and the turn ends as stopped.
  {
    // Lives in its own block. Its destructor clears the test clock and does not bring back the
    // fixture's, so checks that depend on the fixed time belong before this block.
    const test_support::ReportClock later("UTC", kNow + 365ull * 86'400'000ull);
    // The prepared answer stays unused. An empty offer gives the error of a cancelled question,
    // not the one about a range without sessions.
    EXPECT_EQ(call({{"report_type", "daily"}}, {pick("x")}).error(), "E_REQUEST_CANCELLED");
    EXPECT_TRUE(asked().empty());
  }
}

}  // namespace
}  // namespace ostrel::chat
