/*
 * Divides by 1024 until a unit fits, then prints whole values without a decimal: 1536 gives "1.5
 * KiB", 2048 gives "2 KiB".
 */
#include "infra/text/byte_size_text.hpp"

#include <iterator>

#include <fmt/core.h>

namespace ostrel::infra {

std::string byte_size_text(std::uint64_t bytes) {
  constexpr const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  double value = static_cast<double>(bytes);
  // Stops at the last unit, so 2048 TiB stays "2048 TiB".
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0) return fmt::format("{} bytes", bytes);
  const auto whole = static_cast<std::uint64_t>(value);
  if (value == static_cast<double>(whole)) return fmt::format("{} {}", whole, units[unit]);
  return fmt::format("{:.1f} {}", value, units[unit]);
}

}  // namespace ostrel::infra
