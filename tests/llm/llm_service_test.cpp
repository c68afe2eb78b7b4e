#include "llm/llm_service.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "infra/config/remote_config.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/log/log.hpp"
#include "llm/llm_config_log.hpp"
#include "llm/llm_settings.hpp"
#include "runtime/credential_store.hpp"
#include "runtime/quillop_credentials.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::llm {
namespace {

using infra::RemoteConfigModel;
using runtime::CustomLlmEndpoint;
using runtime::UserPreferences;

constexpr std::string_view kNoKeyForChat =
    "Missing Quillop/AI Tessmar API key for chat role (provider=anthropic). Checked: runtime.quillop_api_key, "
    "runtime.quillop_access_key, env_registry.quillop_api_key, LLM_CHAT_API_KEY, LLM_ANTHROPIC_API_KEY, LLM_API_KEY";

class LlmServiceTest : public ::testing::Test {
 protected:
  LlmServiceTest() {
    infra::reset_remote_config_for_tests();
    runtime::store_quillop_api_key(std::nullopt);
    runtime::store_quillop_access_key(std::nullopt);
    infra::set_current_env(infra::AuthEnv::us);
    home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", "https://gw.example:8443/");
    home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    runtime::memory_credential_store().clear();
  }
  ~LlmServiceTest() override {
    infra::reset_remote_config_for_tests();
    runtime::store_quillop_api_key(std::nullopt);
    runtime::store_quillop_access_key(std::nullopt);
    runtime::memory_credential_store().clear();
  }

  void set_env(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) home.set_env(name, value);
  }
  void hold_keys(std::optional<std::string> api_key, std::optional<std::string> access_key) {
    runtime::store_quillop_api_key(api_key);
    runtime::store_quillop_access_key(access_key);
  }
  static std::expected<LlmService, std::string> build(const std::optional<UserPreferences>& prefs = std::nullopt,
                                                      const std::optional<RemoteConfigModel>& chat = std::nullopt,
                                                      const std::optional<RemoteConfigModel>& multimodal = std::nullopt) {
    return from_env_with_user_preferences_and_remote_chat_model(prefs, chat, multimodal);
  }
  static UserPreferences custom_endpoint(std::optional<std::string> key, std::optional<std::string> chat = "c-model",
                                         std::optional<std::string> multimodal = "m-model",
                                         std::optional<std::string> embedding = "e-model") {
    UserPreferences prefs;
    prefs.custom_llm_apikey = std::move(key);
    prefs.custom_llm_endpoint = CustomLlmEndpoint{"https://my.llm/v1", chat, multimodal, embedding};
    return prefs;
  }

  test::TempHome home;
};

TEST_F(LlmServiceTest, WithoutAnyKeyTheChatRoleFailsNamingEverySourceChecked) {
  auto service = build();
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), kNoKeyForChat);
}

TEST_F(LlmServiceTest, VendorKeysOfTheEnvironmentAreNeverSentToTheGateway) {
  set_env({{"OPENAI_API_KEY", "sk-openai-0000"}, {"ANTHROPIC_API_KEY", "sk-ant-0000"}, {"GEMINI_API_KEY", "g-0000"}});
  auto service = build();
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), kNoKeyForChat);

  home.set_env("LLM_CHAT_MODEL", "gemini-2.5-pro");
  service = build();
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(),
            "Missing Quillop/AI Tessmar API key for chat role (provider=gemini). Checked: runtime.quillop_api_key, "
            "runtime.quillop_access_key, env_registry.quillop_api_key, LLM_CHAT_API_KEY, LLM_GEMINI_API_KEY, "
            "LLM_API_KEY");
}

TEST_F(LlmServiceTest, ApiKeyComesFromTheFirstSourceThatHoldsOne) {
  struct Case {
    std::optional<std::string> held_api_key;
    std::optional<std::string> held_access_key;
    std::map<std::string, std::string> env;
    std::string expected_chat_key;
  };
  const std::vector<Case> cases = {
      {"user-key", "access-key", {{"LLM_CHAT_API_KEY", "role-key"}}, "user-key"},
      {std::nullopt, "access-key", {{"LLM_CHAT_API_KEY", "role-key"}}, "access-key"},
      {"", "access-key", {}, "access-key"},
      {std::nullopt, std::nullopt, {{"LLM_CHAT_API_KEY", " role-key "}, {"LLM_API_KEY", "any"}}, "role-key"},
      {std::nullopt, std::nullopt, {{"LLM_CHAT_API_KEY", "  "}, {"LLM_ANTHROPIC_API_KEY", "ant"}, {"LLM_API_KEY", "any"}},
       "ant"},
      {std::nullopt, std::nullopt, {{"LLM_API_KEY", "any"}, {"ANTHROPIC_API_KEY", "vendor"}}, "any"},
  };
  for (const Case& c : cases) {
    test::TempHome scope;
    for (const auto& [name, value] : c.env) scope.set_env(name, value);
    hold_keys(c.held_api_key, c.held_access_key);
    auto service = build();
    ASSERT_TRUE(service) << service.error();
    EXPECT_EQ(service->chat.api_key, c.expected_chat_key);
    EXPECT_FALSE(service->chat.uses_custom_endpoint);
  }
}

TEST_F(LlmServiceTest, GatewayBaseUrlIsTheRegionsLlmPath) {
  home.set_env("LLM_API_KEY", "k");
  auto service = build();
  ASSERT_TRUE(service) << service.error();
  for (LlmRole role : kAllRoles) EXPECT_EQ(service->role(role).base_url, "https://gw.example:8443/desktop/llm/v1");

  home.set_env("OSTREL_REGION_US_TESSMAR_DOMAIN", "");
  service = build();
  ASSERT_TRUE(service) << service.error();
  EXPECT_EQ(service->chat.base_url, "/desktop/llm/v1");
}

TEST_F(LlmServiceTest, ProvidersFollowSettingsThenTheGlobalProviderThenTheModel) {
  struct Case {
    std::map<std::string, std::string> env;
    std::array<LlmProvider, 4> expected;  // chat, memory, multimodal, embedding
  };
  using enum LlmProvider;
  const std::vector<Case> cases = {
      {{}, {Anthropic, Anthropic, Anthropic, OpenAi}},
      {{{"LLM_PROVIDER", " Gemini "}}, {Gemini, Gemini, Gemini, OpenAi}},
      {{{"LLM_PROVIDER", "gemini"}, {"LLM_EMBEDDING_PROVIDER", "anthropic"}}, {Gemini, Gemini, Gemini, Anthropic}},
      {{{"LLM_CHAT_MODEL", "gpt-5"}, {"LLM_MEMORY_MODEL", "Vendor-CLAUDE-x"}, {"LLM_MULTIMODAL_MODEL", "gemini-claude"}},
       {OpenAi, Anthropic, Anthropic, OpenAi}},
      {{{"LLM_CHAT_MODEL", "gpt-5"}, {"LLM_MULTIMODAL_MODEL", "GEMINI-flash"}, {"LLM_MEMORY_PROVIDER", "openai"}},
       {OpenAi, OpenAi, Gemini, OpenAi}},
  };
  for (const Case& c : cases) {
    test::TempHome scope;
    scope.set_env("LLM_API_KEY", "k");
    for (const auto& [name, value] : c.env) scope.set_env(name, value);
    auto service = build();
    ASSERT_TRUE(service) << service.error();
    for (std::size_t i = 0; i < kAllRoles.size(); ++i) {
      EXPECT_EQ(service->role(kAllRoles[i]).provider, c.expected[i])
          << role_name(kAllRoles[i]) << " with " << c.env.size() << " settings";
    }
  }
}

TEST_F(LlmServiceTest, InvalidSettingsFailWithTheirExactText) {
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"LLM_PROVIDER", " bard "}}, "Invalid LLM_PROVIDER value: bard"},
      {{{"LLM_MEMORY_PROVIDER", "x"}}, "Invalid LLM_MEMORY_PROVIDER value for memory role: x"},
      {{{"LLM_EMBEDDING_PROVIDER", "openAI2"}}, "Invalid LLM_EMBEDDING_PROVIDER value for embedding role: openAI2"},
      {{{"LLM_MAX_TOKENS", "many"}, {"MAX_TOKENS", "8000"}}, "Invalid max tokens value in LLM_MAX_TOKENS: many"},
      {{{"LLM_MAX_TOKENS", " "}, {"MAX_TOKENS", "-1"}}, "Invalid max tokens value in MAX_TOKENS: -1"},
      {{{"AGENT_MAX_STEPS", "4294967296"}}, "Invalid max steps value in AGENT_MAX_STEPS: 4294967296"},
      {{{"INPUT_TOKEN_BUDGET", "+"}}, "Invalid input token budget value in INPUT_TOKEN_BUDGET: +"},
      {{{"CONTEXT_AUTOCOMPACT_PCT", "9 0"}}, "Invalid context autocompact pct value in CONTEXT_AUTOCOMPACT_PCT: 9 0"},
      {{{"EXPORT_REPORT_MAX_TOKENS", "1e3"}},
       "Invalid export report max tokens value in EXPORT_REPORT_MAX_TOKENS: 1e3"},
      {{{"LLM_OPENAI_TOOL_STRICT", " Maybe "}}, "Invalid openai tool strict mode value in LLM_OPENAI_TOOL_STRICT: Maybe"},
      {{{"LLM_OPENAI_TOOL_STRICT_FALLBACK", "2"}},
       "Invalid openai tool strict fallback value in LLM_OPENAI_TOOL_STRICT_FALLBACK: 2"},
      // The first invalid limit in reading order wins.
      {{{"MULTIMODAL_MAX_TOKENS", "x"}, {"LLM_MAX_TOKENS", "y"}}, "Invalid max tokens value in LLM_MAX_TOKENS: y"},
  };
  for (const auto& [env, expected] : cases) {
    test::TempHome scope;
    scope.set_env("LLM_API_KEY", "k");
    for (const auto& [name, value] : env) scope.set_env(name, value);
    auto service = build();
    ASSERT_FALSE(service) << expected;
    EXPECT_EQ(service.error(), expected);
  }
}

TEST_F(LlmServiceTest, LimitsReadAliasesDefaultsAndClamps) {
  struct Case {
    std::map<std::string, std::string> env;
    std::function<std::uint64_t(const LlmService&)> field;
    std::uint64_t expected;
  };
  auto max_tokens = [](const LlmService& s) { return s.max_tokens; };
  auto pct = [](const LlmService& s) { return s.context_autocompact_pct; };
  auto export_tokens = [](const LlmService& s) { return s.export_report_max_tokens; };
  auto strict = [](const LlmService& s) { return std::uint64_t{s.openai_tool_strict}; };
  auto fallback = [](const LlmService& s) { return std::uint64_t{s.openai_tool_strict_fallback}; };
  auto budget = [](const LlmService& s) { return s.input_token_budget; };
  auto retry = [](const LlmService& s) { return s.input_token_budget_retry; };
  auto follows = [](const LlmService& s) { return std::uint64_t{s.input_token_budget_follows_model}; };
  auto retry_is_half = [](const LlmService& s) { return std::uint64_t{s.input_token_budget_retry_is_half}; };
  const std::vector<Case> cases = {
      {{}, max_tokens, 16000},
      {{{"LLM_MAX_TOKENS", ""}, {"MAX_TOKENS", "8000"}}, max_tokens, 8000},
      {{{"LLM_MAX_TOKENS", "+42"}, {"MAX_TOKENS", "8000"}}, max_tokens, 42},
      {{}, [](const LlmService& s) { return s.max_steps; }, 20},
      {{{"MAX_STEPS", "7"}}, [](const LlmService& s) { return s.max_steps; }, 7},
      {{}, budget, 64000},
      {{}, follows, 1},
      {{{"INPUT_TOKEN_BUDGET", "20000"}}, budget, 20000},
      {{{"INPUT_TOKEN_BUDGET", "20000"}}, follows, 0},
      {{}, retry, 32000},
      {{{"LLM_INPUT_TOKEN_BUDGET", "20001"}}, retry, 10000},
      {{{"LLM_INPUT_TOKEN_BUDGET", "1"}}, retry, 1},
      {{{"LLM_INPUT_TOKEN_BUDGET_RETRY", "7000"}}, retry, 7000},
      {{{"LLM_INPUT_TOKEN_BUDGET_RETRY", "7000"}}, retry_is_half, 0},
      {{}, pct, 90},
      {{{"CONTEXT_AUTOCOMPACT_PCT", "50"}}, pct, 75},
      {{{"CONTEXT_AUTOCOMPACT_PCT", "150"}}, pct, 100},
      {{}, [](const LlmService& s) { return s.memory_max_tokens; }, 1200},
      {{}, [](const LlmService& s) { return s.multimodal_max_tokens; }, 3200},
      {{}, export_tokens, 5000},
      {{{"LLM_MEMORY_MAX_TOKENS", "4000"}, {"LLM_MAX_TOKENS", "6000"}}, export_tokens, 6000},
      {{{"LLM_MEMORY_MAX_TOKENS", "4294967295"}}, export_tokens, 16000},
      {{{"LLM_MEMORY_MAX_TOKENS", "3000"}}, export_tokens, 6000},
      {{{"EXPORT_REPORT_MAX_TOKENS", "123"}}, export_tokens, 123},
      {{}, strict, 0},
      {{{"LLM_OPENAI_TOOL_STRICT", "On"}}, strict, 1},
      {{{"LLM_OPENAI_TOOL_STRICT", " YES "}}, strict, 1},
      {{}, fallback, 1},
      {{{"LLM_OPENAI_TOOL_STRICT_FALLBACK", "off"}}, fallback, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    test::TempHome scope;
    scope.set_env("LLM_API_KEY", "k");
    for (const auto& [name, value] : cases[i].env) scope.set_env(name, value);
    auto service = build();
    ASSERT_TRUE(service) << "case " << i << ": " << service.error();
    EXPECT_EQ(cases[i].field(*service), cases[i].expected) << "case " << i;
    EXPECT_FALSE(service->compact_mode);
  }
}

TEST_F(LlmServiceTest, ModelsFollowAliasesAndTheRemoteOverrideWinsOverTheEnvironment) {
  set_env({{"LLM_API_KEY", "k"}, {"MODEL_NAME", "gpt-env"}, {"ANTHROPIC_MODEL", "claude-x"},
           {"MULTIMODAL_MODEL_NAME", "vision-1"}, {"LLM_MAX_TOKENS", "100"}});
  auto service = build();
  ASSERT_TRUE(service) << service.error();
  EXPECT_EQ(service->chat.model, "gpt-env");
  EXPECT_EQ(service->memory.model, "gpt-env");
  EXPECT_EQ(service->multimodal.model, "vision-1");
  EXPECT_EQ(service->embedding.model, "qwen3-embedding-0.6b");

  home.set_env("LLM_CHAT_MODEL", "from-env");
  infra::replace_env_overrides({{"LLM_CHAT_MODEL", "remote-claude"}, {"LLM_MAX_TOKENS", "321"}});
  service = build();
  ASSERT_TRUE(service) << service.error();
  EXPECT_EQ(service->chat.model, "remote-claude");
  EXPECT_EQ(service->chat.provider, LlmProvider::Anthropic);
  EXPECT_EQ(service->max_tokens, 321u);
}

TEST_F(LlmServiceTest, RemoteChatSelectionReplacesModelProviderAndBudgets) {
  set_env({{"LLM_API_KEY", "k"}, {"LLM_PROVIDER", "openai"}, {"LLM_CHAT_PROVIDER", "openai"},
           {"LLM_CHAT_MODEL", "env-chat"}, {"LLM_MAX_TOKENS", "100"}, {"LLM_MULTIMODAL_MAX_TOKENS", "50"}});
  auto service = build(std::nullopt, RemoteConfigModel{"Claude-Opus", "Opus", 9000, 9});
  ASSERT_TRUE(service) << service.error();
  EXPECT_EQ(service->chat.model, "Claude-Opus");
  EXPECT_EQ(service->chat.provider, LlmProvider::Anthropic);
  EXPECT_EQ(service->max_tokens, 9000u);
  EXPECT_EQ(service->input_token_budget, 9u);
  EXPECT_EQ(service->input_token_budget_retry, 4u);
  EXPECT_FALSE(service->input_token_budget_follows_model) << "the selection's budget is not fitted to the model";
  EXPECT_EQ(service->multimodal.model, "env-chat") << "the multimodal model keeps the environment's chat model";
  EXPECT_EQ(service->multimodal.provider, LlmProvider::OpenAi);
  EXPECT_EQ(service->multimodal_max_tokens, 50u);

  service = build(std::nullopt, RemoteConfigModel{"m", "M", 10, 1}, RemoteConfigModel{"gemini-vision", "V", 77, 5});
  ASSERT_TRUE(service) << service.error();
  EXPECT_EQ(service->input_token_budget_retry, 1u);
  EXPECT_EQ(service->multimodal.model, "gemini-vision");
  EXPECT_EQ(service->multimodal.provider, LlmProvider::Gemini);
  EXPECT_EQ(service->multimodal_max_tokens, 77u);

  home.set_env("LLM_MAX_TOKENS", "bad");
  service = build(std::nullopt, RemoteConfigModel{"m", "M", 10, 1});
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), "Invalid max tokens value in LLM_MAX_TOKENS: bad") << "the setting is still read";
}

TEST_F(LlmServiceTest, CustomEndpointWithKeyAndModelsServesEveryRole) {
  set_env({{"LLM_PROVIDER", "not-read-on-this-path"}});
  auto service = build(custom_endpoint("  sk-custom-key  "));
  ASSERT_TRUE(service) << service.error();
  const std::array<std::string, 4> models = {"c-model", "c-model", "m-model", "e-model"};
  for (std::size_t i = 0; i < kAllRoles.size(); ++i) {
    const RoleConfig& role = service->role(kAllRoles[i]);
    EXPECT_EQ(role.model, models[i]);
    EXPECT_EQ(role.api_key, "sk-custom-key");
    EXPECT_EQ(role.base_url, "https://my.llm/v1");
    EXPECT_TRUE(role.uses_custom_endpoint);
    EXPECT_EQ(role.provider, LlmProvider::OpenAi);
  }
  EXPECT_EQ(service->max_tokens, 16000u);
}

// Without a key of its own the endpoint takes LLM_API_KEY; without either it is not used.
TEST_F(LlmServiceTest, CustomEndpointEdgeCases) {
  home.set_env("LLM_API_KEY", "env-key");
  struct Case {
    UserPreferences prefs;
    std::optional<RemoteConfigModel> selection;
    std::string expected;  // an error text, "own endpoint" or "gateway"
  };
  const std::vector<Case> cases = {
      {custom_endpoint("k"), RemoteConfigModel{"m", "M", 1, 1},
       "Remote chat model override is unavailable when a custom LLM endpoint is configured"},
      {custom_endpoint(std::nullopt), RemoteConfigModel{"m", "M", 1, 1},
       "Remote chat model override is unavailable when a custom LLM endpoint is configured"},
      {custom_endpoint("   "), std::nullopt, "own endpoint"},
      {UserPreferences{}, std::nullopt, "gateway"},
      {custom_endpoint(std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt,
       "Custom LLM endpoint is missing its chat, multimodal, embedding model"},
      {custom_endpoint("k", std::nullopt, "m", std::nullopt), std::nullopt,
       "Custom LLM endpoint is missing its chat, embedding model"},
      {custom_endpoint("k", "c", " ", "e"), RemoteConfigModel{"m", "M", 1, 1},
       "Custom LLM endpoint is missing its multimodal model"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto service = build(cases[i].prefs, cases[i].selection);
    if (cases[i].expected == "gateway" || cases[i].expected == "own endpoint") {
      ASSERT_TRUE(service) << "case " << i << ": " << service.error();
      EXPECT_EQ(service->chat.uses_custom_endpoint, cases[i].expected == "own endpoint") << "case " << i;
      EXPECT_EQ(service->chat.api_key, "env-key");
    } else {
      ASSERT_FALSE(service) << "case " << i;
      EXPECT_EQ(service.error(), cases[i].expected);
    }
  }
}

// A saved endpoint whose key no keyring kept: with nothing else to serve the turn the failure asks for
// that key (the interface opens the endpoint's settings on it); a held service key still serves it.
TEST_F(LlmServiceTest, AnEndpointWithoutItsKeyAsksForTheKeyWhereNothingElseServes) {
  auto service = build(custom_endpoint(std::nullopt));
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(),
            "LLM_ENDPOINT_KEY_MISSING: The API key of your LLM endpoint https://my.llm/v1 is missing. Enter it again "
            "in Settings → LLM Endpoint, or set LLM_API_KEY before starting Ostrel.");
  EXPECT_TRUE(service.error().starts_with(endpoint_key_missing_marker));

  UserPreferences blank_address = custom_endpoint(" ");
  blank_address.custom_llm_endpoint->base_url = "  ";
  service = build(blank_address);
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), kNoKeyForChat) << "no address saved: the gateway's own failure";

  hold_keys("user-key", std::nullopt);
  service = build(custom_endpoint(std::nullopt));
  ASSERT_TRUE(service) << service.error();
  EXPECT_FALSE(service->chat.uses_custom_endpoint);
  EXPECT_EQ(service->chat.api_key, "user-key");
}

TEST_F(LlmServiceTest, FromEnvReadsTheSavedCustomEndpoint) {
  ASSERT_TRUE(runtime::save_custom_llm_endpoint(CustomLlmEndpoint{"https://my.llm/v1", "c", "m", std::nullopt},
                                                "sk-saved"));
  auto service = from_env();
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), "Custom LLM endpoint is missing its embedding model");

  ASSERT_TRUE(runtime::save_custom_llm_endpoint(CustomLlmEndpoint{"https://my.llm/v1", "c", "m", "e"}, "sk-saved"));
  service = from_env_with_remote_chat_model_selection(std::nullopt);
  ASSERT_TRUE(service) << service.error();
  EXPECT_EQ(service->embedding.model, "e");
  EXPECT_EQ(service->embedding.api_key, "sk-saved");

  test::write_text(home.path() / ".ostrel" / "config.json", "{not json");
  home.set_env("LLM_API_KEY", "k");
  service = from_env();
  ASSERT_TRUE(service) << "an unreadable preferences file counts as none: " << service.error();
  EXPECT_FALSE(service->chat.uses_custom_endpoint);
}

TEST(LlmSettingsReaders, DefaultProviderForRole) {
  EXPECT_EQ(default_provider_for_role(LlmRole::Embedding, "claude"), LlmProvider::OpenAi);
  EXPECT_EQ(default_provider_for_role(LlmRole::Chat, "my-CLAUDE-model"), LlmProvider::Anthropic);
  EXPECT_EQ(default_provider_for_role(LlmRole::Memory, "gemini-claude"), LlmProvider::Anthropic);
  EXPECT_EQ(default_provider_for_role(LlmRole::Multimodal, "Gemini-2"), LlmProvider::Gemini);
  EXPECT_EQ(default_provider_for_role(LlmRole::Chat, "gpt"), LlmProvider::OpenAi);
  EXPECT_TRUE(model_uses_anthropic_prompt_cache_controls("Vendor/Claude-4"));
  EXPECT_FALSE(model_uses_anthropic_prompt_cache_controls("gpt-5"));
}

TEST(LlmSettingsReaders, StreamIntervalsClampAndFallBackWithAWarning) {
  test::TempHome home;
  home.set_env("OSTREL_LOG_PROFILE", "debug");
  infra::reset_log_state_for_tests();
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"0", 5}, {"600", 60}, {"+30", 30}, {"", 15}, {"x", 15}};
  for (const auto& [value, seconds] : cases) {
    home.set_env("LLM_STREAM_PROGRESS_HEARTBEAT_INTERVAL_SECS", value);
    EXPECT_EQ(stream_progress_heartbeat_interval().count(), seconds) << value;
  }
  home.set_env("INITIAL_STREAM_CHUNK_TIMEOUT_SECS", "5");
  EXPECT_EQ(initial_stream_chunk_timeout().count(), 30);
  home.set_env("LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS", "-3");
  EXPECT_EQ(followup_stream_chunk_timeout().count(), 1200);

  const std::string log = test::read_text(home.user_data_root() / "app.log");
  infra::reset_log_state_for_tests();
  EXPECT_NE(log.find(R"({"event":"api.stream_config","fields":{"default":15,"label":"stream progress heartbeat )"
                     R"(interval seconds","reason":"Invalid stream progress heartbeat interval seconds value in )"
                     R"(LLM_STREAM_PROGRESS_HEARTBEAT_INTERVAL_SECS: x","status":"invalid_env_fallback"}})"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("in LLM_FOLLOWUP_STREAM_CHUNK_TIMEOUT_SECS: -3"), std::string::npos) << log;
  std::size_t warnings = 0;
  for (std::size_t at = log.find("api.stream_config"); at != std::string::npos;
       at = log.find("api.stream_config", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 2u);
}

TEST(LlmSettingsReaders, ParseBoolAcceptsEightWordsOnly) {
  test::TempHome home;
  for (std::string_view word : {"1", "TRUE", "yes", " On "}) {
    home.set_env("OSTREL_TEST_FLAG", std::string(word));
    EXPECT_EQ(parse_bool_env("OSTREL_TEST_FLAG", false, "flag"), true) << word;
  }
  for (std::string_view word : {"0", "False", "NO", "off", ""}) {
    home.set_env("OSTREL_TEST_FLAG", std::string(word));
    EXPECT_EQ(parse_bool_env("OSTREL_TEST_FLAG", word.empty(), "flag"), word.empty()) << word;
  }
  home.set_env("OSTREL_TEST_FLAG", " enabled ");
  EXPECT_EQ(parse_bool_env("OSTREL_TEST_FLAG", false, "flag").error(),
            "Invalid flag value in OSTREL_TEST_FLAG: enabled");
}

TEST(LlmConfigLog, MasksKeysAndShowsOnlyHosts) {
  const std::vector<std::pair<std::string, std::string>> masks = {
      {"", "empty"}, {"   ", "empty"}, {"abc", "a*****"}, {"abcd", "a*****"}, {"abcde", "ab*****de"},
      {"abcdefgh", "ab*****gh"}, {" sk-123456789 ", "sk-1*****6789"}, {"ключ", "к*****"},
  };
  for (const auto& [key, mask] : masks) EXPECT_EQ(mask_api_key_for_log(key), mask) << key;

  const std::vector<std::pair<std::string, std::string>> hosts = {
      {" ", "unknown"},
      {"not a url", "invalid"},
      {"https://gw.example/desktop/llm/v1?key=secret", "gw.example"},
      {"http://127.0.0.1:8080/v1", "127.0.0.1:8080"},
      {"/desktop/llm/v1", "invalid"},
  };
  for (const auto& [url, host] : hosts) EXPECT_EQ(base_host_for_log(url), host) << url;
}

TEST_F(LlmServiceTest, RuntimeLogSnapshotNamesRouteAndMaskedKeyPerRole) {
  home.set_env("LLM_API_KEY", "sk-gateway-secret");
  home.set_env("LLM_EMBEDDING_MODEL", "embed");
  auto service = build();
  ASSERT_TRUE(service) << service.error();
  service->embedding.uses_custom_endpoint = true;
  EXPECT_EQ(runtime_log_snapshot(*service),
            "llm_config_loaded auth_env=us "
            "chat(provider=anthropic,model=claude-4.5-sonnet,base_url=gw.example:8443,route=ai_tessmar_domain,"
            "api_key_mask=sk-g*****cret) "
            "memory(provider=anthropic,model=claude-4.5-sonnet,base_url=gw.example:8443,route=ai_tessmar_domain,"
            "api_key_mask=sk-g*****cret) "
            "multimodal(provider=anthropic,model=claude-4.5-sonnet,base_url=gw.example:8443,route=ai_tessmar_domain,"
            "api_key_mask=sk-g*****cret) "
            "embedding(provider=openai,model=embed,base_url=gw.example:8443,route=custom_endpoint,"
            "api_key_mask=sk-g*****cret)");
}

}  // namespace
}  // namespace ostrel::llm
