/*
 * Keeps the preferences in two places that a load joins again: config.json holds the fields and
 * the credential store holds the API key, with process memory as a stand-by for a typed key that
 * no keyring took. A load also notes where the key came from, because a later save and the
 * key-source answer depend on it. Changes run through `update_preferences`, which holds one lock
 * while it loads, applies the caller's change, writes the key and then replaces the file. Plain
 * loads do not take that lock; they rely on the file being replaced atomically.
 */
#include "runtime/user_preferences.hpp"

#include <atomic>
#include <ctime>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "infra/clock.hpp"
#include "infra/config/settings.hpp"
#include "infra/log/log.hpp"
#include "infra/net/url.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/path_status.hpp"
#include "runtime/credential_store.hpp"

namespace ostrel::runtime {

namespace fs = std::filesystem;
using infra::OrderedJson;

namespace {

constexpr std::string_view kApiKeyAccount = "custom_llm_apikey";
constexpr std::string_view kApiKeyLabel = "Ostrel custom LLM API key";

// Held over a whole load-change-save cycle; otherwise two setters could load the same file and the
// later save would drop the earlier one's field. It is not recursive, so a change callback must
// not call `update_user_preferences` itself.
std::mutex& preferences_mutex() {
  static std::mutex* mutex = new std::mutex();  // never destroyed
  return *mutex;
}

// Blank text counts as absent: " ja " gives "ja", while "   " gives none.
std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A NUL inside the text is refused because system calls stop at it and would test a different,
// shorter path. A relative path is refused because its meaning depends on the working directory.
// Since loading applies this, a folder that has since been deleted loads as none, and the next
// save drops it from the file.
std::optional<std::string> existing_absolute_folder(const std::optional<std::string>& value) {
  auto trimmed = trimmed_non_empty(value);
  if (!trimmed || trimmed->find('\0') != std::string::npos) return std::nullopt;
  fs::path path(*trimmed);
  if (!path.is_absolute() || !infra::is_existing_dir(path)) return std::nullopt;
  return trimmed;
}

// At most one flag is set. With a key present and both flags false, the key came from the
// credential store.
struct LoadedPreferences {
  UserPreferences prefs;
  bool key_only_in_file = false;  // an older file still carries the key
  bool key_for_this_run = false;  // the key is the one held in memory
};

// A typed key that no keyring could take: held by this process only and never
// written anywhere, so the endpoint works until the program ends.
struct KeyForThisRun {
  // Separate from the preferences mutex because plain loads read the key without that one. An
  // update takes this lock while holding the other, so never take them in the reverse order.
  std::mutex mutex;
  std::optional<std::string> key;
};

KeyForThisRun& key_for_this_run() {
  static KeyForThisRun* held = new KeyForThisRun();  // never destroyed
  return *held;
}

std::optional<std::string> held_key() {
  KeyForThisRun& held = key_for_this_run();
  std::lock_guard lock(held.mutex);
  return held.key;
}

void hold_key(std::optional<std::string> key) {
  KeyForThisRun& held = key_for_this_run();
  std::lock_guard lock(held.mutex);
  held.key = std::move(key);
}

// Each load of an existing file that parses asks the credential store, so a broken keyring would
// otherwise fill the log. The atomic exchange lets a single caller through even when several
// threads fail together.
void warn_credential_lookup_once(const CredentialError& error) {
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) {
    infra::log_args("WARN", "[config] Could not read the custom LLM API key from the credential store: {}",
                    error.message);
  }
}

std::expected<fs::path, std::string> config_file_path() {
  auto dir = get_config_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / kConfigFileName;
}

// The key is looked for in the credential store, then in memory, then in the file, and the first
// one found wins.
std::expected<LoadedPreferences, std::string> load_preferences_with_source() {
  auto path = config_file_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // Returns before any key lookup, so these defaults carry no key even when the keyring holds one.
  if (auto status = fs::status(*path, ec); ec || !fs::exists(status)) return LoadedPreferences{};
  auto text = infra::read_own_record_to_string(*path);
  if (!text) return std::unexpected(text.error());
  auto stored = infra::read_json_text<UserPreferences>(*text);
  if (!stored) return std::unexpected(fmt::format("Failed to parse config: {}", stored.error()));

  LoadedPreferences loaded;
  UserPreferences& prefs = loaded.prefs;
  prefs = std::move(*stored);
  prefs.ui_language = normalize_ui_language_pref(prefs.ui_language);
  // The file's key is taken out of the record first, so that it can only come back as the last
  // choice below.
  auto file_key = trimmed_non_empty(prefs.custom_llm_apikey);
  prefs.custom_llm_apikey.reset();
  prefs.last_chat_attachment_dir = existing_absolute_folder(prefs.last_chat_attachment_dir);

  // Two layers: the outer one is a failed lookup, the inner one a store without this key. Neither
  // fails the load, which goes on to the other sources.
  auto stored_key = credential_store().lookup(kApiKeyAccount);
  if (!stored_key) warn_credential_lookup_once(stored_key.error());
  if (stored_key && *stored_key) prefs.custom_llm_apikey = trimmed_non_empty(**stored_key);
  if (!prefs.custom_llm_apikey) {
    prefs.custom_llm_apikey = held_key();
    loaded.key_for_this_run = prefs.custom_llm_apikey.has_value();
  }
  // The flag makes the next update move this key into the credential store, whatever field that
  // update is about, since the save then writes the file without it.
  if (!prefs.custom_llm_apikey && file_key) {
    prefs.custom_llm_apikey = std::move(file_key);
    loaded.key_only_in_file = true;
  }
  return loaded;
}

// How a save treats the key: `skip` leaves the store alone, `apply` fails the save when the store
// refuses the key, and `apply_or_hold` falls back to memory when no keyring is available.
enum class KeyWrite { skip, apply, apply_or_hold };

// A missing or empty key means removal. Errors returned here stop `save_preferences` before it
// writes the file.
std::expected<void, std::string> store_api_key(const std::optional<std::string>& key, KeyWrite key_write) {
  CredentialStore& store = credential_store();
  if (key && !key->empty()) {
    auto stored = store.store(kApiKeyAccount, kApiKeyLabel, *key);
    if (stored) {
      // A key held from an earlier attempt is now outdated; left in place, it would come back into
      // use if the stored one were later gone.
      hold_key(std::nullopt);
      return {};
    }
    // Only a missing keyring leads to holding the key. Any other store failure is reported, even
    // for a typed key.
    if (stored.error().kind == CredentialError::Kind::unavailable && key_write == KeyWrite::apply_or_hold) {
      // The key the user just typed still serves this run; the next start asks again.
      hold_key(*key);
      infra::log_args("WARN", "[config] No system keyring; the custom LLM API key is held for this run only: {}",
                      stored.error().message);
      return {};
    }
    // Reached with `apply`, for instance when an older file's key is being moved. Reporting
    // success here would let the file be rewritten without its key, and the key would be lost.
    if (stored.error().kind == CredentialError::Kind::unavailable) {
      const std::string_view remedy =
          environment_llm_api_key()
              ? "Leave the key empty to use LLM_API_KEY from the environment, or start a keyring such as "
                "gnome-keyring."
              : "Start a keyring such as gnome-keyring, or set LLM_API_KEY in the environment, restart Ostrel "
                "and save the endpoint without a key.";
      return std::unexpected(fmt::format(
          "Could not save the custom LLM API key: no system keyring (Secret Service) is available ({}). {}",
          stored.error().message, remedy));
    }
    return std::unexpected(
        fmt::format("Could not save the custom LLM API key in the system keyring: {}", stored.error().message));
  }
  // Done ahead of the removal, so the key in memory is gone whichever way the removal ends.
  hold_key(std::nullopt);
  auto removed = store.remove(kApiKeyAccount);
  if (removed) return {};
  if (removed.error().kind == CredentialError::Kind::unavailable) {
    // Nothing can be stored where no keyring runs; clearing must still work there.
    infra::log_args("WARN", "[config] Credential store unavailable; no stored API key removed: {}",
                    removed.error().message);
    return {};
  }
  return std::unexpected(
      fmt::format("Could not remove the custom LLM API key from the system keyring: {}", removed.error().message));
}

// The key goes first: if storing it fails, the file stays as it was, including a key that an older
// file still carries.
std::expected<void, std::string> save_preferences(const UserPreferences& prefs, KeyWrite key_write) {
  auto path = config_file_path();
  if (!path) return std::unexpected(path.error());
  if (key_write != KeyWrite::skip) {
    if (auto stored = store_api_key(prefs.custom_llm_apikey, key_write); !stored) return stored;
  }
  return infra::write_file_atomic(*path, infra::json_dump(user_preferences_to_json(prefs, false), 2),
                                 infra::kPrivateFileMode);
}

// Local time plus milliseconds padded to three digits, so 7 becomes "007" and names made within
// one second still sort by time. The date part takes 15 characters, well within the buffer.
std::string set_aside_timestamp() {
  auto now = infra::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[32];
  std::size_t length = std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
  auto millis = infra::unix_millis(now) % 1000;
  return fmt::format("{}-{:03}", std::string_view(buffer, length), millis);
}

// Moves an unreadable config.json out of the way so the save that follows
// does not destroy what the user may still want to recover.
std::expected<void, std::string> set_aside_unreadable_config() {
  auto path = config_file_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // Looks at the entry itself without following a link, as the rename below also moves the link
  // and not its target. No entry means there is nothing to keep.
  if (!fs::exists(fs::symlink_status(*path, ec))) return {};
  // Staying in the same folder keeps the rename within one file system.
  fs::path aside = path->parent_path() / fmt::format("{}.corrupt-{}", kConfigFileName, set_aside_timestamp());
  fs::rename(*path, aside, ec);
  if (ec) return std::unexpected(fmt::format("Failed to set aside unreadable config {}: {}", path->string(), ec.message()));
  infra::log_args("WARN", "[config] Set aside unreadable preferences file as {}", aside.filename().string());
  return {};
}

// `typed_key`: the change carries a key the user typed, which is held for this
// run when no keyring can take it.
std::expected<void, std::string> update_preferences(const UserPreferencesChange& change, bool typed_key) {
  std::lock_guard lock(preferences_mutex());
  auto loaded = load_preferences_with_source();
  // A failed load turns into defaults, so every field the change does not set starts afresh. The
  // defaults hold no key, so a change to another field leaves the stored key alone.
  bool unreadable = !loaded;
  LoadedPreferences current = unreadable ? LoadedPreferences{} : std::move(*loaded);
  UserPreferences prefs = current.prefs;
  if (auto changed = change(prefs); !changed) return changed;
  bool key_changed = prefs.custom_llm_apikey != current.prefs.custom_llm_apikey;
  // A typed key is written even when it equals the loaded one, which gives a key held in memory
  // another try at the keyring. Changing only the user name while the key sits in the keyring
  // gives `skip`.
  KeyWrite key_write = typed_key                                      ? KeyWrite::apply_or_hold
                       : key_changed || current.key_only_in_file ? KeyWrite::apply
                                                                  : KeyWrite::skip;
  // Comes after the change was accepted, so a refusal leaves the file in place, and before the
  // save, which would replace it.
  if (unreadable) {
    if (auto aside = set_aside_unreadable_config(); !aside) return aside;
  }
  return save_preferences(prefs, key_write);
}

}  // namespace

std::expected<fs::path, std::string> get_config_dir() {
  auto home = infra::home_dir();
  if (!home) return std::unexpected(home.error());
  return infra::ensure_private_dir(*home / ".ostrel");
}

// Without a known home the text comes back as it stands. Another user's form such as "~other/x" is
// not expanded.
fs::path expand_tilde_path(std::string_view text) {
  auto home = infra::home_dir();
  if (!home) return fs::path(std::string(text));
  if (text == "~") return *home;
  if (text.starts_with("~/") || text.starts_with("~\\")) return *home / std::string(text.substr(2));
  return fs::path(std::string(text));
}

fs::path fallback_user_data_root() {
  auto home = infra::home_dir();
  return (home ? *home : fs::path("/")) / "Documents" / "Ostrel";
}

// Only the bare codes match: " JA " gives "ja", but "en-US" gives none.
std::optional<std::string> normalize_ui_language_pref(std::optional<std::string_view> language) {
  if (!language) return std::nullopt;
  std::string value = infra::ascii_lowercase(infra::trim_whitespace(*language));
  if (value == "zh" || value == "en" || value == "ja") return value;
  return std::nullopt;
}

OrderedJson user_preferences_to_json(const UserPreferences& prefs, bool include_api_key) {
  OrderedJson out = infra::write_json(prefs);
  if (!include_api_key) out.erase("custom_llm_apikey");
  return out;
}

std::expected<UserPreferences, std::string> load_user_preferences() {
  auto loaded = load_preferences_with_source();
  if (!loaded) return std::unexpected(loaded.error());
  return std::move(loaded->prefs);
}

// A key altered by such a change is not counted as typed, so without a keyring the update fails
// and the key is not held in memory.
std::expected<void, std::string> update_user_preferences(const UserPreferencesChange& change) {
  return update_preferences(change, false);
}

std::expected<OrderedJson, std::string> get_user_preferences_impl() {
  auto prefs = load_user_preferences();
  if (!prefs) return std::unexpected(prefs.error());
  return user_preferences_to_json(*prefs, true);
}

std::expected<void, std::string> set_user_name_impl(std::string_view name) {
  auto saved = update_user_preferences([&](UserPreferences& prefs) -> std::expected<void, std::string> {
    prefs.user_name = std::string(name);
    return {};
  });
  if (saved) infra::log_args("INFO", "[config] User name saved");
  return saved;
}

// Refuses an unsupported language before anything is loaded, whereas the same value found in the
// file simply loads as none.
std::expected<void, std::string> set_ui_language_impl(std::string_view language) {
  auto normalized = normalize_ui_language_pref(language);
  if (!normalized) return std::unexpected(std::string("Unsupported ui language"));
  auto saved = update_user_preferences([&](UserPreferences& prefs) -> std::expected<void, std::string> {
    prefs.ui_language = normalized;
    return {};
  });
  if (saved) infra::log_args("INFO", "[config] UI language saved: {}", *normalized);
  return saved;
}

std::expected<void, std::string> check_custom_llm_base_url(std::string_view base_url) {
  const std::string_view text = infra::trim_whitespace(base_url);
  const auto parts = infra::parse_url(text);
  // The parser would read "http:///v1" as the host "v1"; the address must follow the slashes.
  const std::size_t slashes = text.find("://");
  if (parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty() &&
      slashes != std::string_view::npos && !text.substr(slashes + 3).starts_with('/'))
    return {};
  return std::unexpected(std::string(
      "The base URL must start with http:// or https:// and the server's address, for example "
      "http://127.0.0.1:8000/v1"));
}

std::expected<void, std::string> save_custom_llm_endpoint(std::optional<CustomLlmEndpoint> endpoint,
                                                          std::optional<std::string_view> api_key) {
  if (endpoint) {
    if (auto checked = check_custom_llm_base_url(endpoint->base_url); !checked) return checked;
  }
  std::optional<std::string> new_key;
  if (api_key) {
    std::string_view trimmed = infra::trim_whitespace(*api_key);
    if (!trimmed.empty()) new_key = std::string(trimmed);
  }
  // Without a key of its own the endpoint uses LLM_API_KEY, when the environment has one.
  if (endpoint && !new_key && !environment_llm_api_key())
    return std::unexpected(std::string("Custom LLM API key is required"));
  auto saved = update_preferences(
      [&](UserPreferences& prefs) -> std::expected<void, std::string> {
        // An endpoint saved without a key also removes the stored one, so LLM_API_KEY takes over.
        // Without an endpoint the key is dropped even if the caller passed one.
        prefs.custom_llm_apikey = endpoint ? new_key : std::nullopt;
        prefs.custom_llm_endpoint = std::move(endpoint);
        return {};
      },
      true);
  if (saved) infra::log_args("INFO", "[config] Custom LLM endpoint saved");
  return saved;
}

std::optional<std::string> environment_llm_api_key() { return infra::non_empty_env_var("LLM_API_KEY"); }

std::expected<std::optional<std::string>, std::string> get_custom_llm_key_source_impl() {
  auto loaded = load_preferences_with_source();
  if (!loaded) return std::unexpected(loaded.error());
  // Must be asked first: a key held in memory also fills `custom_llm_apikey` and would otherwise
  // be reported as "keyring".
  if (loaded->key_for_this_run) return std::string("memory");
  if (loaded->prefs.custom_llm_apikey) return std::string("keyring");
  if (environment_llm_api_key()) return std::string("environment");
  return std::nullopt;
}

// The text is stored unchecked, and none clears the saved shortcut.
std::expected<void, std::string> save_global_shortcut_impl(std::optional<std::string_view> shortcut) {
  auto saved = update_user_preferences([&](UserPreferences& prefs) -> std::expected<void, std::string> {
    prefs.global_shortcut = shortcut ? std::optional<std::string>(std::string(*shortcut)) : std::nullopt;
    return {};
  });
  if (saved) infra::log_args("INFO", "[config] Global shortcut saved");
  return saved;
}

}  // namespace ostrel::runtime
