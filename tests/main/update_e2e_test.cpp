// End-to-end: the real executable, installed in a folder of its own, finds a
// newer release on a loopback update host, installs it and restarts into it;
// what the old program started for the model ends as it executes anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "infra/files/atomic_file.hpp"
#include "infra/process/process.hpp"
#include "support/bridge_chat.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/loopback_server.hpp"
#include "support/process_groups.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::infra::OrderedJson;
using namespace ostrel::test;
using namespace std::chrono_literals;

// The built program without its debug sections (a tenth of the size, so the
// package moves quickly); the program itself when `strip` is not installed.
fs::path lean_program(const fs::path& folder) {
  fs::path lean = folder / "ostrel-lean";
  ostrel::infra::ProcessSpec spec;
  spec.program = "strip";
  spec.arguments = {"--strip-debug", "-o", lean.string(), ostrel_executable().string()};
  spec.environment = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  spec.timeout = 60s;
  auto stripped = ostrel::infra::run_process(spec);
  if (stripped && stripped->status.exit_code == 0 && fs::exists(lean)) return lean;
  return ostrel_executable();
}

using ostrel::test::connect;

TEST(UpdateEndToEnd, InstallsTheNewBuildAndTheRestartedProgramAnswers) {
  // The installed program: a copy of the build with its resources.
  fs::path install = make_temp_dir("ostrel-install-");
  fs::path built = lean_program(install);
  fs::copy_file(built, install / "ostrel");
  fs::copy_file(ostrel_executable().parent_path() / "ostrel-run-init", install / "ostrel-run-init");
  fs::copy(ostrel_executable().parent_path() / "resources", install / "resources", fs::copy_options::recursive);

  // The "new" build: the same program with a region table it can be told by.
  auto program = ostrel::infra::read_file_to_string(built);
  ASSERT_TRUE(program);
  const std::string new_regions = R"({"us": {"ostrel_domain": "https://new-build.example"}})";
  std::string package = make_zip({{"ostrel", *program, 0755}, {"resources/regions.json", new_regions}});
  auto key = make_minisign_key_pair();

  LoopbackServer server;
  OrderedJson manifest{{"version", "9999.1.0"},
                       {"notes", "New build"},
                       {"platforms",
                        {{"linux-x86_64", {{"url", server.base_url() + "/pkg.zip"}, {"signature", key.sign(package)}}}}}};
  server.reply_json("GET", "/linux-x86_64_en/stable/latest.json", manifest.dump());
  server.reply_status("GET", "/pkg.zip", 200, package, "application/zip");

  LlmDouble model;
  HeadlessApp app({.extra_env = {{"OSTREL_REGION_US_DOWNLOAD_DOMAIN", server.base_url()},
                                 {"OSTREL_UPDATE_PUBLIC_KEY", key.public_key_setting()},
                                 {"OSTREL_REGION_US_TESSMAR_DOMAIN", model.base_url()},
                                 {"LLM_API_KEY", "test-key"},
                                 {"LLM_CHAT_PROVIDER", "openai"},
                                 {"LLM_CHAT_MODEL", "gpt-test"}},
                   .program = install / "ostrel"});
  auto client = connect(app);

  // A background command of the user's that leaves a process in a session of
  // its own: the restart ends both, as a quit would.
  const std::string marker = "left-by-the-old-build";
  const std::string leaving = "setsid -f sh -c 'sleep 600' " + marker + "; exec sh -c 'sleep 600' " + marker;
  model.enqueue(LlmRoute::openai_chat_completions,
                for_turn(model_calls("c1", "exec", {{"action", "run"}, {"background", true}, {"command", "sh"},
                                                    {"args", {"-c", leaving}}})));
  model.enqueue(LlmRoute::openai_chat_completions, for_turn(model_says("Started.")));
  auto chat = client->call("start_chat", {{"request", {{"request_id", "r1"},
                                                       {"session_id", "s1"},
                                                       {"permission_mode", "full_access"},
                                                       {"messages", {{{"role", "user"}, {"content", "go"}}}}}}});
  ASSERT_TRUE(chat.ok) << chat.error;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       processes_marked(marker).size() < 2 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(processes_marked(marker).size(), 2u) << app.stderr_text();
  auto started = client->call("start_update_check");
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(started.value["phase"], "checking");

  std::optional<BridgeEvent> event;
  do {
    event = client->wait_event("app:update-state", 30s);
  } while (event && event->payload["phase"] != "ready" && event->payload["phase"] != "error");
  ASSERT_TRUE(event);
  ASSERT_EQ(event->payload["phase"], "ready") << ostrel::infra::json_dump(event->payload);
  EXPECT_EQ(event->payload["downloadedBytes"], package.size());

  client->send_call("apply_ready_update", OrderedJson::object());
  auto port = app.wait_for_restart();
  ASSERT_TRUE(port) << app.stderr_text();

  EXPECT_TRUE(processes_marked_end(marker)) << "what the old program started outlived it";
  auto restarted = connect(app);
  auto regions = restarted->call("get_env_config", {{"env", "us"}});
  ASSERT_TRUE(regions.ok) << regions.error;
  EXPECT_EQ(regions.value["ostrel_domain"], "https://new-build.example");
  auto state = restarted->call("get_update_state");
  ASSERT_TRUE(state.ok) << state.error;
  EXPECT_EQ(state.value["phase"], "idle");
  EXPECT_EQ(read_text(install / "resources" / "regions.json"), new_regions);
  EXPECT_EQ(app.terminate(), 0);
  std::error_code ec;
  fs::remove_all(install, ec);
}

}  // namespace
