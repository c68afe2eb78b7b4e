#pragma once
// What the pushed configuration document carries, kept process-wide until the
// next push: setting overrides for a fixed allow-list of eleven settings, the
// chat models on offer with the multimodal model, and (through rate_limit.hpp)
// the request rate limits. Each store starts from the request profile file.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/json.hpp"
#include "infra/request_profile.hpp"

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

// Test hook: forgets the stores (and the loaded request profile), so the next
// use seeds them from the request profile file again.
void reset_remote_config_for_tests();

}  // namespace ostrel::infra
