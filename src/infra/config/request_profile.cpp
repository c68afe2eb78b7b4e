#include "infra/config/request_profile.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"

namespace ostrel::infra {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProfileFileName = ".request-profile";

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

std::expected<RequestProfile, std::string> request_profile_from_json(const Json& value) {
  return read_json<RequestProfile>(OrderedJson(value));
}

OrderedJson remote_config_model_to_json(const RemoteConfigModel& model) { return write_json(model); }

std::string request_profile_to_json_text(const RequestProfile& profile) { return json_dump(write_json(profile)); }

std::expected<RequestProfile, std::string> load_request_profile() {
  auto dir = app_state_dir();
  if (!dir) return RequestProfile{};
  fs::path path = *dir / kProfileFileName;
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return RequestProfile{};

  auto text = read_own_record_to_string(path);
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
