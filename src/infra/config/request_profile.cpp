#include "infra/config/request_profile.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"

namespace ostrel::infra {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = ".request-profile";

std::expected<std::uint32_t, std::string> read_u32_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  return std::unexpected(fmt::format("invalid value for `{}`: expected an unsigned 32-bit integer, found {}", key,
                                     json_dump(*it)));
}

std::expected<std::string, std::string> read_text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  if (!it->is_string()) {
    return std::unexpected(fmt::format("invalid value for `{}`: expected a string, found {}", key, json_dump(*it)));
  }
  return it->get<std::string>();
}

struct InitialProfile {
  std::mutex mutex;
  std::optional<RequestProfile> value;
};

InitialProfile& initial_profile_store() {
  static auto* store = new InitialProfile;
  return *store;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

std::expected<RemoteConfigModel, std::string> remote_config_model_from_json(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected("invalid type: expected a model object, found " + json_dump(value));
  }
  auto id = read_text_member(value, "id");
  if (!id) return std::unexpected(id.error());
  auto name = read_text_member(value, "name");
  if (!name) return std::unexpected(name.error());
  auto max_tokens = read_u32_member(value, "max_tokens");
  if (!max_tokens) return std::unexpected(max_tokens.error());
  auto budget_tokens = read_u32_member(value, "budget_tokens");
  if (!budget_tokens) return std::unexpected(budget_tokens.error());
  return RemoteConfigModel{std::move(*id), std::move(*name), *max_tokens, *budget_tokens};
}

std::expected<RequestProfile, std::string> request_profile_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected("invalid type: expected a request profile object");
  RequestProfile profile;
  if (auto it = value.find("rate_limit"); it != value.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected("invalid type for `rate_limit`: expected an object");
    profile.rate_limit = *it;
  }
  if (auto it = value.find("env_overrides"); it != value.end()) {
    if (!it->is_object()) return std::unexpected("invalid type for `env_overrides`: expected an object");
    profile.env_overrides = *it;
  }
  if (auto it = value.find("chat_models"); it != value.end()) {
    if (!it->is_array()) return std::unexpected("invalid type for `chat_models`: expected an array");
    for (const auto& item : *it) {
      auto model = remote_config_model_from_json(item);
      if (!model) return std::unexpected("chat_models: " + model.error());
      profile.chat_models.push_back(std::move(*model));
    }
  }
  if (auto it = value.find("multimodal_model"); it != value.end() && !it->is_null()) {
    auto model = remote_config_model_from_json(*it);
    if (!model) return std::unexpected("multimodal_model: " + model.error());
    profile.multimodal_model = std::move(*model);
  }
  return profile;
}

OrderedJson remote_config_model_to_json(const RemoteConfigModel& model) {
  OrderedJson out = OrderedJson::object();
  out["id"] = model.id;
  out["name"] = model.name;
  out["max_tokens"] = model.max_tokens;
  out["budget_tokens"] = model.budget_tokens;
  return out;
}

std::string request_profile_to_json_text(const RequestProfile& profile) {
  // `Json` keeps the keys of `rate_limit` and `env_overrides` in ascending byte order.
  OrderedJson models = OrderedJson::array();
  for (const auto& model : profile.chat_models) models.push_back(remote_config_model_to_json(model));
  std::string text = "{\"rate_limit\":";
  text += profile.rate_limit ? json_dump(*profile.rate_limit) : "null";
  text += ",\"env_overrides\":" + json_dump(profile.env_overrides);
  text += ",\"chat_models\":" + json_dump(models);
  text += ",\"multimodal_model\":";
  text += profile.multimodal_model ? json_dump(remote_config_model_to_json(*profile.multimodal_model)) : "null";
  text += "}";
  return text;
}

std::expected<RequestProfile, std::string> load_request_profile() {
  auto dir = app_state_dir();
  if (!dir) return RequestProfile{};
  fs::path path = *dir / kFileName;
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return RequestProfile{};

  auto text = read_file_to_string(path);
  if (!text) return RequestProfile{};

  auto parsed = parse_json_limited(*text);
  if (!parsed) {
    std::fprintf(stderr, "[request_profile] Corrupted persisted request profile, resetting: %s\n", parsed.error().c_str());
    remove_quietly(path);
    return RequestProfile{};
  }
  const Json& value = *parsed;

  bool known_shape = value.is_object() &&
                     (value.empty() || value.contains("rate_limit") || value.contains("env_overrides") ||
                      value.contains("chat_models") || value.contains("multimodal_model"));
  if (!known_shape) {
    std::fprintf(stderr, "[request_profile] Legacy or invalid request profile shape detected, resetting\n");
    remove_quietly(path);
    return RequestProfile{};
  }

  auto profile = request_profile_from_json(value);
  if (!profile) return std::unexpected("Failed to decode request profile: " + profile.error());
  return profile;
}

RequestProfile initial_profile() {
  auto& store = initial_profile_store();
  std::lock_guard lock(store.mutex);
  if (!store.value) store.value = load_request_profile().value_or(RequestProfile{});
  return *store.value;
}

void reset_initial_profile_for_tests() {
  auto& store = initial_profile_store();
  std::lock_guard lock(store.mutex);
  store.value.reset();
}

}  // namespace ostrel::infra
