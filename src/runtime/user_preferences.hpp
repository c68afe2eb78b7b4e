#pragma once
// The user's preferences: `~/.ostrel/config.json`, read anew by every reader
// (no cache). The custom endpoint's API key lives in the credential store and
// is never written to the file; where no keyring runs, a typed key is held in
// memory for the run that saved it.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view kConfigFileName = "config.json";

struct CustomLlmEndpoint {
  std::string base_url;
  std::optional<std::string> chat_model;
  std::optional<std::string> multimodal_model;
  std::optional<std::string> embedding_model;

  bool operator==(const CustomLlmEndpoint&) const = default;

  // As kept in the file; the IPC argument reads it with a form of its own.
  static constexpr infra::RecordForm form{
      .name = "CustomLlmEndpoint",
      .wording = infra::field_wording,
      .not_a_record = "invalid type for field `custom_llm_endpoint`: expected an object",
      .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("base_url", r.base_url);
    f.nullable("chat_model", r.chat_model);
    f.nullable("multimodal_model", r.multimodal_model);
    f.nullable("embedding_model", r.embedding_model);
  }
};

struct UserPreferences {
  std::optional<std::string> user_name;
  std::optional<std::string> ui_language;  // "zh", "en" or "ja" after loading
  std::optional<std::string> custom_llm_apikey;  // held in the credential store only
  std::optional<std::string> last_chat_attachment_dir;
  bool managed_runtime_trusted = false;
  bool semantic_memory_enabled = false;
  std::optional<CustomLlmEndpoint> custom_llm_endpoint;
  std::optional<std::string> auth_env;
  std::optional<std::string> global_shortcut;

  bool operator==(const UserPreferences&) const = default;

  // The file's record (`custom_llm_apikey` is only read there, from older
  // files) and the answer of `get_user_preferences` (the key included).
  static constexpr infra::RecordForm form{.name = "UserPreferences",
                                          .wording = infra::field_wording,
                                          .not_a_record = "expected a JSON object",
                                          .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.nullable("user_name", r.user_name);
    f.nullable("ui_language", r.ui_language);
    f.nullable("custom_llm_apikey", r.custom_llm_apikey);
    f.nullable("last_chat_attachment_dir", r.last_chat_attachment_dir);
    f.optional("managed_runtime_trusted", r.managed_runtime_trusted);
    f.optional("semantic_memory_enabled", r.semantic_memory_enabled);
    f.nullable("custom_llm_endpoint", r.custom_llm_endpoint);
    f.nullable("auth_env", r.auth_env);
    f.nullable("global_shortcut", r.global_shortcut);
  }
};

// The home folder joined with ".ostrel", created when missing.
std::expected<std::filesystem::path, std::string> get_config_dir();

// "~" -> home; "~/rest" or "~\rest" -> home/rest; anything else unchanged.
std::filesystem::path expand_tilde_path(std::string_view text);

// home/Documents/Ostrel without touching the disk ("/" for an unknown home).
std::filesystem::path fallback_user_data_root();

// Trimmed and lower-cased; "zh", "en" or "ja", otherwise none.
std::optional<std::string> normalize_ui_language_pref(std::optional<std::string_view> language);

// The record as a JSON object with the nine keys in order, the API key
// included only when `include_api_key` (never for the file).
infra::OrderedJson user_preferences_to_json(const UserPreferences& prefs, bool include_api_key);

// Defaults when the file is missing; "Failed to parse config: {}" when it cannot be parsed.
std::expected<UserPreferences, std::string> load_user_preferences();

// The one way to change fields: load (defaults when the file cannot be read or
// parsed; such a file is set aside as "config.json.corrupt-<time>" before the
// save), apply `change`, save. The credential store is touched only when the
// change alters the key or the key still sits in an older file; an error
// from `change` leaves everything untouched. Cycles are serialised in-process.
using UserPreferencesChange = std::function<std::expected<void, std::string>(UserPreferences&)>;
std::expected<void, std::string> update_user_preferences(const UserPreferencesChange& change);

// A custom endpoint's base URL names its scheme (http or https) and a host;
// otherwise the text a user reads, before anything is looked up.
std::expected<void, std::string> check_custom_llm_base_url(std::string_view base_url);

// Stores the endpoint with its key (trimmed; required with an endpoint unless
// the environment has LLM_API_KEY), or clears both without one. A base URL that
// `check_custom_llm_base_url` refuses is refused with its text. Without a
// system keyring the endpoint is still saved and a typed key is held in memory
// for this run only (the key source reads "memory").
std::expected<void, std::string> save_custom_llm_endpoint(std::optional<CustomLlmEndpoint> endpoint,
                                                          std::optional<std::string_view> api_key);

// LLM_API_KEY from the environment: the own endpoint's key when none is saved,
// so a machine without a keyring can still use its endpoint.
std::optional<std::string> environment_llm_api_key();

// IPC command bodies.
std::expected<infra::OrderedJson, std::string> get_user_preferences_impl();
std::expected<void, std::string> set_user_name_impl(std::string_view name);
std::expected<void, std::string> set_ui_language_impl(std::string_view language);
std::expected<void, std::string> save_global_shortcut_impl(std::optional<std::string_view> shortcut);
// Where the own endpoint's key comes from: "keyring" (saved), "memory" (typed
// without a keyring, for this run only), "environment" (LLM_API_KEY, none
// saved) or none. Never the key itself.
std::expected<std::optional<std::string>, std::string> get_custom_llm_key_source_impl();

}  // namespace ostrel::runtime
