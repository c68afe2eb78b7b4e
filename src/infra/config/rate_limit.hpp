#pragma once
// Request rate limits: every chat request is counted against a daily and an
// hourly quota in the machine's local time; while enforcement is on, a
// request over a quota is refused with "E_RATE_LIMIT:" and a JSON object.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "infra/text/json.hpp"

namespace ostrel::infra {

struct RateLimitConfig {
  bool enabled = false;
  std::uint32_t daily_limit = 40;
  std::uint32_t hourly_limit = 5;

  bool operator==(const RateLimitConfig&) const = default;
};

struct RateLimitExceeded {
  std::string window;  // "daily" or "hourly"
  std::uint32_t used = 0;
  std::uint32_t limit = 0;
  std::uint64_t retry_after_secs = 0;

  // "E_RATE_LIMIT:" followed by the compact JSON of the four members in order.
  std::string to_error_text() const;
};

struct UsageQuota {
  std::uint32_t daily_used = 0;
  std::optional<std::uint32_t> daily_limit;
  std::uint32_t hourly_used = 0;
  std::optional<std::uint32_t> hourly_limit;
  std::optional<std::uint32_t> daily_remaining;
  std::optional<std::uint32_t> hourly_remaining;

  OrderedJson to_json() const;  // absent values as null
};

// The configuration in force (first value from the request profile file).
RateLimitConfig current_rate_limit_config();

// The rate-limit step of a configuration push: replaces the configuration
// from the pushed `rate_limit` object, or with the defaults when absent.
void apply_rate_limit_push(const std::optional<Json>& rate_limit);

// Counts one chat request; fails with the refusal text when enforcement is on
// and a window is full (then nothing is counted).
std::expected<void, std::string> check_rate_limit();

std::expected<UsageQuota, std::string> get_usage_quota();

// IPC command body: the UsageQuota object.
std::expected<OrderedJson, std::string> get_usage_quota_impl();

// Day key ("2025-03-14") and hour key ("2025-03-14T09") of a local time.
std::string local_day_key(const std::tm& local);
std::string local_hour_key(const std::tm& local);

// Test hook: forgets the configuration and the counters (they are loaded again on next use).
void reset_rate_limit_state_for_tests();

}  // namespace ostrel::infra
