#include <gtest/gtest.h>

#include "infra/log/log.hpp"
#include "log_test_support.hpp"

using namespace ostrel::infra;
using ostrel::test::LogTest;

namespace {

using LogFilter = LogTest;

TEST_F(LogFilter, ReleaseWritesFreeTextOnlyAtWarnAndError) {
  log_text("INFO", "[session] info line");
  log_args("warn", "[session] lower-case level {}", 1);
  log_args("WARN", "[session] warn line {}", 2);
  log_args("ERROR", "[session] {} line", "error");
  log_args("DEBUG", "[session] debug line");
  EXPECT_EQ(texts(app_log()), (std::vector<std::string>{"[session] warn line 2", "[session] error line"}));
}

TEST_F(LogFilter, SupportWritesEveryLevelIntoSupportLog) {
  set_log_env("OSTREL_LOG_PROFILE", "support");
  log_text("INFO", "[config] info line");
  log_text("TRACE", "[config] any level text");
  EXPECT_EQ(texts(support_log()), (std::vector<std::string>{"[config] info line", "[config] any level text"}));
  EXPECT_FALSE(std::filesystem::exists(app_log()));
}

// What log_text writes is what log_text_written promises, so work done only
// for a line can be skipped under the profiles that drop it.
TEST_F(LogFilter, TheWrittenLevelsFollowTheProfile) {
  struct Case {
    const char* profile;
    bool info, warn;
  } cases[] = {{"release", false, true}, {"support", true, true}, {"debug", true, true}};
  for (const auto& c : cases) {
    set_log_env("OSTREL_LOG_PROFILE", c.profile);
    EXPECT_EQ(log_text_written("INFO"), c.info) << c.profile;
    EXPECT_EQ(log_text_written("WARN"), c.warn) << c.profile;
    EXPECT_TRUE(log_text_written("ERROR")) << c.profile;
  }
}

TEST_F(LogFilter, DeniedPhrasesAreNeverWrittenEvenUnderDebug) {
  set_log_env("OSTREL_LOG_PROFILE", "debug");
  const char* denied[] = {
      "[search] Search Payload: {...}",
      "[search] SELECTED search TOOL web",
      "[tools] schema: {\"type\":1}",
      "[TOOL_FS] Received Input x",
      "[sync] synced chat history to: somewhere",
      "[env] Loaded .env with override precedence from a",
      "[env] skip .env because",
      "[skill] SkillManager initialized",
      "[skill] discovered 4 skills",
  };
  for (const char* text : denied) log_text("ERROR", text);
  EXPECT_FALSE(std::filesystem::exists(app_log()));
  // Near misses are written.
  log_text("ERROR", "[env] skip .envrc");
  log_text("ERROR", "[tools] schema:{");
  EXPECT_EQ(texts(app_log()), (std::vector<std::string>{"[env] skip .envrc", "[tools] schema:{"}));
}

TEST_F(LogFilter, EmptyTextWritesNothingAndTouchesNoFile) {
  set_log_env("OSTREL_LOG_PROFILE", "debug");
  log_text("ERROR", "");
  EXPECT_FALSE(std::filesystem::exists(app_log()));
  EXPECT_FALSE(std::filesystem::exists(logs_dir()));
}

TEST_F(LogFilter, EventsOutsideTheAllowListLeaveNoTraceOutsideDebug) {
  for (const char* profile : {"release", "support"}) {
    set_log_env("OSTREL_LOG_PROFILE", profile);
    log_event("ERROR", "chat.secret_stuff", Json{{"status", "x"}});
    log_event("ERROR", "Chat.Start", Json{{"status", "x"}});
  }
  EXPECT_FALSE(std::filesystem::exists(app_log()));
  EXPECT_FALSE(std::filesystem::exists(support_log()));
  EXPECT_FALSE(std::filesystem::exists(logs_dir()));

  set_log_env("OSTREL_LOG_PROFILE", "debug");
  log_event("DEBUG", "chat.secret_stuff", Json{{"prompt", "hi"}, {"dropped_fields", "caller's"}});
  EXPECT_EQ(texts(app_log()),
            std::vector<std::string>{
                R"([event] {"event":"chat.secret_stuff","fields":{"dropped_fields":"caller's","prompt":"hi"}})"});
}

TEST_F(LogFilter, AllowedEventsKeepOnlyAllowedFieldsAtAnyLevel) {
  log_event("INFO", "chat.done", Json{{"status", "ok"}, {"dur_ms", 12}, {"prompt", "hello"}, {"Status", "x"},
                                      {"dropped_fields", 99}});
  log_event("TRACE", "tool.call.done", Json{{"tool_name", "read"}});
  log_event("INFO", "app.start", Json(nullptr));
  EXPECT_EQ(texts(app_log()),
            (std::vector<std::string>{
                R"([event] {"event":"chat.done","fields":{"dropped_fields":2,"dur_ms":12,"status":"ok"}})",
                R"([event] {"event":"tool.call.done","fields":{"tool_name":"read"}})",
                R"([event] {"event":"app.start","fields":{}})"}));
}

}  // namespace
