#pragma once
// libsecret (with GLib and GIO beneath it), opened on the first credential
// call rather than at start-up: a headless start that never touches a stored
// credential does not load it at all.
#include <libsecret/secret.h>

#include <expected>
#include <string>

namespace ostrel::runtime {

#define OSTREL_SECRET_FUNCTIONS(X)                                                                    \
  X(secret_password_lookup_sync) X(secret_password_store_sync) X(secret_password_clear_sync)         \
  X(secret_password_free) X(g_error_free) X(g_cancellable_new) X(g_cancellable_cancel) X(g_object_unref) \
  X(g_dbus_error_quark) X(g_io_error_quark) X(g_spawn_error_quark) X(g_spawn_exit_error_quark)

// Each member is the function of the same name.
struct SecretLibrary {
#define OSTREL_SECRET_MEMBER(name) decltype(&::name) name = nullptr;
  OSTREL_SECRET_FUNCTIONS(OSTREL_SECRET_MEMBER)
#undef OSTREL_SECRET_MEMBER
};

// Loaded once; later calls answer the same table or the same error.
const std::expected<SecretLibrary, std::string>& secret_library();

}  // namespace ostrel::runtime
