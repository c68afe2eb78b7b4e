#pragma once
// The browser sign-in attempt: at most one at a time, served by a listener on
// 127.0.0.1:28653 that redirects the browser to the region's authorize
// endpoint (with a PKCE challenge), catches the callback, exchanges the code
// (with the verifier) and reports the outcome as the "oauth-loopback://result"
// event. Only loopback peers are answered; the listener lives 300 s at most.
// The listener stores no key: the interface syncs the token it receives.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/oauth_loopback/oauth_token_request.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view oauth_result_event = "oauth-loopback://result";
inline constexpr std::uint64_t oauth_attempt_lifetime_ms = 300000;

struct OAuthLoopbackStartResponse {
  std::string start_url;
  std::string redirect_uri;
  std::uint64_t expires_at_ms = 0;

  infra::OrderedJson to_json() const;
  bool operator==(const OAuthLoopbackStartResponse&) const = default;
};

// Tagged by `status`: "succeeded" (with `token`), "failed" (with `error`),
// "cancelled", or "expired" (with `error`).
struct OAuthLoopbackResultEvent {
  std::string status;
  std::optional<OAuthTokenResponse> token;
  std::optional<std::string> error;

  // Trimmed; blank gives "Authorization failed. Please try again."; else its first 240 characters.
  static OAuthLoopbackResultEvent failed(std::string_view error);
  static OAuthLoopbackResultEvent cancelled() { return {.status = "cancelled"}; }
  static OAuthLoopbackResultEvent expired() {
    return {.status = "expired", .error = "Authorization timed out. Please try again."};
  }
  infra::OrderedJson to_json() const;
};

// Sends one event to the interface; a failure to deliver is ignored.
using OAuthEventSink = std::function<void(const infra::OrderedJson& payload)>;

struct OAuthListenerTask;  // the running listener of one attempt

struct ActiveOAuthLoopbackLogin {
  std::string session_id;
  std::string start_url;
  std::string redirect_uri;
  std::uint64_t expires_at_ms = 0;
  std::shared_ptr<OAuthListenerTask> listener;
};

class OAuthLoopbackState {
 public:
  void set_active(ActiveOAuthLoopbackLogin login);
  std::optional<ActiveOAuthLoopbackLogin> take_active();
  // Removes the active attempt only when it is still `session_id`'s.
  void clear_if_session(std::string_view session_id);
  // The live attempt's answer while `now_ms` is before its expiry.
  std::optional<OAuthLoopbackStartResponse> active_response_if_valid(std::uint64_t now_ms);

  // Held by a start or a cancellation for its whole run.
  std::mutex operation_lock;

 private:
  std::mutex attempt_mutex_;
  std::optional<ActiveOAuthLoopbackLogin> active_;
};

// Reuses a live attempt unchanged; else stops an expired one silently, binds
// the port ("Unable to start local OAuth callback on http://127.0.0.1:28653:
// {error}"), and starts a new listener. `ui_language` picks the pages' language.
std::expected<OAuthLoopbackStartResponse, std::string> start_oauth_loopback_login_impl(
    const std::shared_ptr<OAuthLoopbackState>& state, const OAuthEventSink& emit,
    const std::optional<std::string>& ui_language);
// Stops the live attempt ("cancelled" emitted); nothing without one.
std::expected<void, std::string> cancel_oauth_loopback_login_impl(OAuthLoopbackState& state, const OAuthEventSink& emit);
// Cancels the attempt, emits "cancelled" when `emit` is set, and waits at most
// 3 s for its listener: "Timed out waiting for local OAuth listener to stop".
std::expected<void, std::string> stop_active_listener(const ActiveOAuthLoopbackLogin& login, const OAuthEventSink* emit);

// A random UUID v4 as 32 lower-case hexadecimal digits.
std::string compact_uuid();

}  // namespace ostrel::runtime
