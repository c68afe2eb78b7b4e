#pragma once
// Counts and offsets of the files tool add up without wrapping around.
#include <cstdint>
#include <limits>

namespace ostrel::tools {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}

}  // namespace ostrel::tools
