#pragma once
// Bounds on what one streamed step gathers, however long the server keeps
// sending: the arguments of one tool call, those of all calls of the step,
// and the answer and reasoning texts. Past a bound the step fails with an
// error naming it, so a stream without end costs a small multiple of the
// bound, never the machine's memory.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace ostrel::llm {

inline constexpr std::size_t max_tool_call_argument_bytes = std::size_t{16} << 20;
inline constexpr std::size_t max_step_tool_argument_bytes = std::size_t{32} << 20;
inline constexpr std::size_t max_step_text_bytes = std::size_t{8} << 20;

// The arguments of every tool call of the step so far, in bytes.
struct StreamSizeTally {
  std::size_t tool_argument_bytes = 0;

  bool operator==(const StreamSizeTally&) const = default;
};

// Counts a call's arguments growing (or being replaced) from `before` to
// `after` bytes; fails once the call or the step is past its bound.
std::expected<void, std::string> count_tool_arguments(StreamSizeTally& tally, std::size_t before, std::size_t after);

// Fails when a text of the step (`what`: "answer text", "reasoning text")
// holding `held` bytes would pass max_step_text_bytes with `adding` more.
std::expected<void, std::string> check_step_text_growth(std::string_view what, std::size_t held, std::size_t adding);

}  // namespace ostrel::llm
