#pragma once
// Small pieces the stream fuzz targets share: an invariant check that libFuzzer
// reports as a crash, and cutting the input into one frame per line.
#include <cstdlib>
#include <string_view>

namespace ostrel::fuzz {

inline void check(bool holds) {
  if (!holds) std::abort();
}

// The text up to the next line feed; `input` moves past it.
inline std::string_view take_line(std::string_view& input) {
  std::size_t end = input.find('\n');
  std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return line;
}

}  // namespace ostrel::fuzz
