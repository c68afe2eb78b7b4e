#pragma once
// Counts, sizes and token budgets that stop at the largest value instead of
// wrapping around.
#include <cstdint>
#include <limits>

namespace ostrel::infra {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}

constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a != 0 && b > max / a ? max : a * b;
}

}  // namespace ostrel::infra
