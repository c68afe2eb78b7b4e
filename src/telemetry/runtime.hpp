#pragma once
// The process-wide telemetry runtime: the identity of this installation and of
// this run, the signed-in user's context, the batcher, and the one entry point
// through which every subsystem records a usage event.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"

namespace ostrel::telemetry {

struct UserContext {
  std::optional<std::string> user_id;     // hashed account id
  std::optional<std::string> company_id;  // hashed company id
  std::optional<std::string> user_name;
  std::optional<std::string> email;
  std::optional<std::string> mobile_number;
};

// The signed-in user as the interface describes it: ids in clear, blank
// values counting as absent.
struct UserContextInput {
  std::optional<std::string> account_id;
  std::optional<std::string> company_id;
  std::optional<std::string> user_name;
  std::optional<std::string> email;
  std::optional<std::string> mobile_number;
};

struct UserIds {
  std::optional<std::string> user_id;
  std::optional<std::string> company_id;
};

struct AuthorizedUserProfile {
  std::optional<std::string> user_name;
  std::optional<std::string> email;
  std::optional<std::string> mobile_number;
};

// The telemetry step of start-up: device id, app session id, batcher,
// "app.first_launch" when the device id is new, the crash hook, then
// "app.started". A failure is logged ("resource.init", "telemetry_init_failed")
// and leaves telemetry off for the run.
void start_telemetry(std::chrono::steady_clock::time_point app_started_at);

// start_telemetry on a background thread, so the device id and the queue's
// first writes (each synced to disk) do not hold up the bridge. Events tracked
// before it finishes are not recorded; the exit step waits for it first.
void start_telemetry_in_background(std::chrono::steady_clock::time_point app_started_at);

// Records one event; never fails towards the caller. Does nothing while
// telemetry is not running. `properties` should be a JSON object.
void track_event_inner(std::string_view event_name, std::optional<std::string> session_id,
                       infra::Json properties);

// The current user ids; both absent when telemetry is not running.
UserIds get_user_context();

// Replaces the whole user context (blank values clear their field; the two
// ids are stored hashed), then records "user.authenticated" when `emit`.
void set_telemetry_user_context(const UserContextInput& input, bool emit);

// Clears all five fields when telemetry is running; records nothing.
void clear_user_context();

// Absent when telemetry is not running or no name, email or number is set.
std::optional<AuthorizedUserProfile> get_authorized_user_profile();

// 16 lower-case hexadecimal digits of the SHA-256 of the text.
std::string hash_id(std::string_view text);

// Stops the batcher: cancels it and waits at most 5 seconds for it to drain
// the queue and end. A second call does nothing.
void shutdown_telemetry();

// The exit step: waits (at most 2 seconds) for a start still running in the
// background, records "app.shutdown" with the run's length in seconds, then
// shutdown_telemetry().
void stop_telemetry_on_exit();

// The crash hook records through this: it never waits on a lock its own thread
// holds and waits only briefly for others; the event may then be lost.
void track_crash_event(std::string_view message, std::string_view location);

// Test hook: stops the batcher, waits until its task has ended and forgets
// the runtime, so a test can start telemetry again.
void reset_telemetry_for_tests();

}  // namespace ostrel::telemetry
