#pragma once
// The system's credential store: secrets kept outside every file we write.
// Production uses the Secret Service (libsecret); tests select an in-memory
// store with the setting OSTREL_CREDENTIAL_STORE=memory. Secrets never appear
// in an error text or a log line.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::runtime {

struct CredentialError {
  enum class Kind {
    unavailable,  // no Secret Service answered (not running, no session bus, time-out)
    failed,       // the service answered with an error
  };
  Kind kind = Kind::failed;
  std::string message;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret stored under `account`; none when there is no entry.
  virtual std::expected<std::optional<std::string>, CredentialError> lookup(std::string_view account) = 0;
  virtual std::expected<void, CredentialError> store(std::string_view account, std::string_view label,
                                                     std::string_view secret) = 0;
  // Removing an entry that does not exist is success.
  virtual std::expected<void, CredentialError> remove(std::string_view account) = 0;
};

// The process's store, chosen by OSTREL_CREDENTIAL_STORE ("memory" for tests).
CredentialStore& credential_store();

// The in-memory store (test double). `set_unavailable` makes every call fail
// as if no Secret Service were running.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> lookup(std::string_view account) override;
  std::expected<void, CredentialError> store(std::string_view account, std::string_view label,
                                             std::string_view secret) override;
  std::expected<void, CredentialError> remove(std::string_view account) override;

  void set_unavailable(bool unavailable);
  void clear();
};

MemoryCredentialStore& memory_credential_store();

// The Secret Service store; every call gives up after `slow_constant(timeout)`.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> lookup(std::string_view account) override;
  std::expected<void, CredentialError> store(std::string_view account, std::string_view label,
                                             std::string_view secret) override;
  std::expected<void, CredentialError> remove(std::string_view account) override;
};

}  // namespace ostrel::runtime
