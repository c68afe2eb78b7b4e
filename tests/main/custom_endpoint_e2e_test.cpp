// End-to-end: the endpoint dialog's commands over the bridge refuse a base URL
// without an http or https scheme and a host before anything is looked up,
// and take a well-formed one.
#include <gtest/gtest.h>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/llm_double.hpp"

namespace ostrel::test {
namespace {

using infra::OrderedJson;

// Sends five malformed base URLs to both the model listing and the save command of a running app
// and expects the same refusal from each. It then checks that the model double received nothing
// and that no endpoint was stored. The well-formed URL comes last because listing its models does
// reach the double, which would spoil the check for no requests.
TEST(CustomEndpointE2E, ABaseUrlWithoutSchemeOrHostIsRefusedBeforeAnyLookup) {
  LlmDouble model;
  HeadlessApp app(HeadlessApp::Options{.extra_env = {{"LLM_API_KEY", "sk-from-env"}}});
  BridgeClient client(app.port());
  client.send_token(app.token());
  const std::string refusal =
      "The base URL must start with http:// or https:// and the server's address, for example "
      "http://127.0.0.1:8000/v1";
  const std::string port = model.base_url().substr(model.base_url().rfind(':') + 1);
  for (const std::string& base_url : {"http127.0.0.1:" + port + "/v1", "127.0.0.1:" + port + "/v1",
                                      std::string("ftp://127.0.0.1/v1"), std::string("http:///v1"),
                                      std::string("   ")}) {
    const BridgeAnswer fetched = client.call("fetch_custom_llm_models", {{"baseUrl", base_url}, {"apiKey", ""}});
    EXPECT_FALSE(fetched.ok) << base_url;
    EXPECT_EQ(fetched.error, refusal) << base_url;
    const OrderedJson endpoint{
        {"base_url", base_url}, {"chat_model", "c"}, {"multimodal_model", "c"}, {"embedding_model", "e"}};
    const BridgeAnswer saved = client.call("save_custom_llm_endpoint", {{"endpoint", endpoint}, {"customLlmApikey", nullptr}});
    EXPECT_FALSE(saved.ok) << base_url;
    EXPECT_EQ(saved.error, refusal) << base_url;
  }
  EXPECT_TRUE(model.requests().empty());
  const BridgeAnswer preferences = client.call("get_user_preferences");
  ASSERT_TRUE(preferences.ok) << preferences.error;
  EXPECT_TRUE(preferences.value["custom_llm_endpoint"].is_null()) << "nothing saved";

  // The scripted reply names one model, hence the single entry expected below.
  model.enqueue(LlmRoute::openai_models, json_response(R"({"data":[{"id":"own-chat"}]})"));
  const BridgeAnswer listed =
      client.call("fetch_custom_llm_models", {{"baseUrl", model.base_url() + "/v1"}, {"apiKey", ""}});
  ASSERT_TRUE(listed.ok) << listed.error;
  EXPECT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(app.terminate(), 0) << app.stderr_text();
}

}  // namespace
}  // namespace ostrel::test
