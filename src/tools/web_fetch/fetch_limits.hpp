#pragma once
// The bounds of a web fetch, read per call: the size of a saved body, the
// size of a page for markdown, how long a transfer may move no byte, and how
// long a whole fetch may take (a server that drips a byte a second never
// holds a call past it). An unset, malformed or zero setting gives the default.
#include <chrono>
#include <cstdint>
#include <string>

namespace ostrel::tools::tool_web_fetch {

inline constexpr std::uint64_t kDefaultWebFetchMaxBytes = 536870912;     // 512 MiB
inline constexpr std::uint64_t kDefaultWebFetchPageMaxBytes = 33554432;  // 32 MiB
inline constexpr std::uint64_t kDefaultWebFetchIdleTimeoutSecs = 120;
inline constexpr std::uint64_t kDefaultWebFetchTotalTimeoutSecs = 60;

struct FetchLimits {
  std::uint64_t max_body_bytes = kDefaultWebFetchMaxBytes;      // WEB_FETCH_MAX_BYTES
  std::uint64_t max_page_bytes = kDefaultWebFetchPageMaxBytes;  // WEB_FETCH_PAGE_MAX_BYTES
  std::chrono::milliseconds idle_timeout{kDefaultWebFetchIdleTimeoutSecs * 1000};  // WEB_FETCH_IDLE_TIMEOUT_SECS
  std::uint64_t total_timeout_secs = kDefaultWebFetchTotalTimeoutSecs;            // WEB_FETCH_TOTAL_TIMEOUT_SECS
  std::chrono::milliseconds total_timeout{kDefaultWebFetchTotalTimeoutSecs * 1000};
};

// "Fetch failed: the transfer took longer than WEB_FETCH_TOTAL_TIMEOUT_SECS (60 s)".
std::string total_timeout_error_text(const FetchLimits& limits);

// The time-outs are shortened by the test time scale like every slow constant.
FetchLimits read_fetch_limits();

}  // namespace ostrel::tools::tool_web_fetch
