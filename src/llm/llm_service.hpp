#pragma once
// The model configuration of one chat turn or background task: provider,
// model, endpoint and credential for each of the four roles, plus the limits
// of a turn. Built fresh from the current settings, preferences, region and
// held service keys at every construction, then copied freely; nothing in it
// changes afterwards and it holds no shared state.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/config/remote_config.hpp"
#include "llm/context_window.hpp"
#include "llm/role_config.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::llm {

struct LlmService {
  RoleConfig chat;
  RoleConfig memory;
  RoleConfig multimodal;
  RoleConfig embedding;
  std::uint32_t max_tokens = 16000;
  std::uint32_t max_steps = 20;
  std::uint32_t max_tool_calls_per_step = 64;  // at least 1
  std::uint32_t input_token_budget = 64000;
  std::uint32_t input_token_budget_retry = 32000;
  // Neither LLM_INPUT_TOKEN_BUDGET nor a remote selection set the budget, so
  // the chat turn may fit it to the chat model's context length.
  bool input_token_budget_follows_model = true;
  // LLM_INPUT_TOKEN_BUDGET_RETRY is not set: the retry budget is half the budget.
  bool input_token_budget_retry_is_half = true;
  // The chat model's context window the budgets were fitted to, when its
  // endpoint stated one; absent while the budgets are a setting or the default.
  std::optional<ContextWindow> chat_context_window;
  std::uint32_t context_autocompact_pct = 90;  // within 75..100
  std::uint32_t memory_max_tokens = 1200;
  std::uint32_t multimodal_max_tokens = 3200;
  std::uint32_t export_report_max_tokens = 5000;
  bool openai_tool_strict = false;
  bool openai_tool_strict_fallback = true;
  bool compact_mode = false;

  const RoleConfig& role(LlmRole which) const;
};

// The input budget where no setting gives one and the model's context length is not known.
inline constexpr std::uint32_t kDefaultInputTokenBudget = 64000;

// The retry budget where no setting gives one: half the budget, at least 1.
inline std::uint32_t half_input_token_budget(std::uint32_t budget) { return budget / 2 > 0 ? budget / 2 : 1; }

// Begins the failure of a turn whose saved endpoint has no key (no keyring kept
// it, and LLM_API_KEY is not set) while nothing else could serve the turn: the
// interface asks the user for the key when it sees it.
inline constexpr std::string_view endpoint_key_missing_marker = "LLM_ENDPOINT_KEY_MISSING:";

// The full constructor. A remote chat selection replaces the chat model, the
// output limit and the input budgets; it cannot be combined with a custom
// endpoint. The first failing step's error is returned as is, except that a
// gateway without a key, where the user saved an endpoint of their own, fails
// with endpoint_key_missing_marker and the endpoint's address.
std::expected<LlmService, std::string> from_env_with_user_preferences_and_remote_chat_model(
    const std::optional<runtime::UserPreferences>& preferences,
    const std::optional<infra::RemoteConfigModel>& chat_selection,
    const std::optional<infra::RemoteConfigModel>& multimodal_selection);

// Loads the preferences (a load failure counts as none) and builds with the
// optional selection pair; used by the chat turn.
std::expected<LlmService, std::string> from_env_with_remote_chat_model_selection(
    const std::optional<infra::RemoteChatModelSelection>& selection);

// Loads the preferences the same way and builds without a selection.
std::expected<LlmService, std::string> from_env();

// Embeddings always speak OpenAI; otherwise a model naming "claude" gives
// Anthropic, then "gemini" gives Gemini (ASCII case ignored), else OpenAI.
LlmProvider default_provider_for_role(LlmRole role, std::string_view model);

// The role's provider setting when present (it must parse), else OpenAI for
// embeddings, the global provider, or the model's default.
std::expected<LlmProvider, std::string> resolve_provider(std::string_view env_name,
                                                         std::optional<LlmProvider> global_provider,
                                                         std::string_view model, LlmRole role);

// A gateway role: the current region's LLM base URL and the first key found
// among the held service keys, the region's own key and the role's and
// provider's settings.
std::expected<RoleConfig, std::string> resolve_role_config(LlmRole role, LlmProvider provider, std::string model);

// Whether OpenAI-compatible requests for this model carry prompt-cache marks.
bool model_uses_anthropic_prompt_cache_controls(std::string_view model);

}  // namespace ostrel::llm
