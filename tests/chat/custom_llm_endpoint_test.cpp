#include "chat/custom_llm_endpoint.hpp"

#include <gtest/gtest.h>

#include "runtime/credential_store.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace ostrel::chat;
using ostrel::runtime::CustomLlmEndpoint;

struct CustomLlmEndpointTest : ::testing::Test {
  ostrel::test::TempHome home;
  ChatManager manager;

  CustomLlmEndpointTest() {
    home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    ostrel::runtime::memory_credential_store().clear();
  }
  ~CustomLlmEndpointTest() override { ostrel::runtime::memory_credential_store().clear(); }

  bool title_service_cached() {
    std::lock_guard lock(manager.session_title_service->mutex);
    return manager.session_title_service->cached.has_value();
  }
  void cache_title_service() {
    std::lock_guard lock(manager.session_title_service->mutex);
    manager.session_title_service->cached.emplace();
  }
};

TEST_F(CustomLlmEndpointTest, OnlyASavedChangeDropsTheTitleService) {
  cache_title_service();
  auto refused = save_custom_llm_endpoint_impl(manager, CustomLlmEndpoint{"https://llm.example", "m", {}, {}}, " ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Custom LLM API key is required");
  EXPECT_TRUE(title_service_cached());

  ASSERT_TRUE(save_custom_llm_endpoint_impl(manager, CustomLlmEndpoint{"https://llm.example", "m", {}, {}}, "sk-1"));
  EXPECT_FALSE(title_service_cached());
  EXPECT_EQ(ostrel::runtime::load_user_preferences()->custom_llm_endpoint->base_url, "https://llm.example");

  cache_title_service();
  ASSERT_TRUE(save_custom_llm_endpoint_impl(manager, std::nullopt, std::nullopt));
  EXPECT_FALSE(title_service_cached());
}

}  // namespace
