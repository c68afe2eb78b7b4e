/*
 * Counts requests per local day and per local hour and compares the counts with a configuration
 * that a push can replace. Configuration and counters sit in two separate stores, each with its
 * own mutex and each filled on first use. check_rate_limit copies the configuration, then decides
 * and counts under the counter lock, and hands a numbered snapshot to be saved after unlocking. No
 * timer resets the counters: a count is valid only while its stored day or hour key matches the
 * current one.
 */
#include "infra/config/rate_limit.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <mutex>

#include "infra/clock.hpp"
#include "infra/log/log.hpp"
#include "infra/config/remote_config.hpp"
#include "infra/config/request_profile.hpp"
#include "infra/config/request_usage.hpp"

namespace ostrel::infra {
namespace {

struct ConfigStore {
  std::mutex mutex;
  std::optional<RateLimitConfig> value;
};

struct StateStore {
  std::mutex mutex;
  std::optional<UsageState> value;
};

// Allocated once and never destroyed, so threads still running at process exit can use the store.
ConfigStore& config_store() {
  static auto* store = new ConfigStore;
  return *store;
}

StateStore& state_store() {
  static auto* store = new StateStore;
  return *store;
}

RateLimitConfig config_from_push(const std::optional<Json>& rate_limit) {
  return rate_limit ? normalize_rate_limit_config(*rate_limit) : RateLimitConfig{};
}

// Call with store.mutex held, and use the returned reference only while it is held. A push that
// arrives first fills the value, and the profile is then not consulted.
RateLimitConfig& seeded_config(ConfigStore& store) {
  if (!store.value) store.value = config_from_push(initial_profile().rate_limit);
  return *store.value;
}

UsageState& seeded_state(StateStore& store) {
  if (!store.value) store.value = load_usage_state();
  return *store.value;
}

// The local wall-clock time of an instant, with the part of the second that
// the broken-down time leaves out.
struct LocalMoment {
  std::tm local{};
  std::chrono::nanoseconds subsecond{0};
};

LocalMoment local_moment(SystemTime instant) {
  // floor rounds towards the past even before the epoch, which keeps subsecond between zero and
  // one second.
  auto whole = std::chrono::floor<std::chrono::seconds>(instant);
  LocalMoment moment;
  moment.subsecond = std::chrono::duration_cast<std::chrono::nanoseconds>(instant - whole);
  std::time_t seconds = static_cast<std::time_t>(whole.time_since_epoch().count());
  localtime_r(&seconds, &moment.local);
  return moment;
}

// Rounds down to whole seconds: at 23:59:30.5 there are 29.5 seconds left and the result is 29.
// Within the last second of the day it is 0.
std::uint64_t seconds_to_next_local_midnight(const LocalMoment& moment) {
  using namespace std::chrono;
  int second = std::min(moment.local.tm_sec, 59);  // a leap second counts as the day's last
  auto of_day = hours(moment.local.tm_hour) + minutes(moment.local.tm_min) + seconds(second) + moment.subsecond;
  auto left = duration_cast<seconds>(hours(24) - of_day);
  return left.count() > 0 ? static_cast<std::uint64_t>(left.count()) : 0;
}

// Leaves the subsecond out, so it rounds up. At 09:15:20 the result is 3600 - 900 - 20 = 2680; at
// minute 59, second 59 it is 1, so it never reaches 0.
std::uint64_t seconds_to_next_local_hour(const LocalMoment& moment) {
  int second = std::min(moment.local.tm_sec, 59);
  return static_cast<std::uint64_t>(3600 - 60 * moment.local.tm_min - second);
}

// A count stored under another key belongs to another window and reads as 0: 5 requests stored
// under "2025-03-14T09" count as none at 10 o'clock. A missing key matches nothing and gives 0
// too.
std::uint32_t count_in_window(const std::optional<std::string>& stored_key, std::uint32_t count,
                              const std::string& current_key) {
  return stored_key == current_key ? count : 0;
}

// Stays at the maximum instead of wrapping to 0, which would open a full window again.
std::uint32_t plus_one(std::uint32_t count) {
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

}  // namespace

std::string RateLimitExceeded::to_error_text() const {
  // The ordered object keeps the members in insertion order, giving for example
  // E_RATE_LIMIT:{"window":"hourly","used":5,"limit":5,"retry_after_secs":2680}.
  OrderedJson body = OrderedJson::object();
  body["window"] = window;
  body["used"] = used;
  body["limit"] = limit;
  body["retry_after_secs"] = retry_after_secs;
  return "E_RATE_LIMIT:" + json_dump(body);
}

OrderedJson UsageQuota::to_json() const {
  OrderedJson out = OrderedJson::object();
  out["daily_used"] = daily_used;
  out["daily_limit"] = json_or_null(daily_limit);
  out["hourly_used"] = hourly_used;
  out["hourly_limit"] = json_or_null(hourly_limit);
  out["daily_remaining"] = json_or_null(daily_remaining);
  out["hourly_remaining"] = json_or_null(hourly_remaining);
  return out;
}

std::string local_day_key(const std::tm& local) {
  // tm_year counts from 1900 and tm_mon from 0, so 125, 2 and 14 become "2025-03-14".
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string local_hour_key(const std::tm& local) {
  // The day is part of the key, so nine o'clock today and nine o'clock tomorrow are different
  // windows.
  return fmt::format("{}T{:02}", local_day_key(local), local.tm_hour);
}

RateLimitConfig current_rate_limit_config() {
  auto& store = config_store();
  std::lock_guard lock(store.mutex);
  return seeded_config(store);
}

void apply_rate_limit_push(const std::optional<Json>& rate_limit) {
  // Built before the lock is taken, so readers are not held up while the payload is normalized.
  RateLimitConfig config = config_from_push(rate_limit);
  auto& store = config_store();
  std::lock_guard lock(store.mutex);
  store.value = config;
  if (!rate_limit) {
    log_text("INFO", "[rate_limit] sync_config: missing payload, disabled by default");
  } else if (config.enabled) {
    log_args("INFO", "[rate_limit] sync_config: enabled=true, daily_limit={}, hourly_limit={}", config.daily_limit,
             config.hourly_limit);
  } else {
    log_text("INFO", "[rate_limit] sync_config: enabled=false");
  }
}

std::expected<void, std::string> check_rate_limit() {
  // Copied under its own lock, which is released before the counter lock is taken, so the two are
  // never held together. A push that lands after this line applies from the next request.
  RateLimitConfig config = current_rate_limit_config();

  auto& store = state_store();
  std::unique_lock lock(store.mutex);
  UsageState& state = seeded_state(store);
  LocalMoment moment = local_moment(now());
  std::string day = local_day_key(moment.local);
  std::string hour = local_hour_key(moment.local);
  std::uint32_t daily_used = count_in_window(state.current_day, state.daily_count, day);
  std::uint32_t hourly_used = count_in_window(state.current_hour, state.hourly_count, hour);

  if (config.enabled) {
    // The day is tested first, so when both windows are full the refusal names the day. A limit of
    // 0 refuses every request, since 0 >= 0.
    if (daily_used >= config.daily_limit) {
      return std::unexpected(
          RateLimitExceeded{"daily", daily_used, config.daily_limit, seconds_to_next_local_midnight(moment)}
              .to_error_text());
    }
    if (hourly_used >= config.hourly_limit) {
      return std::unexpected(
          RateLimitExceeded{"hourly", hourly_used, config.hourly_limit, seconds_to_next_local_hour(moment)}
              .to_error_text());
    }
  }

  // Reached with enforcement off as well, so usage is already counted when a push turns it on.
  // Keys and counts are written together; a new window thus starts at 1.
  state.current_day = day;
  state.daily_count = plus_one(daily_used);
  state.current_hour = hour;
  state.hourly_count = plus_one(hourly_used);
  UsageState snapshot = state;
  // Numbered under the counter lock, so the file follows the order of the counts.
  std::uint64_t sequence = next_usage_snapshot_sequence();
  // Unlocked before the hand-over, so other requests need not wait for it.
  lock.unlock();
  persist_usage_state_async(std::move(snapshot), sequence);
  return {};
}

std::expected<UsageQuota, std::string> get_usage_quota() {
  RateLimitConfig config = current_rate_limit_config();
  UsageState state;
  {
    auto& store = state_store();
    std::lock_guard lock(store.mutex);
    state = seeded_state(store);
  }
  // The stored counts are only read here: a window that has passed shows as 0, and its old key
  // stays until the next counted request.
  LocalMoment moment = local_moment(now());
  UsageQuota quota;
  quota.daily_used = count_in_window(state.current_day, state.daily_count, local_day_key(moment.local));
  quota.hourly_used = count_in_window(state.current_hour, state.hourly_count, local_hour_key(moment.local));
  if (config.enabled) {
    quota.daily_limit = config.daily_limit;
    quota.hourly_limit = config.hourly_limit;
    // The counts are unsigned and a push may lower a limit below what is already used: with 5 used
    // and a limit of 3, a plain subtraction would wrap, so the remainder is 0.
    quota.daily_remaining = config.daily_limit > quota.daily_used ? config.daily_limit - quota.daily_used : 0;
    quota.hourly_remaining = config.hourly_limit > quota.hourly_used ? config.hourly_limit - quota.hourly_used : 0;
  }
  return quota;
}

std::expected<OrderedJson, std::string> get_usage_quota_impl() {
  auto quota = get_usage_quota();
  if (!quota) return std::unexpected(quota.error());
  return quota->to_json();
}

void reset_rate_limit_state_for_tests() {
  {
    auto& store = config_store();
    std::lock_guard lock(store.mutex);
    store.value.reset();
  }
  auto& store = state_store();
  std::lock_guard lock(store.mutex);
  store.value.reset();
}

}  // namespace ostrel::infra
