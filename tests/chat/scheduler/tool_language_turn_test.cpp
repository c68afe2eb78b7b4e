// The scheduler and report tools inside a chat turn speak the request's
// interface language first and the saved preference only without one: the
// texts the model reads back are checked in the turn's next model request.
#include <gtest/gtest.h>

#include "chat/report/report_tool.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/scheduler/scheduler_tool.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;

class ToolLanguageTurn : public test_support::TurnTest {
 protected:
  ToolLanguageTurn() {
    register_scheduler_tool(*tool_handlers);
    register_report_tool(*tool_handlers);
  }
};

TEST_F(ToolLanguageTurn, TheRequestsLanguageComesBeforeThePreference) {
  struct Case {
    std::optional<std::string> request;
    std::string preference;
    std::string scheduler_text;
    std::string report_text;
  };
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
    const std::string request_id = "r" + std::to_string(++turn);
    ASSERT_TRUE(register_running_request(manager, request_id, "s1", std::nullopt));
    const std::size_t before = model_requests().size();
    answer("", {{"c-s", "scheduler",
                 {{"action", "create_one_time"}, {"prompt", "check"}, {"trigger_mode", "after_minutes"}, {"after_minutes", 0}}},
                {"c-r", "report", {{"action", "render_html"}, {"html", "<p/>"}, {"report_type", "t" + std::to_string(turn)}}}});
    answer("Done.");
    app::ChatRequest request = request_saying("Write the digest.");
    request.ui_language = c.request;
    auto ran = run(request, request_id);
    release_running_request(manager, request_id, "s1");
    ASSERT_TRUE(ran) << label << ": " << ran.error();

    const auto requests = model_requests();
    ASSERT_EQ(requests.size(), before + 2) << label;
    const std::string& told = requests.back().body;
    EXPECT_NE(told.find(c.scheduler_text), std::string::npos) << label << "\n" << told;
    EXPECT_NE(told.find(c.report_text), std::string::npos) << label << "\n" << told;
  }
}

}  // namespace
}  // namespace ostrel::chat
