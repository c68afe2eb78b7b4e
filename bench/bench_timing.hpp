#pragma once
// The timing helpers every side-by-side benchmark shares: the median of a
// run's samples and the milliseconds since a start.
#include <algorithm>
#include <chrono>
#include <vector>

namespace ostrel::bench {

using Clock = std::chrono::steady_clock;

// 0 for no samples.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

inline double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace ostrel::bench
