#pragma once
// What the pushed configuration document carries, kept process-wide until the
// next push: setting overrides for a fixed allow-list of eleven settings, the
// chat models on offer with the multimodal model, and (through rate_limit.hpp)
// the request rate limits. Each store starts from the request profile file.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "infra/config/rate_limit.hpp"
#include "infra/config/request_profile.hpp"

namespace ostrel::infra {

// The eleven settings the remote configuration may override, in order.
const std::vector<std::string>& remote_env_override_keys();

// The stored override text of `name` (exact match), if any.
std::optional<std::string> remote_env_override(std::string_view name);

// Keeps allow-listed keys whose value is a non-blank string (trimmed) or a
// number (its JSON text); drops everything else.
std::map<std::string, std::string> filter_env_overrides(const Json& env_overrides);

struct RemoteChatModelConfig {
  std::vector<RemoteConfigModel> chat_models;
  std::optional<RemoteConfigModel> multimodal_model;
};

struct RemoteChatModelSelection {
  RemoteConfigModel chat_model;
  std::optional<RemoteConfigModel> multimodal_model;
};

// Trims id and name; none when either is blank or a limit is 0.
std::optional<RemoteConfigModel> sanitize_remote_model(const RemoteConfigModel& model);
// Sanitises each model, drops failures and repeated ids (the first wins), keeps order.
std::vector<RemoteConfigModel> sanitize_remote_chat_models(const std::vector<RemoteConfigModel>& models);

std::vector<RemoteConfigModel> remote_chat_models();
// The first stored model whose id equals the trimmed id (case-sensitive).
std::optional<RemoteChatModelSelection> remote_chat_model_selection_by_id(std::string_view id);

// Reads a pushed `rate_limit` object: enforcement only when `enabled` is true
// (or the text "true", trimmed, ASCII case ignored); the limits default to 40 and 5.
RateLimitConfig normalize_rate_limit_config(const Json& rate_limit);

// A JSON integer 1..4294967295, or a text of that value (trimmed, optional "+").
std::optional<std::uint32_t> parse_positive_u32(const Json& value);

// Applies a pushed configuration document: hands it to the request profile
// file first, then replaces the rate limits, the overrides and the models,
// and logs what changed.
std::expected<void, std::string> sync_remote_config(const RequestProfile& profile);

// The push's store steps, each under its store's lock. Overrides: answers the
// number of names added, removed or changed. Models: answers the list change
// count and whether the multimodal model changed; the store is replaced only
// when something changed.
std::size_t replace_env_overrides(std::map<std::string, std::string> overrides);
std::pair<std::size_t, bool> replace_remote_chat_model_config(RemoteChatModelConfig config);

// IPC command bodies. `sync_remote_config` answers null; its `config`
// argument is read with request_profile_from_json by the IPC layer.
std::expected<void, std::string> sync_remote_config_impl(const RequestProfile& config);
OrderedJson get_remote_config_chat_models_impl();

// Test hook: forgets the stores, the rate limits, the counters and the loaded
// request profile, so the next use seeds them from the files again.
void reset_remote_config_for_tests();

}  // namespace ostrel::infra
