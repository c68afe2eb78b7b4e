/*
 * Starts telemetry once per process, turns calls from the rest of the program into stored events,
 * and stops the sending side at exit. start_telemetry fills a TelemetryRuntime, spawns its batcher
 * and publishes the whole through g_runtime; until then the recording and context functions do
 * nothing or return empty values. An event is built from the runtime's fixed identity, gets the
 * current user ids under user_context_mutex, is written to the queue, and only then is
 * flush_signal notified. Exit waits for a background start, records a last event and then shuts
 * the batcher down.
 */
#include "telemetry/runtime.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include "infra/concurrency/background_thread.hpp"
#include "infra/hashing.hpp"
#include "infra/log/log.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/text/utf8.hpp"
#include "telemetry/batcher.hpp"
#include "telemetry/crash_hook.hpp"
#include "telemetry/device_id.hpp"
#include "telemetry/event.hpp"
#include "telemetry/owned_mutex.hpp"
#include "telemetry/queue.hpp"

namespace ostrel::telemetry {

using infra::Json;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::seconds kFlushInterval{60};
constexpr std::size_t kBatchSize = 50;
// How long the crash hook waits for a lock another thread holds.
constexpr std::chrono::milliseconds kCrashLockWait{200};

// The two ids, started_at and flush_signal are filled before the runtime is published and not
// reassigned afterwards, so they are read without a lock. The user context and the batchers change
// later and have a mutex each.
struct TelemetryRuntime {
  std::string device_id;
  std::string app_session_id;
  std::chrono::steady_clock::time_point started_at;
  std::shared_ptr<FlushSignal> flush_signal;

  // Must support try_lock_for, which the crash path needs and std::mutex does not offer.
  OwnedMutex user_context_mutex;
  UserContext user_context;

  // Guards both batcher slots; at most one is filled, since shutdown moves the batcher from the
  // first to the second.
  std::mutex batcher_mutex;
  std::optional<Batcher> batcher;
  // The batcher after shutdown, kept so a task that outlived the wait can
  // finish on its own.
  std::optional<Batcher> retired_batcher;
};

// Set once at start-up and never cleared in production.
std::atomic<TelemetryRuntime*> g_runtime{nullptr};

// Null until start_telemetry has published. The acquire load pairs with the compare-exchange
// there, so a non-null pointer comes with fully written fields.
TelemetryRuntime* runtime() { return g_runtime.load(std::memory_order_acquire); }

constexpr std::chrono::seconds kBackgroundStartWait{2};

std::mutex g_background_start_mutex;
std::optional<infra::BackgroundThread> g_background_start;

void wait_for_background_start() {
  std::optional<infra::BackgroundThread> start;
  {
    std::lock_guard lock(g_background_start_mutex);
    // The swap empties the slot under the lock, so the wait below runs without it and a second
    // caller finds nothing to wait for.
    start.swap(g_background_start);
  }
  if (start) start->wait_finished(infra::deadline_after(kBackgroundStartWait));
}

// " 42 " gives "42"; a value of blanks only gives absent, the same as no value.
std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto trimmed = infra::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The region name is read anew for each event, while device and session id come from the runtime.
// The user ids are left to the caller, who must hold the context lock to read them.
TelemetryEvent build_event(const TelemetryRuntime& rt, std::string_view event_name,
                           std::optional<std::string> session_id, Json properties) {
  std::string env(infra::auth_env_name(infra::get_current_env()));
  return new_telemetry_event(std::string(event_name), rt.device_id, rt.app_session_id,
                             trimmed_or_absent(session_id), std::move(env), std::move(properties));
}

void log_init_failure(std::string_view error) {
  infra::log_event("WARN", "resource.init",
                   Json{{"status", "telemetry_init_failed"},
                        {"service", "telemetry"},
                        {"error_code", infra::truncate_value(error, 120)}});
}

}  // namespace

std::string hash_id(std::string_view text) { return infra::hash_identifier(text); }

void start_telemetry(std::chrono::steady_clock::time_point app_started_at) {
  auto device = get_or_create_device_id();
  if (!device) {
    log_init_failure(device.error());
    return;
  }
  if (runtime()) {
    // Checked before the batcher starts: a second batcher would send events twice.
    log_init_failure("Telemetry already initialized");
    return;
  }
  auto rt = std::make_unique<TelemetryRuntime>();
  rt->device_id = device->id;
  rt->app_session_id = infra::uuid_v4();
  rt->flush_signal = std::make_shared<FlushSignal>();
  auto sink = AnalyticsSink::http();
  // Without a service address start-up goes on with the empty sink, so the batcher still runs and
  // empties the queue.
  auto shared_sink = std::make_shared<const AnalyticsSink>(sink ? std::move(*sink) : AnalyticsSink::none());
  auto batcher = Batcher::spawn(shared_sink, kFlushInterval, kBatchSize, rt->flush_signal);
  if (!batcher) {
    log_init_failure(batcher.error());
    return;
  }
  rt->batcher.emplace(std::move(*batcher));
  rt->started_at = std::chrono::steady_clock::now();

  TelemetryRuntime* expected = nullptr;
  if (!g_runtime.compare_exchange_strong(expected, rt.get(), std::memory_order_acq_rel)) {
    // Another start won the race: never two batchers.
    Batcher::shutdown(*rt->batcher);
    log_init_failure("Telemetry already initialized");
    return;
  }
  // From here g_runtime owns the object; other threads may hold the raw pointer, so only the test
  // reset deletes it.
  rt.release();

  // Events can be tracked only after the publication above, because track_event_inner returns
  // early while runtime() is null.
  if (device->created) track_event_inner("app.first_launch", std::nullopt, Json::object());
  install_panic_hook();
  // Counted from the caller's time point, so work done before this function, such as starting the
  // background thread, is included.
  auto startup = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       app_started_at);
  track_event_inner("app.started", std::nullopt, Json{{"startup_dur_ms", startup.count()}});
}

void start_telemetry_in_background(std::chrono::steady_clock::time_point app_started_at) {
  // The time point is captured by value because the thread can outlive this call. The stop token
  // is ignored: a start that has begun runs to its end.
  auto started = infra::BackgroundThread::start(
      "telemetry start", [app_started_at](std::stop_token) { start_telemetry(app_started_at); });
  if (!started) {
    log_init_failure(started.error());
    return;
  }
  std::lock_guard lock(g_background_start_mutex);
  g_background_start = std::move(*started);
}

void track_event_inner(std::string_view event_name, std::optional<std::string> session_id, Json properties) {
  auto* rt = runtime();
  if (!rt) return;
  auto event = build_event(*rt, event_name, std::move(session_id), std::move(properties));
  {
    // Both ids are copied under one lock, so they belong to the same user; the lock is released
    // before the queue's disk write.
    std::lock_guard lock(rt->user_context_mutex);
    event.user_id = rt->user_context.user_id;
    event.company_id = rt->user_context.company_id;
  }
  if (auto stored = enqueue(event); !stored) {
    infra::log_event("WARN", "telemetry.enqueue_failed", Json{{"status", "failed"}, {"error_code", stored.error()}});
    return;
  }
  // Notified only after the row is stored, so a batcher that wakes up can find it.
  rt->flush_signal->notify();
}

void track_crash_event(std::string_view message, std::string_view location) {
  auto* rt = runtime();
  if (!rt) return;
  auto event = build_event(*rt, "app.crash", std::nullopt,
                           Json{{"panic_info", std::string(infra::utf8_prefix(message, 500))},
                                {"location", std::string(location)}});
  {
    std::unique_lock lock(rt->user_context_mutex, std::defer_lock);
    // If the lock is not free within 200 ms the event goes on without these ids. The queue lock
    // below has its own 200 ms, so the two waits add up to about 400 ms at worst.
    if (lock.try_lock_for(kCrashLockWait)) {
      event.user_id = rt->user_context.user_id;
      event.company_id = rt->user_context.company_id;
    }
  }
  // No log line and no wake-up: both take locks this thread may hold. The
  // stored event is sent at the next start.
  (void)enqueue_without_blocking(event, kCrashLockWait);
}

UserIds get_user_context() {
  auto* rt = runtime();
  if (!rt) return {};
  std::lock_guard lock(rt->user_context_mutex);
  return UserIds{rt->user_context.user_id, rt->user_context.company_id};
}

void set_telemetry_user_context(const UserContextInput& input, bool emit) {
  if (auto* rt = runtime()) {
    // Built and hashed before the lock is taken, then moved in whole, so readers see either the
    // old user or the new one and never a mix.
    UserContext context;
    if (auto id = trimmed_or_absent(input.account_id)) context.user_id = hash_id(*id);
    if (auto id = trimmed_or_absent(input.company_id)) context.company_id = hash_id(*id);
    context.user_name = trimmed_or_absent(input.user_name);
    context.email = trimmed_or_absent(input.email);
    context.mobile_number = trimmed_or_absent(input.mobile_number);
    std::lock_guard lock(rt->user_context_mutex);
    rt->user_context = std::move(context);
  }
  // Runs after the block above has released user_context_mutex, which track_event_inner takes
  // itself.
  if (emit) track_event_inner("user.authenticated", std::nullopt, Json::object());
}

void clear_user_context() {
  auto* rt = runtime();
  if (!rt) return;
  std::lock_guard lock(rt->user_context_mutex);
  rt->user_context = UserContext{};
}

std::optional<AuthorizedUserProfile> get_authorized_user_profile() {
  auto* rt = runtime();
  if (!rt) return std::nullopt;
  std::lock_guard lock(rt->user_context_mutex);
  const auto& context = rt->user_context;
  // The ids alone do not make a profile; with only an email set, the result has that email and two
  // absent fields.
  if (!context.user_name && !context.email && !context.mobile_number) return std::nullopt;
  return AuthorizedUserProfile{context.user_name, context.email, context.mobile_number};
}

void shutdown_telemetry() {
  auto* rt = runtime();
  if (!rt) return;
  // Held through the shutdown, so a second caller waits for the first and then finds the slot
  // empty.
  std::lock_guard lock(rt->batcher_mutex);
  if (!rt->batcher) return;
  rt->retired_batcher = std::move(rt->batcher);
  // A moved-from optional still counts as filled; without this reset a second call would shut down
  // a moved-from batcher.
  rt->batcher.reset();
  Batcher::shutdown(*rt->retired_batcher);
}

void stop_telemetry_on_exit() {
  wait_for_background_start();
  std::int64_t session_secs = 0;
  if (auto* rt = runtime()) {
    // The cast drops fractions: a run of 59.9 seconds is recorded as 59.
    session_secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                    rt->started_at)
                       .count();
  }
  // Must come before the shutdown, so that the batcher's final drain can still pick this event up.
  track_event_inner("app.shutdown", std::nullopt, Json{{"session_dur_secs", session_secs}});
  shutdown_telemetry();
}

void reset_telemetry_for_tests() {
  wait_for_background_start();
  // Taking the pointer out first makes later calls see telemetry as off before the batcher is
  // stopped.
  auto* rt = g_runtime.exchange(nullptr);
  if (!rt) return;
  {
    std::lock_guard lock(rt->batcher_mutex);
    // A test may or may not have called shutdown_telemetry, so the batcher can be in either slot.
    // The enclosing block ends before the delete because the mutex is part of the deleted object.
    for (auto* batcher : {&rt->batcher, &rt->retired_batcher}) {
      if (!*batcher) continue;
      // However long the last sends take: no task of this test may touch the
      // next test's queue.
      Batcher::shutdown(**batcher);
      (*batcher)->wait_finished(std::chrono::minutes(10));
    }
  }
  delete rt;
}

}  // namespace ostrel::telemetry
