// Applying a pushed configuration document, and reading its rate-limit member.
#include <fmt/core.h>

#include <limits>
#include <mutex>
#include <set>

#include "infra/log/log.hpp"
#include "infra/config/remote_config.hpp"
#include "infra/config/settings.hpp"
#include "infra/text/utf8.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::infra {

namespace {

bool reads_true(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_string()) return false;
  std::string text = ascii_lowercase(trim_whitespace(value.get_ref<const std::string&>()));
  return text == "true";
}

}  // namespace

std::optional<std::uint32_t> parse_positive_u32(const Json& value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::optional<std::uint64_t> number;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_string()) {
    number = parse_unsigned_decimal(trim_whitespace(value.get_ref<const std::string&>()), kMax);
  }
  if (!number || *number < 1 || *number > kMax) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

RateLimitConfig normalize_rate_limit_config(const Json& rate_limit) {
  RateLimitConfig defaults;
  if (!rate_limit.is_object()) return defaults;
  auto enabled = rate_limit.find("enabled");
  if (enabled == rate_limit.end() || !reads_true(*enabled)) return defaults;
  RateLimitConfig config{.enabled = true};
  if (auto it = rate_limit.find("daily_limit"); it != rate_limit.end()) {
    config.daily_limit = parse_positive_u32(*it).value_or(defaults.daily_limit);
  }
  if (auto it = rate_limit.find("hourly_limit"); it != rate_limit.end()) {
    config.hourly_limit = parse_positive_u32(*it).value_or(defaults.hourly_limit);
  }
  return config;
}

std::expected<void, std::string> sync_remote_config(const RequestProfile& profile) {
  // The stores that are still unseeded compare against the previous start's
  // document: load it before this push's own save can replace the file.
  (void)initial_profile();
  persist_request_profile_async(profile);
  apply_rate_limit_push(profile.rate_limit);

  std::size_t applied_overrides = replace_env_overrides(filter_env_overrides(profile.env_overrides));

  RemoteChatModelConfig models;
  models.chat_models = sanitize_remote_chat_models(profile.chat_models);
  if (profile.multimodal_model) models.multimodal_model = sanitize_remote_model(*profile.multimodal_model);
  auto [model_changes, multimodal_changed] = replace_remote_chat_model_config(std::move(models));

  log_args("INFO",
           "[remote_config] sync_remote_config: rate_limit_configured={}, applied_env_overrides={}, "
           "remote_chat_models={}, remote_multimodal_model={}",
           profile.rate_limit.has_value(), applied_overrides, model_changes, multimodal_changed ? 1 : 0);
  return {};
}

std::expected<void, std::string> sync_remote_config_impl(const RequestProfile& config) {
  return sync_remote_config(config);
}

OrderedJson get_remote_config_chat_models_impl() {
  OrderedJson out = OrderedJson::array();
  for (const auto& model : remote_chat_models()) out.push_back(remote_config_model_to_json(model));
  return out;
}

}  // namespace ostrel::infra
