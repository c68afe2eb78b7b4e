#pragma once
// The interface's secret credential entries (its sign-in tokens and the
// vendor API key), kept in the system's credential store, one account each.
// Only the main window reads or writes them; no value is logged.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/records/record.hpp"
#include "runtime/credential_store.hpp"

namespace ostrel::main {

// The answer of `load_interface_credentials`: each entry, or null when not stored.
struct InterfaceCredentials {
  std::optional<std::string> auth_access_token;
  std::optional<std::string> auth_access_key;
  std::optional<std::string> auth_refresh_token;
  std::optional<std::string> auth_quillop_api_key;
  std::optional<std::string> auth_token;

  static constexpr infra::RecordForm form{.name = "InterfaceCredentials"};
  static void describe(auto& f, auto& r) {
    f.nullable("auth_access_token", r.auth_access_token);
    f.nullable("auth_access_key", r.auth_access_key);
    f.nullable("auth_refresh_token", r.auth_refresh_token);
    f.nullable("auth_quillop_api_key", r.auth_quillop_api_key);
    f.nullable("auth_token", r.auth_token);
  }
};

inline constexpr std::size_t interface_credential_max_bytes = 16 * 1024;
inline constexpr std::string_view interface_credentials_window = "main";
inline constexpr std::string_view interface_credentials_window_error = "Credentials are only available in the main window.";

std::expected<InterfaceCredentials, std::string> load_interface_credentials(runtime::CredentialStore& store);
// A null value removes the entry.
std::expected<void, std::string> store_interface_credential(runtime::CredentialStore& store, std::string_view key,
                                                            const std::optional<std::string>& value);
std::expected<void, std::string> clear_interface_credentials(runtime::CredentialStore& store);

}  // namespace ostrel::main
