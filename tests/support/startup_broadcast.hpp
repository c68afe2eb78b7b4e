#pragma once
// The start-up's first "control-plane-updated" arrives whenever the deferred
// start-up task ends, maybe before a test's client connected. Tests that
// count broadcasts wait for that task's end first (its log line needs a
// profile that writes INFO text: start the app with `startup_log_env()`),
// then drop what the start-up sent.
#include <chrono>
#include <map>
#include <string>

#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"

namespace ostrel::test {

// OSTREL_LOG_PROFILE=support (its log is support.log), so the deferred task's end is written.
std::map<std::string, std::string> startup_log_env();

// The application's log as written under either profile.
std::string startup_log_text(const HeadlessApp& app);

// Waits (up to a minute) for the deferred start-up task's end in app.log,
// then makes one call, so that every frame sent before it has arrived, and
// drops the start-up's "control-plane-updated" events. Answers how many were
// dropped; false in `finished` when the task's end was never written.
struct StartupSettled {
  bool finished = false;
  int broadcasts_dropped = 0;
};
StartupSettled settle_startup_broadcast(const HeadlessApp& app, BridgeClient& client);

}  // namespace ostrel::test
