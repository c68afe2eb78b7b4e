// End-to-end: the real executable with the real credential store and no
// Secret Service to reach, headless and in its window on a private X server.
// Without a session bus the window's GLib tries to start the bus launcher; with
// none on the PATH that start fails, and that counts as "no keyring" like the
// headless case: the own endpoint saves with LLM_API_KEY and the chat runs,
// while a typed key is refused with the remedy.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"
#include "support/temp_home.hpp"
#include "support/xvfb.hpp"

namespace ostrel::test {
namespace {

using infra::OrderedJson;
using namespace std::chrono_literals;

void save_and_chat_without_a_keyring(bool window) {
  std::unique_ptr<XvfbServer> xvfb;
  if (window) {
    xvfb = XvfbServer::start();
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  }
  LlmDouble model;
  const std::filesystem::path no_programs = make_temp_dir("ostrel-empty-path-");
  HeadlessApp::Options options;
  options.window = window;
  // The real store; a PATH without the bus launcher; no session bus address.
  options.extra_env = {{"OSTREL_CREDENTIAL_STORE", ""}, {"PATH", no_programs.string()}, {"LLM_API_KEY", "sk-from-env"}};
  if (xvfb) options.extra_env["DISPLAY"] = xvfb->display();
  HeadlessApp app(options);
  BridgeClient client(app.port());
  client.send_token(app.token());

  const OrderedJson endpoint{{"base_url", model.base_url() + "/v1"},
                             {"chat_model", "own-chat"},
                             {"multimodal_model", "own-chat"},
                             {"embedding_model", "own-embed"}};
  const BridgeAnswer typed =
      client.call("save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", "sk-typed"}}, 60s);
  ASSERT_FALSE(typed.ok);
  EXPECT_NE(typed.error.find("Could not save the custom LLM API key: no system keyring (Secret Service) is available"),
            std::string::npos)
      << typed.error;
  EXPECT_NE(typed.error.find("Leave the key empty to use LLM_API_KEY from the environment"), std::string::npos)
      << typed.error;

  const BridgeAnswer saved =
      client.call("save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", nullptr}}, 60s);
  ASSERT_TRUE(saved.ok) << saved.error;
  const BridgeAnswer source = client.call("get_custom_llm_key_source");
  ASSERT_TRUE(source.ok) << source.error;
  EXPECT_EQ(source.value, "environment");

  model.enqueue(LlmRoute::openai_chat_completions, model_says("Hello from your endpoint."));
  const BridgeAnswer started = client.call(
      "start_chat", {{"request", {{"request_id", "r1"},
                                  {"session_id", "s1"},
                                  {"messages", {{{"role", "user"}, {"content", "hello"}}}}}}});
  ASSERT_TRUE(started.ok) << started.error;
  const auto done = client.wait_event("chat:done", 60s);
  ASSERT_TRUE(done) << app.stderr_text();
  EXPECT_EQ(done->payload["content"], "Hello from your endpoint.");
  const auto sent = model.requests_to(LlmRoute::openai_chat_completions);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().header("authorization"), "Bearer sk-from-env");

  EXPECT_EQ(app.terminate(), 0) << app.stderr_text();
  std::filesystem::remove_all(no_programs);
}

TEST(KeyringE2E, HeadlessWithoutASecretServiceSavesWithLlmApiKeyAndChats) { save_and_chat_without_a_keyring(false); }

#if OSTREL_TEST_WITH_WEBVIEW
TEST(KeyringE2E, TheWindowWithoutASessionBusOrItsLauncherSavesWithLlmApiKeyAndChats) {
  save_and_chat_without_a_keyring(true);
}
#endif

}  // namespace
}  // namespace ostrel::test
