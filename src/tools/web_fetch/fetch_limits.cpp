/*
 * Reads the web fetch limits from environment variables, falling back to a default for each, and
 * words the error for an exceeded total time. Every call reads the environment again.
 */
#include "tools/web_fetch/fetch_limits.hpp"

#include <string_view>

#include <fmt/core.h>

#include "infra/config/settings.hpp"
#include "infra/config/slow_constants.hpp"

namespace ostrel::tools::tool_web_fetch {
namespace {

// An unset or empty variable, a text that does not parse and a zero all give the default, so a
// limit cannot be switched off with "0".
std::uint64_t setting_value(std::string_view name, std::uint64_t default_value, std::uint64_t max) {
  auto text = infra::non_empty_env_var(name);
  if (!text) return default_value;
  auto value = infra::parse_unsigned_decimal(*text, max);
  return value && *value > 0 ? *value : default_value;
}

}  // namespace

FetchLimits read_fetch_limits() {
  FetchLimits limits;
  limits.max_body_bytes = setting_value("WEB_FETCH_MAX_BYTES", kDefaultWebFetchMaxBytes, UINT64_MAX);
  limits.max_page_bytes = setting_value("WEB_FETCH_PAGE_MAX_BYTES", kDefaultWebFetchPageMaxBytes, UINT64_MAX);
  // A day at most, so the milliseconds cannot overflow.
  const std::uint64_t idle_secs = setting_value("WEB_FETCH_IDLE_TIMEOUT_SECS", kDefaultWebFetchIdleTimeoutSecs, 86400);
  // At the cap, 86400 s become 86,400,000 ms.
  limits.idle_timeout = infra::slow_constant(std::chrono::milliseconds(idle_secs * 1000));
  // The plain seconds are kept beside the duration, which passes through slow_constant, so the
  // error text quotes the configured number.
  limits.total_timeout_secs =
      setting_value("WEB_FETCH_TOTAL_TIMEOUT_SECS", kDefaultWebFetchTotalTimeoutSecs, 86400);
  limits.total_timeout = infra::slow_constant(std::chrono::milliseconds(limits.total_timeout_secs * 1000));
  return limits;
}

std::string total_timeout_error_text(const FetchLimits& limits) {
  return fmt::format("Fetch failed: the transfer took longer than WEB_FETCH_TOTAL_TIMEOUT_SECS ({} s)",
                     limits.total_timeout_secs);
}

}  // namespace ostrel::tools::tool_web_fetch
