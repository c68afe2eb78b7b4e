// The janitor in the real executable: the start-up attempt after its delay
// (shortened by OSTREL_TEST_TIME_SCALE; the ages and the 12-hour cooldown are
// read from the clock and not scaled) sweeps an aged quarantine entry in the
// light scope, and a session runtime sync right after is held off by the
// cooldown. The attempt skips while the start's deferred uv bootstrap still
// runs, so its delay stays at 6 s: on a loaded machine the bootstrap of a fresh
// home took longer than 0.6 s.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using namespace std::chrono_literals;

ScriptedResponse janitor_turn_answer(ScriptedResponse response) {
  response.for_streamed_request = true;
  return response;
}

// Waits up to 60 s for a line of app.log holding every text.
bool logged(const fs::path& log, const std::vector<std::string>& texts) {
  for (int i = 0; i < 600; ++i) {
    if (fs::exists(log)) {
      std::istringstream lines(read_text(log));
      for (std::string line; std::getline(lines, line);) {
        bool all = true;
        for (const auto& text : texts) all = all && line.find(text) != std::string::npos;
        if (all) return true;
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(RuntimeJanitorOverTheBridge, TheStartupAttemptSweepsAndASyncRightAfterIsHeldOffByTheCooldown) {
  const fs::path home = make_temp_dir();
  struct RemovedAfter {
    fs::path folder;
    ~RemovedAfter() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } removed_after{home};  // declared before the app, so it goes after it
  const fs::path root = home / "Documents" / "Ostrel";
  const fs::path aged = root / "runtime" / "shared-envs" / "quarantine" / "old-env";
  fs::create_directories(aged);
  write_text(aged / "lib.so", std::string(100, 'x'));
  fs::last_write_time(aged, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));

  LlmDouble model;
  HeadlessApp app({.home = home,
                   .extra_env = {{"OSTREL_TEST_TIME_SCALE", "0.1"},
                                 {"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                 {"LLM_API_KEY", "test-key"},
                                 {"LLM_CHAT_PROVIDER", "openai"},
                                 {"LLM_CHAT_MODEL", "gpt-test"}}});
  const fs::path log = root / "app.log";
  ASSERT_TRUE(logged(log, {R"("event":"runtime.janitor")", R"("status":"completed")", R"("scope":"startup_light")",
                           R"("quarantine_removed_entries":1)", R"("reason":"startup")"}))
      << (fs::exists(log) ? read_text(log) : "no log");
  EXPECT_FALSE(fs::exists(aged));
  EXPECT_TRUE(fs::exists(root / "runtime" / "cache" / "janitor-state.json"));

  model.enqueue(LlmRoute::openai_chat_completions,
                janitor_turn_answer(sse_response({openai_tool_call_frame(0, "call_env", "runtime",
                                                              Json{{"action", "ensure_workspace_env"}}.dump()),
                                       openai_finish_frame("tool_calls"), sse_done()})));
  model.enqueue(LlmRoute::openai_chat_completions,
                janitor_turn_answer(sse_response({openai_text_frame("Ready."), openai_finish_frame("stop"), sse_done()})));
  BridgeClient client(app.port());
  client.send_token(app.token());
  auto started = client.call("start_chat", {{"request", {{"request_id", "r1"},
                                                        {"session_id", "s1"},
                                                        {"messages", {{{"role", "user"}, {"content", "prepare"}}}}}}});
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_TRUE(logged(log, {R"("event":"runtime.janitor")", R"("status":"skipped")", R"("skip_reason":"cooldown")",
                           R"("reason":"workspace_env_created")"}))
      << read_text(log);
}

}  // namespace
}  // namespace ostrel::test
