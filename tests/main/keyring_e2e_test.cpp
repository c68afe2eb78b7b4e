// End-to-end: the real executable with the real credential store and no
// Secret Service to reach, headless and in its window on a private X server.
// Without a session bus the window's GLib tries to start the bus launcher; with
// none on the PATH that start fails, and that counts as "no keyring" like the
// headless case: a typed key is held for that run only while the endpoint is
// saved, and the next start chats with LLM_API_KEY.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "infra/files/atomic_file.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace ostrel::test {
namespace {

using infra::OrderedJson;
using namespace std::chrono_literals;

struct NoKeyringStart {
  std::unique_ptr<HeadlessApp> app;
  std::unique_ptr<BridgeClient> client;
};

// The real store; a PATH without the bus launcher; no session bus address.
NoKeyringStart start_without_a_keyring(const XvfbServer* xvfb, const std::filesystem::path& home,
                                       const std::filesystem::path& no_programs, bool with_env_key) {
  HeadlessApp::Options options;
  options.window = xvfb != nullptr;
  options.home = home;
  options.extra_env = {{"OSTREL_CREDENTIAL_STORE", ""}, {"PATH", no_programs.string()}};
  if (with_env_key) options.extra_env["LLM_API_KEY"] = "sk-from-env";
  if (xvfb) options.extra_env["DISPLAY"] = xvfb->display();
  NoKeyringStart start;
  start.app = std::make_unique<HeadlessApp>(options);
  start.client = std::make_unique<BridgeClient>(start.app->port());
  start.client->send_token(start.app->token());
  return start;
}

void chat_once(NoKeyringStart& start, LlmDouble& model, const std::string& request_id, const std::string& key) {
  model.enqueue(LlmRoute::openai_chat_completions, model_says("Hello from your endpoint."));
  const std::size_t before = model.requests_to(LlmRoute::openai_chat_completions).size();
  const BridgeAnswer started = start.client->call(
      "start_chat", {{"request", {{"request_id", request_id},
                                  {"session_id", "s-" + request_id},
                                  {"messages", {{{"role", "user"}, {"content", "hello"}}}}}}});
  ASSERT_TRUE(started.ok) << started.error;
  const auto done = start.client->wait_event("chat:done", 60s);
  ASSERT_TRUE(done) << start.app->stderr_text();
  EXPECT_EQ(done->payload["content"], "Hello from your endpoint.");
  const auto sent = model.requests_to(LlmRoute::openai_chat_completions);
  ASSERT_GT(sent.size(), before);
  EXPECT_EQ(sent.back().header("authorization"), "Bearer " + key);
}

void save_and_chat_without_a_keyring(bool window) {
  std::unique_ptr<XvfbServer> xvfb;
  if (window) {
    xvfb = XvfbServer::start();
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  }
  LlmDouble model;
  const std::filesystem::path no_programs = make_temp_dir("ostrel-empty-path-");
  const std::filesystem::path home = make_temp_dir("ostrel-no-keyring-home-");
  const OrderedJson endpoint{{"base_url", model.base_url() + "/v1"},
                             {"chat_model", "own-chat"},
                             {"multimodal_model", "own-chat"},
                             {"embedding_model", "own-embed"}};

  {
    // A typed key: the endpoint is saved, the key serves this run and is written nowhere.
    NoKeyringStart first = start_without_a_keyring(xvfb.get(), home, no_programs, false);
    const BridgeAnswer typed = first.client->call(
        "save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", "sk-typed"}}, 60s);
    ASSERT_TRUE(typed.ok) << typed.error;
    const BridgeAnswer source = first.client->call("get_custom_llm_key_source");
    ASSERT_TRUE(source.ok) << source.error;
    EXPECT_EQ(source.value, "memory");
    chat_once(first, model, "r1", "sk-typed");
    const std::string config = infra::read_file_to_string(home / ".ostrel" / "config.json").value_or("");
    EXPECT_NE(config.find("own-embed"), std::string::npos) << config;
    EXPECT_EQ(config.find("sk-typed"), std::string::npos) << config;
    EXPECT_EQ(first.app->terminate(), 0) << first.app->stderr_text();
  }
  {
    // The next start keeps the endpoint and asks for the key again; LLM_API_KEY serves it.
    NoKeyringStart next = start_without_a_keyring(xvfb.get(), home, no_programs, true);
    const BridgeAnswer prefs = next.client->call("get_user_preferences");
    ASSERT_TRUE(prefs.ok) << prefs.error;
    EXPECT_EQ(prefs.value["custom_llm_endpoint"]["chat_model"], "own-chat");
    EXPECT_TRUE(prefs.value["custom_llm_apikey"].is_null());
    const BridgeAnswer source = next.client->call("get_custom_llm_key_source");
    ASSERT_TRUE(source.ok) << source.error;
    EXPECT_EQ(source.value, "environment");
    const BridgeAnswer saved =
        next.client->call("save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", nullptr}}, 60s);
    ASSERT_TRUE(saved.ok) << saved.error;
    chat_once(next, model, "r2", "sk-from-env");
    EXPECT_EQ(next.app->terminate(), 0) << next.app->stderr_text();
  }
  std::filesystem::remove_all(no_programs);
  std::filesystem::remove_all(home);
}

TEST(KeyringE2E, HeadlessWithoutASecretServiceHoldsATypedKeyForTheRunAndChats) { save_and_chat_without_a_keyring(false); }

#if OSTREL_TEST_WITH_WEBVIEW
TEST(KeyringE2E, TheWindowWithoutASessionBusOrItsLauncherHoldsATypedKeyForTheRunAndChats) {
  save_and_chat_without_a_keyring(true);
}
#endif

}  // namespace
}  // namespace ostrel::test
