// The scheduler and report tools inside a chat turn speak the request's
// interface language first and the saved preference only without one: the
// texts the model reads back are checked in the turn's next model request.
#include <gtest/gtest.h>

#include "chat/report/report_tool.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/scheduler/scheduler_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/session_access.hpp"
#include "runtime/user_preferences.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

// Registers both tools on the handlers the turn uses, so that the scripted tool calls run the real
// tools.
class ToolLanguageTurn : public test_support::TurnTest {
 protected:
  ToolLanguageTurn() {
    register_scheduler_tool(*tool_handlers);
    register_report_tool(*tool_handlers);
  }
};

// One tool fails and the other succeeds in each turn, so both an error text and a confirmation are
// checked for the language.
TEST_F(ToolLanguageTurn, TheRequestsLanguageComesBeforeThePreference) {
  struct Case {
    std::optional<std::string> request;
    std::string preference;
    std::string scheduler_text;
    std::string report_text;
  };
  // " JA " shows that blanks and letter case are ignored, and "fr" that an unsupported language
  // falls back to the preference just as a missing one does.
  const std::vector<Case> cases = {
      {"zh", "en", "请确认时间后重试。", "报告已生成"},
      {" JA ", "zh", "時刻を確認してから再試行してください。", "レポートを生成しました"},
      {std::nullopt, "ja", "時刻を確認してから再試行してください。", "レポートを生成しました"},
      {"fr", "zh", "请确认时间后重试。", "报告已生成"},
      {"en", "zh", "Please verify the time and retry.", "Report generated"},
  };
  int turn = 0;
  for (const Case& c : cases) {
    const std::string label = c.request.value_or("<none>") + " over " + c.preference;
    ASSERT_TRUE(runtime::update_user_preferences([&](runtime::UserPreferences& prefs) -> std::expected<void, std::string> {
      prefs.ui_language = c.preference;
      return {};
    }));
    // Fresh ids for each turn keep the sessions and their stored results apart, for example r1, s1
    // and the calls c-s1 and c-r1.
    const std::string n = std::to_string(++turn);
    const std::string request_id = "r" + n, session_id = "s" + n;
    ASSERT_TRUE(register_running_request(manager, request_id, session_id, std::nullopt));
    // The request list grows over the whole test, so each turn is measured from here. It adds two:
    // one answered with the tool calls and one that carries their results back.
    const std::size_t before = model_requests().size();
    // Zero minutes is there to make the scheduler refuse, which produces the translated advice
    // about the time.
    answer("", {{"c-s" + n, "scheduler",
                 {{"action", "create_one_time"}, {"prompt", "check"}, {"trigger_mode", "after_minutes"}, {"after_minutes", 0}}},
                {"c-r" + n, "report", {{"action", "render_html"}, {"html", "<p/>"}}}});
    answer("Done.");
    app::ChatRequest request = request_saying("Write the digest.");
    request.session_id = session_id;
    request.ui_language = c.request;
    auto ran = run(request, request_id);
    // Released before the result is asserted, so a failed turn does not leave its request
    // registered.
    release_running_request(manager, request_id, session_id);
    ASSERT_TRUE(ran) << label << ": " << ran.error();

    // The model reads the scheduler's failure; the report's confirmation is kept with its result.
    const auto requests = model_requests();
    ASSERT_EQ(requests.size(), before + 2) << label;
    EXPECT_NE(requests.back().body.find(c.scheduler_text), std::string::npos) << label << "\n" << requests.back().body;
    auto state = runtime::get_session_state(*manager.sessions, session_id);
    ASSERT_TRUE(state) << state.error();
    // The path is built from the request id and the tool call's id, such as r1 and c-r1 in the
    // first turn.
    const std::string kept =
        test::read_text(state->session_dir / "tool_bundles" / request_id / ("c-r" + n) / "primary" / "result.json");
    EXPECT_NE(kept.find(c.report_text), std::string::npos) << label << "\n" << kept;
  }
}

}  // namespace
}  // namespace ostrel::chat
