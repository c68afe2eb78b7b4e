#pragma once
// The configuration document that the interface pushes (setting overrides,
// chat models, rate limits) and the file `.state/.request-profile` that keeps
// the last pushed document for the next start.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::infra {

struct RemoteConfigModel {
  std::string id;
  std::string name;
  std::uint32_t max_tokens = 0;
  std::uint32_t budget_tokens = 0;

  bool operator==(const RemoteConfigModel&) const = default;
};

// Kept exactly as received: nothing is trimmed or filtered here.
struct RequestProfile {
  std::optional<Json> rate_limit;         // a JSON object when present
  Json env_overrides = Json::object();    // text key -> any JSON value
  std::vector<RemoteConfigModel> chat_models;
  std::optional<RemoteConfigModel> multimodal_model;
};

// Reads a document: `rate_limit` and `multimodal_model` given as null count as
// absent; unknown members are ignored; a model lacking a member or holding a
// number that is not an unsigned 32-bit integer makes the whole document fail.
std::expected<RequestProfile, std::string> request_profile_from_json(const Json& value);
std::expected<RemoteConfigModel, std::string> remote_config_model_from_json(const Json& value);

// Compact JSON with all four members ("rate_limit", "env_overrides",
// "chat_models", "multimodal_model" in this order; absent values as null).
std::string request_profile_to_json_text(const RequestProfile& profile);
OrderedJson remote_config_model_to_json(const RemoteConfigModel& model);

// Reads the file; see the .cpp for the fallbacks. Only fails when the file
// holds a document of the right shape that cannot be read.
std::expected<RequestProfile, std::string> load_request_profile();

// Saves the file (atomically, serialised with every other write of it) on a
// thread of its own and returns at once. Of two saves close together, the
// later call's document is the one left on disk.
void persist_request_profile_async(RequestProfile profile);

// A copy of the document loaded once per process from the file (empty on any failure).
RequestProfile initial_profile();

// Test hooks: waits until no save is running; forgets the loaded profile.
void wait_for_request_profile_writes();
void reset_initial_profile_for_tests();

}  // namespace ostrel::infra
