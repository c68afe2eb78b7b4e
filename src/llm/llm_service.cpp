/*
 * Assembles an LlmService in two stages: first the four roles, then the limits. The roles come
 * from the user's custom endpoint if it applies, otherwise from the gateway, where each role gets
 * a model, a provider and a key. Limits are read afterwards for either source, since some defaults
 * derive from values read earlier or from a remote selection. Errors travel up as text in
 * std::expected, and the first one ends the build, so no partly filled service is returned.
 */
#include "llm/llm_service.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "infra/config/service_regions.hpp"
#include "infra/config/settings.hpp"
#include "infra/log/log.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "llm/llm_settings.hpp"
#include "runtime/quillop_credentials.hpp"

namespace ostrel::llm {
namespace {

// Appended to the region's base URL unless that already ends with it.
constexpr std::string_view kGatewayPath = "/desktop/llm/v1";

// The environment's own vendor keys (OPENAI_API_KEY and the like) are never
// sent to the gateway: they belong to the user's other tools.
std::vector<std::string_view> provider_key_settings(LlmProvider provider) {
  // The order is the search order: a provider's own setting wins over the shared LLM_API_KEY.
  switch (provider) {
    case LlmProvider::OpenAi: return {"LLM_OPENAI_API_KEY", "LLM_API_KEY"};
    case LlmProvider::Anthropic: return {"LLM_ANTHROPIC_API_KEY", "LLM_API_KEY"};
    case LlmProvider::Gemini: return {"LLM_GEMINI_API_KEY", "LLM_API_KEY"};
  }
  return {"LLM_API_KEY"};
}

// Blank text counts as absent, and a present value comes back without its surrounding whitespace.
std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed(infra::trim_whitespace(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// An empty held key counts as absent, so that the lookup moves on to the next source; unlike
// trimmed_non_blank, this leaves whitespace in place.
std::optional<std::string> held_key(std::optional<std::string> key) {
  if (key && key->empty()) return std::nullopt;
  return key;
}

// Trailing slashes must go before the suffix test: a base ending in "/desktop/llm/v1/" would
// otherwise fail it and get the path twice.
std::string gateway_base_url() {
  std::string base(infra::trim_whitespace(infra::env_config(infra::get_current_env()).llm_base_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.ends_with(kGatewayPath)) return base;
  return base + std::string(kGatewayPath);
}

// The gateway roles' model ids, gathered before providers are resolved because a provider may be
// derived from its model's name.
struct Models {
  std::string chat;
  std::string memory;
  std::string multimodal;
  std::string embedding;
};

// Names are tried in the order given and the first non-empty one wins, so earlier names take
// precedence over later ones.
std::string first_setting(std::initializer_list<std::string_view> names, std::string fallback) {
  for (std::string_view name : names) {
    if (auto value = infra::non_empty_env_var(name)) return *value;
  }
  return fallback;
}

// Chat is read first because memory and multimodal fall back to it. That fallback sees the chat
// model from the settings: a remote selection applied later by gateway_roles replaces chat without
// changing the memory model.
Models models_from_settings() {
  Models models;
  models.chat = first_setting({"LLM_CHAT_MODEL", "MODEL_NAME", "ANTHROPIC_MODEL"}, "claude-4.5-sonnet");
  models.memory = first_setting({"LLM_MEMORY_MODEL", "MEMORY_MODEL_NAME"}, models.chat);
  models.multimodal = first_setting({"LLM_MULTIMODAL_MODEL", "MULTIMODAL_MODEL_NAME"}, models.chat);
  models.embedding = first_setting({"LLM_EMBEDDING_MODEL"}, "qwen3-embedding-0.6b");
  return models;
}

// The custom endpoint applies only with a key, its own or else LLM_API_KEY;
// with a key it must name all three models, since a half-configured endpoint
// must not quietly send the user's traffic to the gateway instead.
std::expected<std::optional<LlmService>, std::string> custom_endpoint_roles(
    const std::optional<runtime::UserPreferences>& preferences, bool has_remote_selection) {
  // An empty optional means the endpoint doesn't apply and the gateway should be tried, whereas an
  // error ends the whole build. Callers must keep these two outcomes apart.
  if (!preferences || !preferences->custom_llm_endpoint) return std::nullopt;
  auto api_key = trimmed_non_blank(preferences->custom_llm_apikey);
  if (!api_key) api_key = trimmed_non_blank(runtime::environment_llm_api_key());
  if (!api_key) return std::nullopt;
  const runtime::CustomLlmEndpoint& endpoint = *preferences->custom_llm_endpoint;

  // Gaps are collected before failing, so one message can name several, as in "missing its chat,
  // embedding model". The key test comes earlier, so an incomplete endpoint without a key is
  // passed over, not reported here.
  std::vector<std::string_view> missing;
  if (!trimmed_non_blank(endpoint.chat_model)) missing.push_back("chat");
  if (!trimmed_non_blank(endpoint.multimodal_model)) missing.push_back("multimodal");
  if (!trimmed_non_blank(endpoint.embedding_model)) missing.push_back("embedding");
  if (!missing.empty()) {
    return std::unexpected(fmt::format("Custom LLM endpoint is missing its {} model", fmt::join(missing, ", ")));
  }
  if (has_remote_selection) {
    return std::unexpected(
        std::string("Remote chat model override is unavailable when a custom LLM endpoint is configured"));
  }
  infra::log_text("INFO", "[llm] Using custom LLM endpoint override from user preferences");

  auto custom_role = [&](const std::string& model) {
    return RoleConfig{.model = model,
                      .api_key = *api_key,
                      .base_url = endpoint.base_url,
                      .uses_custom_endpoint = true,
                      .provider = LlmProvider::OpenAi};
  };
  // The model dereferences rely on the check above having found all three present. Memory shares
  // the chat model, as the endpoint's required models include none for it.
  LlmService service;
  service.chat = custom_role(*endpoint.chat_model);
  service.memory = custom_role(*endpoint.chat_model);
  service.multimodal = custom_role(*endpoint.multimodal_model);
  service.embedding = custom_role(*endpoint.embedding_model);
  return service;
}

// Providers are settled for all roles before any key is looked up, so a bad provider setting is
// reported ahead of a missing key. LLM_PROVIDER is parsed first and fails the build when invalid,
// even if each role has its own provider setting.
std::expected<LlmService, std::string> gateway_roles(const std::optional<infra::RemoteConfigModel>& chat_selection,
                                                     const std::optional<infra::RemoteConfigModel>& multimodal_selection) {
  std::optional<LlmProvider> global_provider;
  if (auto text = infra::non_empty_env_var("LLM_PROVIDER")) {
    global_provider = parse_provider(*text);
    if (!global_provider) return std::unexpected(fmt::format("Invalid LLM_PROVIDER value: {}", *text));
  }
  Models models = models_from_settings();

  LlmProvider chat_provider{};
  LlmProvider multimodal_provider{};
  // A selected chat model brings its provider by name; neither LLM_CHAT_PROVIDER nor LLM_PROVIDER
  // is consulted for it.
  if (chat_selection) {
    models.chat = chat_selection->id;
    chat_provider = default_provider_for_role(LlmRole::Chat, models.chat);
  } else {
    auto resolved = resolve_provider("LLM_CHAT_PROVIDER", global_provider, models.chat, LlmRole::Chat);
    if (!resolved) return std::unexpected(resolved.error());
    chat_provider = *resolved;
  }
  // The multimodal selection counts only together with a chat selection. On its own it is ignored
  // and the settings decide, a pairing read_limits repeats for the token limit.
  if (chat_selection && multimodal_selection) {
    models.multimodal = multimodal_selection->id;
    multimodal_provider = default_provider_for_role(LlmRole::Multimodal, models.multimodal);
  } else {
    auto resolved =
        resolve_provider("LLM_MULTIMODAL_PROVIDER", global_provider, models.multimodal, LlmRole::Multimodal);
    if (!resolved) return std::unexpected(resolved.error());
    multimodal_provider = *resolved;
  }
  auto memory_provider = resolve_provider("LLM_MEMORY_PROVIDER", global_provider, models.memory, LlmRole::Memory);
  if (!memory_provider) return std::unexpected(memory_provider.error());
  auto embedding_provider =
      resolve_provider("LLM_EMBEDDING_PROVIDER", global_provider, models.embedding, LlmRole::Embedding);
  if (!embedding_provider) return std::unexpected(embedding_provider.error());

  LlmService service;
  auto chat = resolve_role_config(LlmRole::Chat, chat_provider, models.chat);
  if (!chat) return std::unexpected(chat.error());
  auto memory = resolve_role_config(LlmRole::Memory, *memory_provider, models.memory);
  if (!memory) return std::unexpected(memory.error());
  auto multimodal = resolve_role_config(LlmRole::Multimodal, multimodal_provider, models.multimodal);
  if (!multimodal) return std::unexpected(multimodal.error());
  auto embedding = resolve_role_config(LlmRole::Embedding, *embedding_provider, models.embedding);
  if (!embedding) return std::unexpected(embedding.error());
  // The roles are moved in only after all four have resolved.
  service.chat = std::move(*chat);
  service.memory = std::move(*memory);
  service.multimodal = std::move(*multimodal);
  service.embedding = std::move(*embedding);
  return service;
}

// Tells whether the user set a value at all, under either name. A setting that happens to equal
// the default still counts as set, which comparing the values couldn't show.
bool setting_present(SettingNames names) {
  return infra::non_empty_env_var(names.name) || (names.alias && infra::non_empty_env_var(*names.alias));
}

// Comparing with half the maximum avoids the overflow instead of detecting it afterwards: 1200
// gives 2400, while 2147483648 gives 4294967295 rather than wrapping to 0.
std::uint32_t saturating_double(std::uint32_t value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  return value > kMax / 2 ? kMax : value * 2;
}

// The order of steps matters: the retry budget defaults from the budget, the remote selection then
// overrides what the settings gave, and the export default is computed from the final output
// limit.
std::expected<void, std::string> read_limits(LlmService& service,
                                             const std::optional<infra::RemoteConfigModel>& chat_selection,
                                             const std::optional<infra::RemoteConfigModel>& multimodal_selection) {
  // Writes the field only after a successful parse and passes the parser's error on unchanged.
  auto read = [](std::uint32_t& field, SettingNames names, std::uint32_t fallback,
                 std::string_view label) -> std::expected<void, std::string> {
    auto value = parse_u32_env(names, fallback, label);
    if (!value) return std::unexpected(value.error());
    field = *value;
    return {};
  };
  std::expected<void, std::string> step;
  if (!(step = read(service.max_tokens, {"LLM_MAX_TOKENS", "MAX_TOKENS"}, 16000, "max tokens"))) return step;
  if (!(step = read(service.max_steps, {"AGENT_MAX_STEPS", "MAX_STEPS"}, 20, "max steps"))) return step;
  if (!(step = read(service.max_tool_calls_per_step, {"AGENT_MAX_TOOL_CALLS_PER_STEP", std::nullopt}, 64,
                    "max tool calls per step")))
    return step;
  // A setting of 0 is raised to 1 rather than rejected.
  service.max_tool_calls_per_step = std::max<std::uint32_t>(service.max_tool_calls_per_step, 1);
  if (!(step = read(service.input_token_budget, {"LLM_INPUT_TOKEN_BUDGET", "INPUT_TOKEN_BUDGET"},
                    kDefaultInputTokenBudget, "input token budget")))
    return step;
  // Both flags record whether a number was chosen or merely defaulted, which the number itself
  // doesn't tell. A budget set to exactly 64000 therefore doesn't follow the model.
  service.input_token_budget_follows_model = !setting_present({"LLM_INPUT_TOKEN_BUDGET", "INPUT_TOKEN_BUDGET"});
  service.input_token_budget_retry_is_half =
      !setting_present({"LLM_INPUT_TOKEN_BUDGET_RETRY", "INPUT_TOKEN_BUDGET_RETRY"});
  // The fallback is half of the budget just read, so 64000 gives 32000; reading the retry value
  // before the budget would halve the struct's initial value instead.
  if (!(step = read(service.input_token_budget_retry, {"LLM_INPUT_TOKEN_BUDGET_RETRY", "INPUT_TOKEN_BUDGET_RETRY"},
                    half_input_token_budget(service.input_token_budget), "input token budget retry")))
    return step;
  if (!(step = read(service.context_autocompact_pct, {"CONTEXT_AUTOCOMPACT_PCT", std::nullopt}, 90,
                    "context autocompact pct")))
    return step;
  if (!(step = read(service.memory_max_tokens, {"LLM_MEMORY_MAX_TOKENS", "MEMORY_MAX_TOKENS"}, 1200,
                    "memory max tokens")))
    return step;
  if (!(step = read(service.multimodal_max_tokens, {"LLM_MULTIMODAL_MAX_TOKENS", "MULTIMODAL_MAX_TOKENS"}, 3200,
                    "multimodal max tokens")))
    return step;

  // The selection overrides the settings after they were parsed, so a malformed LLM_MAX_TOKENS
  // still fails the build. An explicit retry setting is overridden too: the retry budget becomes
  // half the selected one, and the flags are rewritten to match.
  if (chat_selection) {
    service.max_tokens = chat_selection->max_tokens;
    service.input_token_budget = chat_selection->budget_tokens;
    service.input_token_budget_retry = half_input_token_budget(chat_selection->budget_tokens);
    service.input_token_budget_follows_model = false;
    service.input_token_budget_retry_is_half = true;
  }
  // Out-of-range values are pulled to the nearest bound: 50 becomes 75 and 120 becomes 100.
  service.context_autocompact_pct = std::clamp<std::uint32_t>(service.context_autocompact_pct, 75, 100);
  if (chat_selection && multimodal_selection) service.multimodal_max_tokens = multimodal_selection->max_tokens;

  // Twice the memory limit, at least 5000, but no more than the output limit. With memory at 1200,
  // 2400 is raised to 5000; with memory at 4000 it is 8000; a selection allowing 4096 output
  // tokens cuts either to 4096. Only this default is capped, not an explicit setting.
  const std::uint32_t export_default =
      std::min(std::max<std::uint32_t>(saturating_double(service.memory_max_tokens), 5000), service.max_tokens);
  if (!(step = read(service.export_report_max_tokens, {"LLM_EXPORT_REPORT_MAX_TOKENS", "EXPORT_REPORT_MAX_TOKENS"},
                    export_default, "export report max tokens")))
    return step;

  auto strict = parse_bool_env("LLM_OPENAI_TOOL_STRICT", false, "openai tool strict mode");
  if (!strict) return std::unexpected(strict.error());
  service.openai_tool_strict = *strict;
  auto fallback = parse_bool_env("LLM_OPENAI_TOOL_STRICT_FALLBACK", true, "openai tool strict fallback");
  if (!fallback) return std::unexpected(fallback.error());
  service.openai_tool_strict_fallback = *fallback;
  service.compact_mode = false;
  return {};
}

// The address of the endpoint the user saved, which `custom_endpoint_roles` passed over for want of a key.
std::optional<std::string> endpoint_without_key(const std::optional<runtime::UserPreferences>& preferences) {
  if (!preferences || !preferences->custom_llm_endpoint) return std::nullopt;
  return trimmed_non_blank(preferences->custom_llm_endpoint->base_url);
}

std::string endpoint_key_missing_error(std::string_view base_url) {
  return fmt::format(
      "{} The API key of your LLM endpoint {} is missing. Enter it again in Settings → LLM Endpoint, or set "
      "LLM_API_KEY before starting Ostrel.",
      endpoint_key_missing_marker, base_url);
}

// A failed load is treated like having no preferences, so the build goes on with the gateway
// instead of failing.
std::optional<runtime::UserPreferences> preferences_or_none() {
  auto loaded = runtime::load_user_preferences();
  if (!loaded) return std::nullopt;
  return std::move(*loaded);
}

}  // namespace

// The reference points into this service and is valid only as long as it lives. The final return
// covers a value outside the enumerators.
const RoleConfig& LlmService::role(LlmRole which) const {
  switch (which) {
    case LlmRole::Chat: return chat;
    case LlmRole::Memory: return memory;
    case LlmRole::Multimodal: return multimodal;
    case LlmRole::Embedding: return embedding;
  }
  return chat;
}

std::expected<LlmService, std::string> from_env_with_user_preferences_and_remote_chat_model(
    const std::optional<runtime::UserPreferences>& preferences,
    const std::optional<infra::RemoteConfigModel>& chat_selection,
    const std::optional<infra::RemoteConfigModel>& multimodal_selection) {
  // The result has three cases: an error, an empty optional that leads to the gateway, and a
  // finished set of roles.
  auto custom = custom_endpoint_roles(preferences, chat_selection.has_value());
  if (!custom) return std::unexpected(custom.error());
  LlmService service;
  if (*custom) {
    service = std::move(**custom);
  } else {
    auto gateway = gateway_roles(chat_selection, multimodal_selection);
    if (!gateway) {
      // The user's own endpoint lacks only its key: that key is what to ask for, not the gateway's.
      if (auto address = endpoint_without_key(preferences)) return std::unexpected(endpoint_key_missing_error(*address));
      return std::unexpected(gateway.error());
    }
    service = std::move(*gateway);
  }
  // Limits are read for custom endpoints as well. No chat selection can be present in that case,
  // because custom_endpoint_roles has already refused the combination, so the limits then come
  // from settings and defaults.
  if (auto limits = read_limits(service, chat_selection, multimodal_selection); !limits) {
    return std::unexpected(limits.error());
  }
  return service;
}

// Without a selection both optionals stay empty and the result is built just as from_env builds
// it.
std::expected<LlmService, std::string> from_env_with_remote_chat_model_selection(
    const std::optional<infra::RemoteChatModelSelection>& selection) {
  std::optional<infra::RemoteConfigModel> chat;
  std::optional<infra::RemoteConfigModel> multimodal;
  if (selection) {
    chat = selection->chat_model;
    multimodal = selection->multimodal_model;
  }
  return from_env_with_user_preferences_and_remote_chat_model(preferences_or_none(), chat, multimodal);
}

std::expected<LlmService, std::string> from_env() {
  return from_env_with_user_preferences_and_remote_chat_model(preferences_or_none(), std::nullopt, std::nullopt);
}

LlmProvider default_provider_for_role(LlmRole role, std::string_view model) {
  if (role == LlmRole::Embedding) return LlmProvider::OpenAi;
  // The name may appear anywhere in the id, so the default "claude-4.5-sonnet" gives Anthropic. An
  // id containing both names goes to Anthropic because that test runs first.
  const std::string lowered = infra::ascii_lowercase(model);
  if (lowered.find("claude") != std::string::npos) return LlmProvider::Anthropic;
  if (lowered.find("gemini") != std::string::npos) return LlmProvider::Gemini;
  return LlmProvider::OpenAi;
}

std::expected<LlmProvider, std::string> resolve_provider(std::string_view env_name,
                                                         std::optional<LlmProvider> global_provider,
                                                         std::string_view model, LlmRole role) {
  auto text = infra::non_empty_env_var(env_name);
  if (!text) {
    // Embeddings are decided before the global provider is looked at. With a global provider of
    // Anthropic, an unset chat role uses Anthropic even for a gemini model, while embeddings stay
    // on OpenAI; only the role's own setting can change that.
    if (role == LlmRole::Embedding) return LlmProvider::OpenAi;
    return global_provider ? *global_provider : default_provider_for_role(role, model);
  }
  auto parsed = parse_provider(*text);
  if (!parsed) {
    return std::unexpected(fmt::format("Invalid {} value for {} role: {}", env_name, role_name(role), *text));
  }
  return *parsed;
}

std::expected<RoleConfig, std::string> resolve_role_config(LlmRole role, LlmProvider provider, std::string model) {
  const std::string role_key_setting = fmt::format("LLM_{}_API_KEY", role_setting_name(role));
  const std::vector<std::string_view> provider_settings = provider_key_settings(provider);

  // Sources are tried from the held service keys down to the shared setting, and each is read only
  // while no key has been found. A held key therefore wins over the LLM_ key settings, including
  // the one for the role.
  std::optional<std::string> key = held_key(runtime::current_quillop_api_key());
  if (!key) key = held_key(runtime::current_quillop_access_key());
  if (!key) key = trimmed_non_blank(infra::env_config(infra::get_current_env()).fallback_api_key);
  if (!key) key = infra::non_empty_env_var(role_key_setting);
  for (std::string_view name : provider_settings) {
    if (key) break;
    key = infra::non_empty_env_var(name);
  }
  if (!key) {
    // This list names the sources in lookup order for the error message, so a change to the lookup
    // above needs the same change here. It holds views, among them one into role_key_setting,
    // which must outlive it.
    std::vector<std::string_view> checked{"runtime.quillop_api_key", "runtime.quillop_access_key",
                                          "env_registry.quillop_api_key", role_key_setting};
    checked.insert(checked.end(), provider_settings.begin(), provider_settings.end());
    return std::unexpected(fmt::format("Missing {} for {} role (provider={}). Checked: {}",
                                       "Quillop/AI Tessmar API key", role_name(role), provider_text(provider),
                                       fmt::join(checked, ", ")));
  }
  // The base URL is the same for each provider; the provider is only recorded in the role.
  return RoleConfig{.model = std::move(model),
                    .api_key = std::move(*key),
                    .base_url = gateway_base_url(),
                    .uses_custom_endpoint = false,
                    .provider = provider};
}

// Judged by the model's name, not the role's provider, so a claude model configured with the
// OpenAI provider also gives true.
bool model_uses_anthropic_prompt_cache_controls(std::string_view model) {
  return infra::ascii_lowercase(model).find("claude") != std::string::npos;
}

}  // namespace ostrel::llm
