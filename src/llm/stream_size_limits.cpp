/*
 * Keeps the running byte count of a step's tool arguments and turns growth past a bound into an
 * error text. Answer and reasoning texts are not tallied: their caller passes the size it holds
 * and the size it wants to add.
 */
#include "llm/stream_size_limits.hpp"

#include <fmt/core.h>

namespace ostrel::llm {
namespace {

std::string past_limit(std::string_view what, std::size_t limit, std::string_view scope) {
  return fmt::format("Stream error: the {} grew past {} MiB ({} bytes), the limit for {}", what, limit >> 20, limit,
                     scope);
}

}  // namespace

std::expected<void, std::string> count_tool_arguments(StreamSizeTally& tally, std::size_t before, std::size_t after) {
  // `before` must already be part of the tally, or the unsigned subtraction wraps. Replacing 100
  // bytes by 40 in a tally of 300 gives 240. The tally changes even when a check below fails.
  tally.tool_argument_bytes = tally.tool_argument_bytes - before + after;
  if (after > max_tool_call_argument_bytes)
    return std::unexpected(past_limit("arguments of a tool call", max_tool_call_argument_bytes, "one call"));
  if (tally.tool_argument_bytes > max_step_tool_argument_bytes)
    return std::unexpected(past_limit("tool call arguments", max_step_tool_argument_bytes, "one step"));
  return {};
}

std::expected<void, std::string> check_step_text_growth(std::string_view what, std::size_t held, std::size_t adding) {
  if (held + adding > max_step_text_bytes) return std::unexpected(past_limit(what, max_step_text_bytes, "one step"));
  return {};
}

}  // namespace ostrel::llm
