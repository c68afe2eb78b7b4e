/*
 * Keeps the interface's sign-in credentials in the system keyring, one entry for each key of a
 * fixed list. Loading and clearing walk that list, while storing accepts a single key from it and
 * removes the entry when no value is given. The three commands answer one named window and refuse
 * others before the store is used. Store failures become messages that name the action and the
 * key.
 */
#include "main/commands/interface_credentials.hpp"

#include <array>

#include <fmt/format.h>

#include "main/commands/command_support.hpp"
#include "main/commands/command_table.hpp"

namespace ostrel::main {

namespace {

using runtime::CredentialError;

// The accepted keys, and also the order in which loading and clearing visit them. A key added here
// needs its own branch in field_of.
constexpr std::array<std::string_view, 5> kKeys{"auth_access_token", "auth_access_key", "auth_refresh_token",
                                                "auth_quillop_api_key", "auth_token"};

bool known_key(std::string_view key) {
  for (auto known : kKeys)
    if (known == key) return true;
  return false;
}

// Apart from the custom endpoint's account, so that clearing these never touches that key.
std::string account_of(std::string_view key) { return fmt::format("interface_{}", key); }

// The store's error with what the user can do; the message never holds a value.
std::string store_error_text(std::string_view action, std::string_view key, const CredentialError& error) {
  // An unavailable keyring is something the user can fix, so it gets advice; other kinds show the
  // store's message alone.
  if (error.kind == CredentialError::Kind::unavailable) {
    return fmt::format(
        "Could not {} the credential {}: no system keyring (Secret Service) is available ({}). Start a keyring "
        "such as gnome-keyring and try again.",
        action, key, error.message);
  }
  return fmt::format("Could not {} the credential {} in the system keyring: {}", action, key, error.message);
}

// Maps a key to its member; the pointer is valid as long as the credentials object passed in. The
// last return takes whatever did not match, so a listed key without a branch would overwrite
// auth_token.
std::optional<std::string>* field_of(InterfaceCredentials& credentials, std::string_view key) {
  if (key == "auth_access_token") return &credentials.auth_access_token;
  if (key == "auth_access_key") return &credentials.auth_access_key;
  if (key == "auth_refresh_token") return &credentials.auth_refresh_token;
  if (key == "auth_quillop_api_key") return &credentials.auth_quillop_api_key;
  return &credentials.auth_token;
}

// Compares the calling window's name with the permitted one. The result is void, so callers test
// it with an if: OSTREL_TRY needs a value to bind.
std::expected<void, std::string> main_window_only(const CommandArgs& args) {
  if (args.window() != interface_credentials_window) return std::unexpected(std::string(interface_credentials_window_error));
  return {};
}

}  // namespace

std::expected<InterfaceCredentials, std::string> load_interface_credentials(runtime::CredentialStore& store) {
  InterfaceCredentials credentials;
  for (auto key : kKeys) {
    auto found = store.lookup(account_of(key));
    // One failed read drops the values already collected, so the caller gets all the keys' results
    // or an error.
    if (!found) return std::unexpected(store_error_text("read", key, found.error()));
    *field_of(credentials, key) = std::move(*found);
  }
  return credentials;
}

std::expected<void, std::string> store_interface_credential(runtime::CredentialStore& store, std::string_view key,
                                                            const std::optional<std::string>& value) {
  // Checked before an account name is built, so an unlisted key cannot reach the keyring.
  if (!known_key(key)) return std::unexpected(fmt::format("Unknown credential key: {}", key));
  // The limit counts bytes, not characters, and a value of exactly the maximum size is accepted.
  if (value && value->size() > interface_credential_max_bytes) {
    return std::unexpected(fmt::format("The credential {} is larger than {} bytes.", key, interface_credential_max_bytes));
  }
  // No value means remove; an empty string is still a value and goes on to be stored.
  if (!value) {
    auto removed = store.remove(account_of(key));
    if (!removed) return std::unexpected(store_error_text("remove", key, removed.error()));
    return {};
  }
  // For auth_token the account is "interface_auth_token" and the label "Ostrel auth_token".
  auto stored = store.store(account_of(key), fmt::format("Ostrel {}", key), *value);
  if (!stored) return std::unexpected(store_error_text("save", key, stored.error()));
  return {};
}

std::expected<void, std::string> clear_interface_credentials(runtime::CredentialStore& store) {
  for (auto key : kKeys) {
    auto removed = store.remove(account_of(key));
    // Stops at the first failure without restoring anything: if auth_refresh_token fails, the two
    // access entries are already removed and the last two keys are not tried.
    if (!removed) return std::unexpected(store_error_text("remove", key, removed.error()));
  }
  return {};
}

void register_interface_credential_commands(CommandTable& table) {
  // The credential store may wait on the Secret Service: off the main executor.
  table.add("load_interface_credentials", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    if (auto allowed = main_window_only(args); !allowed) return std::unexpected(allowed.error());
    return answer(load_interface_credentials(runtime::credential_store()),
                  [](const InterfaceCredentials& credentials) { return infra::write_json(credentials); });
  });
  table.add("store_interface_credential", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    // The window is checked before the arguments, so another window learns nothing about whether
    // its key was valid.
    if (auto allowed = main_window_only(args); !allowed) return std::unexpected(allowed.error());
    OSTREL_TRY(key, args.required<std::string>("key"));
    OSTREL_TRY(value, args.optional<std::string>("value"));
    return answer(store_interface_credential(runtime::credential_store(), key, value));
  });
  table.add("clear_interface_credentials", CommandMode::asynchronous, [](const CommandArgs& args) -> CommandResult {
    if (auto allowed = main_window_only(args); !allowed) return std::unexpected(allowed.error());
    return answer(clear_interface_credentials(runtime::credential_store()));
  });
}

}  // namespace ostrel::main
