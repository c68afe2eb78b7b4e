#include <gtest/gtest.h>

#include <limits>

#include "infra/log/log.hpp"
#include "infra/text/json.hpp"
#include "log_test_support.hpp"

using namespace ostrel::infra;
using namespace std::chrono_literals;
using ostrel::test::LogTest;

namespace {

using LogProfiles = LogTest;

TEST(LogProfileNames, ParseTrimsAndIgnoresAsciiCase) {
  struct Case { const char* text; std::optional<LogProfile> expected; };
  const Case cases[] = {
      {"release", LogProfile::release}, {" Debug ", LogProfile::debug}, {"SUPPORT\n", LogProfile::support},
      {"", std::nullopt},  {"   ", std::nullopt},  {"verbose", std::nullopt},  {"debug2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_log_profile(c.text), c.expected) << '"' << c.text << '"';
  for (auto p : {LogProfile::release, LogProfile::support, LogProfile::debug}) {
    EXPECT_EQ(parse_log_profile(log_profile_name(p)), p);
  }
}

TEST_F(LogProfiles, StartValueComesFromTheSetting) {
  EXPECT_EQ(current_log_profile(), LogProfile::release);
  struct Case { const char* value; LogProfile expected; };
  const Case cases[] = {{" Support ", LogProfile::support}, {"debug", LogProfile::debug}, {"loud", LogProfile::release}};
  for (const auto& c : cases) {
    set_log_env("OSTREL_LOG_PROFILE", c.value);
    EXPECT_EQ(current_log_profile(), c.expected) << c.value;
  }
  // Read once: a later change of the setting has no effect on the live state.
  home.set_env("OSTREL_LOG_PROFILE", "debug");
  EXPECT_EQ(current_log_profile(), LogProfile::release);
}

TEST_F(LogProfiles, RuntimeProfileFallsBackToReleaseWhenItsMinutesAreUp) {
  set_log_env("OSTREL_LOG_PROFILE", "debug");
  auto t0 = ostrel::test::local_instant(2024, 5, 1, 10, 0, 0);
  set_clock(t0);
  ASSERT_TRUE(set_runtime_log_profile(LogProfile::support, 5));
  set_clock(t0 + 5min - 1ms);
  EXPECT_EQ(current_log_profile(), LogProfile::support);
  set_clock(t0 + 5min);
  // Release, not the debug the setting gave at start.
  EXPECT_EQ(current_log_profile(), LogProfile::release);
  set_clock(t0 - 1h);
  EXPECT_EQ(current_log_profile(), LogProfile::release);
}

TEST_F(LogProfiles, NoTtlOrZeroKeepsTheProfileAndAHugeTtlNeverOverflows) {
  auto t0 = ostrel::test::local_instant(2024, 5, 1, 10, 0, 0);
  set_clock(t0);
  ASSERT_TRUE(set_runtime_log_profile(LogProfile::debug, 0));
  set_clock(t0 + 24h * 400);
  EXPECT_EQ(current_log_profile(), LogProfile::debug);
  ASSERT_TRUE(set_runtime_log_profile(LogProfile::support, std::nullopt));
  set_clock(t0 + 24h * 800);
  EXPECT_EQ(current_log_profile(), LogProfile::support);
  ASSERT_TRUE(set_runtime_log_profile(LogProfile::debug, std::numeric_limits<std::uint64_t>::max()));
  set_clock(t0 + 24h * 365 * 100);
  EXPECT_EQ(current_log_profile(), LogProfile::debug);
  // A profile set again replaces an earlier expiry.
  ASSERT_TRUE(set_runtime_log_profile(LogProfile::support, 1));
  ASSERT_TRUE(set_runtime_log_profile(LogProfile::support, std::nullopt));
  set_clock(t0 + 24h * 365 * 101);
  EXPECT_EQ(current_log_profile(), LogProfile::support);
}

TEST_F(LogProfiles, GetAndSetCommands) {
  EXPECT_EQ(get_log_profile_impl(), Json("release"));

  auto bad = set_log_profile_impl("verbose", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid profile. Expected release|support|debug");
  EXPECT_EQ(current_log_profile(), LogProfile::release);

  auto t0 = ostrel::test::local_instant(2024, 5, 1, 10, 0, 0);
  set_clock(t0);
  EXPECT_EQ(set_log_profile_impl(" Support", 2), Json("support"));
  EXPECT_EQ(get_log_profile_impl(), Json("support"));
  // The change is logged under the new profile, so into support.log.
  EXPECT_EQ(texts(support_log()),
            std::vector<std::string>{
                R"([event] {"event":"resource.init","fields":{"service":"logger","status":"log_profile_set:support"}})"});
  EXPECT_FALSE(std::filesystem::exists(app_log()));

  set_clock(t0 + 2min);
  EXPECT_EQ(get_log_profile_impl(), Json("release"));

  EXPECT_EQ(set_log_profile_impl("release", std::nullopt), Json("release"));
  auto lines = ostrel::test::read_lines(app_log());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].find("] [INFO] [event] ") != std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(R"("status":"log_profile_set:release"}})")) << lines[0];
}

TEST_F(LogProfiles, ClientWarnEventsAcceptsExactlyFourNames) {
  auto unsupported = log_client_warn_event_impl("chat.markdown.mermaid", Json::object());
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(), "Unsupported client warn event: chat.markdown.mermaid");
  EXPECT_FALSE(log_client_warn_event_impl("client.error", Json::object()));

  // Every accepted name is written under release, with the known fields only.
  EXPECT_EQ(log_client_warn_event_impl("skill.package.repair.context_dropped_before_submit",
                                       Json{{"reason", "lost"}, {"draft", "secret text"}}),
            Json(nullptr));
  EXPECT_EQ(log_client_warn_event_impl("chat.markdown.mermaid.render_failed",
                                       Json{{"char_count", 42},
                                            {"error_name", "SyntaxError"},
                                            {"line_count", 3},
                                            {"session_id_hash", "0123456789abcdef"}}),
            Json(nullptr));
  EXPECT_EQ(log_client_warn_event_impl("skill.package.repair.conflicting_package_attachment", Json::object()),
            Json(nullptr));
  EXPECT_EQ(log_client_warn_event_impl("chat.markdown.mermaid.unclosed_fence_detected",
                                       Json{{"block_count", 1}, {"last_block_end_line", 9}}),
            Json(nullptr));

  auto lines = ostrel::test::read_lines(app_log());
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) EXPECT_NE(line.find("] [WARN] [event] "), std::string::npos) << line;
  EXPECT_EQ(ostrel::test::line_text(lines[0]),
            R"([event] {"event":"skill.package.repair.context_dropped_before_submit","fields":{"dropped_fields":1,"reason":"lost"}})");
  EXPECT_EQ(ostrel::test::line_text(lines[1]),
            R"([event] {"event":"chat.markdown.mermaid.render_failed","fields":{"char_count":42,"error_name":"SyntaxError","line_count":3,"session_id_hash":"0123456789abcdef"}})");
  EXPECT_EQ(ostrel::test::line_text(lines[2]),
            R"([event] {"event":"skill.package.repair.conflicting_package_attachment","fields":{}})");
  EXPECT_EQ(ostrel::test::line_text(lines[3]),
            R"([event] {"event":"chat.markdown.mermaid.unclosed_fence_detected","fields":{"block_count":1,"last_block_end_line":9}})");
}

// The fields the interface sends with each of its warnings, all kept under release.
TEST_F(LogProfiles, ClientWarnEventsKeepEveryFieldTheInterfaceSends) {
  struct Case { const char* event; Json fields; };
  const Json repair_fields{{"source", "sidebar"},         {"has_package_path", true},  {"has_original_package_path", false},
                           {"has_repaired_package_path", false}, {"attachment_count", 2}, {"package_attachment_count", 1},
                           {"session_id_hash", "0123456789abcdef"}};
  const Case cases[] = {
      {"chat.markdown.mermaid.render_failed",
       Json{{"char_count", 42}, {"error_name", "SyntaxError"}, {"line_count", 3}, {"session_id_hash", "0123456789abcdef"}}},
      {"chat.markdown.mermaid.unclosed_fence_detected",
       Json{{"block_count", 2}, {"last_block_end_line", 17}, {"session_id_hash", "0123456789abcdef"}}},
      {"skill.package.repair.context_dropped_before_submit", repair_fields},
      {"skill.package.repair.conflicting_package_attachment", repair_fields},
  };
  for (const auto& c : cases) ASSERT_EQ(log_client_warn_event_impl(c.event, c.fields), Json(nullptr)) << c.event;
  auto lines = ostrel::test::read_lines(app_log());
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Json expected{{"event", cases[i].event}, {"fields", cases[i].fields}};
    EXPECT_EQ(ostrel::test::line_text(lines[i]), "[event] " + json_dump(expected)) << cases[i].event;
  }
}

}  // namespace
