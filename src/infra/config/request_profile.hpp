#pragma once
// The configuration document that the interface pushes (setting overrides,
// chat models, rate limits) and the file `.state/.request-profile` that keeps
// the last pushed document for the next start.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::infra {

struct RemoteConfigModel {
  std::string id;
  std::string name;
  std::uint32_t max_tokens = 0;
  std::uint32_t budget_tokens = 0;

  bool operator==(const RemoteConfigModel&) const = default;

  static constexpr RecordForm form{.name = "RemoteConfigModel",
                                   .wording = profile_wording,
                                   .not_a_record = "invalid type: expected a model object, found {found}"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.required("name", r.name);
    f.required("max_tokens", r.max_tokens);
    f.required("budget_tokens", r.budget_tokens);
  }
};

// Kept exactly as received: nothing is trimmed or filtered here. Unknown
// members are ignored; a model lacking a member or holding a number that is
// not an unsigned 32-bit integer makes the whole document fail. The IPC
// argument may also come in positional form.
struct RequestProfile {
  std::optional<Json> rate_limit;         // a JSON object when present
  Json env_overrides = Json::object();    // text key -> any JSON value
  std::vector<RemoteConfigModel> chat_models;
  std::optional<RemoteConfigModel> multimodal_model;

  static constexpr RecordForm form{.name = "RequestProfile", .wording = profile_wording, .positional = true};
  static void describe(auto& f, auto& r) {
    f.nullable("rate_limit", r.rate_limit, json_object);
    f.defaulted("env_overrides", r.env_overrides, json_object);
    f.defaulted("chat_models", r.chat_models);
    f.nullable("multimodal_model", r.multimodal_model);
  }
};

// Reads a document (see RequestProfile).
std::expected<RequestProfile, std::string> request_profile_from_json(const Json& value);

// Compact JSON with all four members in declared order, absent values as null.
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
