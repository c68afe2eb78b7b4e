/*
 * Keeps secrets by account name, either in a map of this process or in the desktop's Secret
 * Service through libsecret. credential_store() chooses between the two, and both give the same
 * answers: an absent account is an empty lookup and a successful remove, not an error. The map is
 * guarded by one mutex. Each Secret Service call goes through run_bounded, which moves the
 * blocking work to a background thread, so a caller waits a limited time.
 */
#include "runtime/credential_store.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include <fmt/core.h>

#include "infra/concurrency/background_thread.hpp"
#include "infra/config/environment.hpp"
#include "infra/config/slow_constants.hpp"
#include "runtime/secret_library.hpp"

namespace ostrel::runtime {

namespace {

// Stored with each item as its "service" attribute and matched by lookup and remove, so a changed
// value no longer finds items saved before.
constexpr std::string_view kServiceName = "com.ostrel.desktop";
constexpr std::chrono::seconds kSecretServiceTimeout{10};

// ---- in-memory ----

struct MemoryState {
  // Guards both fields below.
  std::mutex mutex;
  // std::less<> lets find() take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> secrets;
  // While set, lookup, store and remove fail, but the secrets stay in the map.
  bool unavailable = false;
};

MemoryState& memory_state() {
  // Threads that still run during exit can therefore go on using the mutex and the map.
  static MemoryState* state = new MemoryState();  // never destroyed
  return *state;
}

CredentialError memory_unavailable() {
  return {CredentialError::Kind::unavailable, "no credential store is available (simulated)"};
}

// ---- Secret Service ----

// Reached only inside run_bounded, which checks that the library loaded.
const SecretLibrary& libsecret() { return *secret_library(); }

// With SECRET_SCHEMA_NONE the schema name is matched too, not just the attributes. The null entry
// ends the attribute list. The value is static because a call that overran its time-out may still
// be using it.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.ostrel.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

// Copies the message, so the caller can free the GError right afterwards. A null error gives the
// fallback text and the kind failed.
CredentialError error_from(GError* error) {
  CredentialError out;
  out.message = error != nullptr && error->message != nullptr ? error->message : "unknown Secret Service error";
  // Nobody answered when the bus could not be reached or its launcher could not
  // be started (no dbus-launch in a window session without a bus, or one that
  // failed); anything else is the service's own answer.
  const SecretLibrary& library = libsecret();
  // For example, a cancelled call reports an error in the G_IO_ERROR domain and becomes
  // unavailable, while one in libsecret's own domain becomes failed.
  bool unreachable = error != nullptr &&
                     (error->domain == library.g_dbus_error_quark() || error->domain == library.g_io_error_quark() ||
                      error->domain == library.g_spawn_error_quark() || error->domain == library.g_spawn_exit_error_quark());
  out.kind = unreachable ? CredentialError::Kind::unavailable : CredentialError::Kind::failed;
  return out;
}

// Runs one blocking libsecret call on a background thread and waits at most the
// time-out; a call that overruns is cancelled and left to finish on its own
// (the exit's shutdown cancels it too).
template <typename T>
std::expected<T, CredentialError> run_bounded(std::function<std::expected<T, CredentialError>(GCancellable*)> call) {
  // Must come first: Shared and the lines after it dereference the library without checking it.
  if (!secret_library()) {
    return std::unexpected(CredentialError{CredentialError::Kind::unavailable, secret_library().error()});
  }
  // Owned by both the waiter and the thread. After a time-out the waiter leaves while the thread
  // still uses the cancellable and writes its result; whichever lets go last releases the
  // cancellable.
  struct Shared {
    std::optional<std::expected<T, CredentialError>> result;  // set before the thread counts as finished
    GCancellable* cancellable = libsecret().g_cancellable_new();
    ~Shared() { libsecret().g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  auto thread = infra::BackgroundThread::start("Secret Service call", [shared, call = std::move(call)](
                                                                          std::stop_token stop) {
    // If the stop was requested before this line, the callback runs at once and the call starts
    // out cancelled.
    std::stop_callback cancel(stop, [&] { libsecret().g_cancellable_cancel(shared->cancellable); });
    shared->result = call(shared->cancellable);
  });
  if (!thread) return std::unexpected(CredentialError{CredentialError::Kind::failed, thread.error()});

  auto timeout = infra::slow_constant(kSecretServiceTimeout);
  if (!thread->wait_finished(infra::deadline_after(timeout))) {
    // The result is not read on this path, since the thread may still be writing it. A store or
    // remove that timed out may nevertheless have taken effect.
    libsecret().g_cancellable_cancel(shared->cancellable);
    return std::unexpected(CredentialError{
        CredentialError::Kind::unavailable,
        fmt::format("the Secret Service did not answer within {} ms", timeout.count())});
  }
  // The thread has finished, so the result is set and nobody else touches it.
  return std::move(*shared->result);
}

}  // namespace

// ---- MemoryCredentialStore ----

std::expected<std::optional<std::string>, CredentialError> MemoryCredentialStore::lookup(std::string_view account) {
  auto& state = memory_state();
  std::lock_guard lock(state.mutex);
  if (state.unavailable) return std::unexpected(memory_unavailable());
  auto it = state.secrets.find(account);
  if (it == state.secrets.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

// The label is ignored here; an existing secret of the account is replaced.
std::expected<void, CredentialError> MemoryCredentialStore::store(std::string_view account, std::string_view,
                                                                  std::string_view secret) {
  auto& state = memory_state();
  std::lock_guard lock(state.mutex);
  if (state.unavailable) return std::unexpected(memory_unavailable());
  state.secrets.insert_or_assign(std::string(account), std::string(secret));
  return {};
}

std::expected<void, CredentialError> MemoryCredentialStore::remove(std::string_view account) {
  auto& state = memory_state();
  std::lock_guard lock(state.mutex);
  if (state.unavailable) return std::unexpected(memory_unavailable());
  if (auto it = state.secrets.find(account); it != state.secrets.end()) state.secrets.erase(it);
  return {};
}

void MemoryCredentialStore::set_unavailable(bool unavailable) {
  auto& state = memory_state();
  std::lock_guard lock(state.mutex);
  state.unavailable = unavailable;
}

// Also lifts a simulated outage, which returns the store to its initial state.
void MemoryCredentialStore::clear() {
  auto& state = memory_state();
  std::lock_guard lock(state.mutex);
  state.secrets.clear();
  state.unavailable = false;
}

// The object holds no secrets itself: its methods work on memory_state(), so other instances would
// see the same data.
MemoryCredentialStore& memory_credential_store() {
  static MemoryCredentialStore* store = new MemoryCredentialStore();
  return *store;
}

// ---- SecretServiceCredentialStore ----

std::expected<std::optional<std::string>, CredentialError> SecretServiceCredentialStore::lookup(
    std::string_view account_view) {
  // The account is copied into the call because the thread can outlive the caller's view.
  return run_bounded<std::optional<std::string>>(
      [account = std::string(account_view)](GCancellable* cancellable)
          -> std::expected<std::optional<std::string>, CredentialError> {
        GError* error = nullptr;
        gchar* secret = libsecret().secret_password_lookup_sync(schema(), cancellable, &error, "service", kServiceName.data(),
                                                    "account", account.c_str(), nullptr);
        // Checked before the secret, because a null secret alone means that nothing is stored for
        // the account.
        if (error != nullptr) {
          auto failure = error_from(error);
          libsecret().g_error_free(error);
          return std::unexpected(failure);
        }
        if (secret == nullptr) return std::optional<std::string>{};
        std::optional<std::string> value{std::string(secret)};
        libsecret().secret_password_free(secret);  // wipes the copy libsecret made
        return value;
      });
}

std::expected<void, CredentialError> SecretServiceCredentialStore::store(std::string_view account_view,
                                                                         std::string_view label_view,
                                                                         std::string_view secret_view) {
  return run_bounded<void>([account = std::string(account_view), label = std::string(label_view),
                            secret = std::string(secret_view)](
                               GCancellable* cancellable) -> std::expected<void, CredentialError> {
    GError* error = nullptr;
    // The attributes are passed as name and value pairs ended by nullptr. An item with the same
    // attributes is replaced. Success is judged by the error alone, not by the returned flag.
    libsecret().secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancellable,
                               &error, "service", kServiceName.data(), "account", account.c_str(), nullptr);
    if (error != nullptr) {
      auto failure = error_from(error);
      libsecret().g_error_free(error);
      return std::unexpected(failure);
    }
    return {};
  });
}

std::expected<void, CredentialError> SecretServiceCredentialStore::remove(std::string_view account_view) {
  return run_bounded<void>(
      [account = std::string(account_view)](GCancellable* cancellable) -> std::expected<void, CredentialError> {
        GError* error = nullptr;
        // When nothing matches, libsecret returns false without setting an error, so removing an
        // absent account succeeds.
        libsecret().secret_password_clear_sync(schema(), cancellable, &error, "service", kServiceName.data(), "account",
                                   account.c_str(), nullptr);
        if (error != nullptr) {
          auto failure = error_from(error);
          libsecret().g_error_free(error);
          return std::unexpected(failure);
        }
        return {};
      });
}

// The variable is asked for on each call, and only the exact value "memory" selects the map.
// Neither store is ever destroyed, so the returned reference stays valid until the process ends.
CredentialStore& credential_store() {
  if (infra::environment_value("OSTREL_CREDENTIAL_STORE") == "memory") return memory_credential_store();
  static SecretServiceCredentialStore* store = new SecretServiceCredentialStore();
  return *store;
}

}  // namespace ostrel::runtime
