#pragma once
// The bounds of a web fetch, read per call: the size of a saved body, the
// size of a page for markdown, and how long a transfer may move no byte.
// An unset, malformed or zero setting gives the default.
#include <chrono>
#include <cstdint>

namespace ostrel::tools::tool_web_fetch {

inline constexpr std::uint64_t kDefaultWebFetchMaxBytes = 536870912;     // 512 MiB
inline constexpr std::uint64_t kDefaultWebFetchPageMaxBytes = 33554432;  // 32 MiB
inline constexpr std::uint64_t kDefaultWebFetchIdleTimeoutSecs = 120;

struct FetchLimits {
  std::uint64_t max_body_bytes = kDefaultWebFetchMaxBytes;      // WEB_FETCH_MAX_BYTES
  std::uint64_t max_page_bytes = kDefaultWebFetchPageMaxBytes;  // WEB_FETCH_PAGE_MAX_BYTES
  std::chrono::milliseconds idle_timeout{kDefaultWebFetchIdleTimeoutSecs * 1000};  // WEB_FETCH_IDLE_TIMEOUT_SECS
};

// The idle time-out is shortened by the test time scale like every slow constant.
FetchLimits read_fetch_limits();

}  // namespace ostrel::tools::tool_web_fetch
