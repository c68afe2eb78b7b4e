/*
 * Shortens a duration by a factor read from the environment at each call, or returns it unchanged.
 */
#include "infra/config/slow_constants.hpp"

#include <cstdlib>

#include "infra/config/environment.hpp"

namespace ostrel::infra {

std::chrono::milliseconds slow_constant(std::chrono::milliseconds value) {
  auto scale_text = environment_value("OSTREL_TEST_TIME_SCALE");
  if (!scale_text || scale_text->empty()) return value;
  char* end = nullptr;
  double scale = std::strtod(scale_text->c_str(), &end);
  // The negated comparison also rejects NaN.
  if (end == scale_text->c_str() || *end != '\0' || !(scale > 0.0) || scale > 1.0) return value;
  auto scaled = static_cast<long long>(static_cast<double>(value.count()) * scale);
  // 50 ms at 0.01 truncates to 0, so 1 ms is returned.
  return std::chrono::milliseconds(scaled < 1 ? 1 : scaled);
}

}  // namespace ostrel::infra
