/*
 * Holds two remotely supplied settings: overrides for a fixed set of names, and the list of chat
 * models with an optional multimodal model. Each lives in its own mutex-guarded store, filled from
 * the initial profile on first use, and reads return copies. The replace functions compare the new
 * value with the stored one, swap it in and report how much changed. They store what they are
 * given, so callers pass it through filter_env_overrides or the sanitize functions first.
 */
#include "infra/config/remote_config.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "infra/text/utf8.hpp"

namespace ostrel::infra {
namespace {

constexpr const char* kOverrideKeysJson =
    R"(["LLM_CHAT_MODEL","LLM_MEMORY_MODEL","LLM_MULTIMODAL_MODEL","LLM_EMBEDDING_MODEL",)"
    R"("LLM_INPUT_TOKEN_BUDGET","LLM_INPUT_TOKEN_BUDGET_RETRY","LLM_MAX_TOKENS",)"
    R"("LLM_MEMORY_MAX_TOKENS","LLM_MULTIMODAL_MAX_TOKENS","AGENT_MAX_STEPS","AGENT_MAX_CONCURRENT_TASKS"])";

std::vector<std::string> parse_override_keys() {
  auto parsed = json_parse(kOverrideKeysJson);
  std::vector<std::string> keys;
  if (parsed && parsed->is_array()) {
    for (const auto& item : *parsed) {
      // Stopping early leaves keys shorter than the array, which the size check below turns into
      // an abort. With a number as the second of three items, 1 key is compared with 3.
      if (!item.is_string()) break;
      keys.push_back(item.get<std::string>());
    }
    if (keys.size() == parsed->size()) return keys;
  }
  std::fprintf(stderr, "remote env override key contract should be valid JSON\n");
  std::abort();
}

struct OverrideStore {
  std::mutex mutex;
  std::optional<std::map<std::string, std::string>> values;
};

struct ModelStore {
  std::mutex mutex;
  std::optional<RemoteChatModelConfig> value;
};

OverrideStore& override_store() {
  static auto* store = new OverrideStore;
  return *store;
}

ModelStore& model_store() {
  static auto* store = new ModelStore;
  return *store;
}

// Call with store.mutex held; the reference is valid only under that lock. An empty map counts as
// seeded, so a replacement with no overrides does not bring the profile's values back.
std::map<std::string, std::string>& seeded_overrides(OverrideStore& store) {
  if (!store.values) store.values = filter_env_overrides(initial_profile().env_overrides);
  return *store.values;
}

RemoteChatModelConfig& seeded_models(ModelStore& store) {
  if (!store.value) {
    RequestProfile profile = initial_profile();
    RemoteChatModelConfig config;
    config.chat_models = sanitize_remote_chat_models(profile.chat_models);
    // A multimodal model that fails the checks leaves the member empty; the chat models are kept
    // regardless.
    if (profile.multimodal_model) config.multimodal_model = sanitize_remote_model(*profile.multimodal_model);
    store.value = std::move(config);
  }
  return *store.value;
}

}  // namespace

const std::vector<std::string>& remote_env_override_keys() {
  // Parsed once, on the first call; the language makes other threads wait for that initialization,
  // so no mutex is needed.
  static const std::vector<std::string> keys = parse_override_keys();
  return keys;
}

std::optional<std::string> remote_env_override(std::string_view name) {
  auto& store = override_store();
  std::lock_guard lock(store.mutex);
  auto& values = seeded_overrides(store);
  // This map has the default comparator, so the lookup needs a real string.
  auto it = values.find(std::string(name));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> filter_env_overrides(const Json& env_overrides) {
  std::map<std::string, std::string> result;
  if (!env_overrides.is_object()) return result;
  const auto& allowed = remote_env_override_keys();
  for (const auto& [key, value] : env_overrides.items()) {
    // Names are compared exactly, without trimming or case folding; any name outside the list is
    // dropped.
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) continue;
    if (value.is_string()) {
      std::string trimmed(trim_whitespace(value.get_ref<const std::string&>()));
      // A blank text counts as no override, so it cannot hide a value from elsewhere behind an
      // empty one.
      if (!trimmed.empty()) result[key] = std::move(trimmed);
    } else if (value.is_number()) {
      // Numbers are kept as their JSON text, so 8192 becomes "8192". Booleans, null, arrays and
      // objects match neither branch and are dropped.
      result[key] = json_dump(value);
    }
  }
  return result;
}

std::optional<RemoteConfigModel> sanitize_remote_model(const RemoteConfigModel& model) {
  RemoteConfigModel out{std::string(trim_whitespace(model.id)), std::string(trim_whitespace(model.name)),
                        model.max_tokens, model.budget_tokens};
  // Checked after trimming, so an id or name of blanks is rejected. Both token limits must be at
  // least 1.
  if (out.id.empty() || out.name.empty() || out.max_tokens < 1 || out.budget_tokens < 1) return std::nullopt;
  return out;
}

std::vector<RemoteConfigModel> sanitize_remote_chat_models(const std::vector<RemoteConfigModel>& models) {
  std::vector<RemoteConfigModel> result;
  std::set<std::string> seen;
  for (const auto& model : models) {
    auto clean = sanitize_remote_model(model);
    // The first valid model with an id wins, and order is kept. Ids are compared after trimming,
    // so " a" and "a" are duplicates. A rejected model is skipped before the insert and does not
    // block a later valid one with its id.
    if (!clean || !seen.insert(clean->id).second) continue;
    result.push_back(std::move(*clean));
  }
  return result;
}

std::vector<RemoteConfigModel> remote_chat_models() {
  auto& store = model_store();
  std::lock_guard lock(store.mutex);
  return seeded_models(store).chat_models;
}

std::optional<RemoteChatModelSelection> remote_chat_model_selection_by_id(std::string_view id) {
  std::string_view wanted = trim_whitespace(id);
  if (wanted.empty()) return std::nullopt;
  auto& store = model_store();
  std::lock_guard lock(store.mutex);
  const auto& config = seeded_models(store);
  for (const auto& model : config.chat_models) {
    // The model and the multimodal model are copied under one lock, so both come from the same
    // configuration.
    if (model.id == wanted) return RemoteChatModelSelection{model, config.multimodal_model};
  }
  return std::nullopt;
}

// Returns how many names were added, removed or given another value. Going from {A:1, B:2} to
// {B:3, C:4} gives 3: A is gone, B differs and C is new.
std::size_t replace_env_overrides(std::map<std::string, std::string> overrides) {
  auto& store = override_store();
  std::lock_guard lock(store.mutex);
  // Seeding first means that the first replacement is counted against the profile's values, not
  // against an empty map.
  auto& current = seeded_overrides(store);
  if (current == overrides) return 0;
  std::set<std::string> names;
  for (const auto& [name, value] : current) names.insert(name);
  for (const auto& [name, value] : overrides) names.insert(name);
  std::size_t changed = 0;
  for (const auto& name : names) {
    auto before = current.find(name);
    auto after = overrides.find(name);
    bool same = before != current.end() && after != overrides.end() && before->second == after->second;
    if (!same) ++changed;
  }
  current = std::move(overrides);
  return changed;
}

std::pair<std::size_t, bool> replace_remote_chat_model_config(RemoteChatModelConfig config) {
  auto& store = model_store();
  std::lock_guard lock(store.mutex);
  auto& current = seeded_models(store);

  std::size_t list_changes = 0;
  if (current.chat_models != config.chat_models) {
    // The maps point into the two vectors, so they must not be used after config is moved into
    // current. If an id occurs twice, emplace keeps its first model.
    std::map<std::string, const RemoteConfigModel*> before, after;
    for (const auto& model : current.chat_models) before.emplace(model.id, &model);
    for (const auto& model : config.chat_models) after.emplace(model.id, &model);
    std::set<std::string> ids;
    for (const auto& [id, model] : before) ids.insert(id);
    for (const auto& [id, model] : after) ids.insert(id);
    for (const auto& id : ids) {
      auto b = before.find(id);
      auto a = after.find(id);
      // An id missing on one side, or with different contents, counts once. Swapping [A, B] for
      // [B, A] finds no such id, and the fallback below then reports 2, the longer list's size.
      if (b == before.end() || a == after.end() || !(*b->second == *a->second)) ++list_changes;
    }
    // The same models in another order still count as a change.
    if (list_changes == 0) list_changes = std::max(current.chat_models.size(), config.chat_models.size());
  }
  // Compared before the move below, which would leave config without its value.
  bool multimodal_changed = current.multimodal_model != config.multimodal_model;

  if (list_changes > 0 || multimodal_changed) current = std::move(config);
  return {list_changes, multimodal_changed};
}

void reset_remote_config_for_tests() {
  {
    auto& store = override_store();
    std::lock_guard lock(store.mutex);
    store.values.reset();
  }
  {
    auto& store = model_store();
    std::lock_guard lock(store.mutex);
    store.value.reset();
  }
  // The rate-limit configuration and both stores above are seeded from initial_profile(), so the
  // profile is reset along with them.
  reset_rate_limit_state_for_tests();
  reset_initial_profile_for_tests();
}

}  // namespace ostrel::infra
