#include "llm/context_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel::llm {
namespace {

// The least room for an answer that a prompt is sent beside.
constexpr std::uint64_t kLeastAnswerTokens = 256;
// A real answer's size, that a tool step's answer keeps while older tool pairs can give way.
constexpr std::uint64_t kRealAnswerTokens = 4096;

std::int64_t signed_of(std::uint64_t value) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

std::uint64_t least_answer_tokens(std::uint64_t window_tokens) {
  return std::max<std::uint64_t>(std::min(kLeastAnswerTokens, window_tokens / 4), 1);
}

std::uint64_t at_least_one(std::int64_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 1; }

std::uint32_t clamped_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, std::numeric_limits<std::uint32_t>::max()));
}

// At least 1, at most the largest 64-bit value.
std::uint64_t whole_tokens(double value) {
  if (!(value >= 1.0)) return 1;
  if (!(value < 0x1p64)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// The prompt the server counted last, by our estimate and by its count; none
// where its estimate is unknown.
struct CountedPrompt {
  double estimated = 0;
  double counted = 0;
};

std::optional<CountedPrompt> counted_prompt(const ContextWindow& window) {
  if (!window.estimate_excess || window.counted_estimate == 0) return std::nullopt;
  const double estimated = static_cast<double>(window.counted_estimate);
  const double counted = estimated - static_cast<double>(*window.estimate_excess);
  if (!(counted >= 1.0)) return std::nullopt;
  return CountedPrompt{.estimated = estimated, .counted = counted};
}

// The largest estimate whose count, by the counted prompt's difference and
// by its rate, fits `input_tokens` of the window; at least 1.
std::uint32_t estimate_fitting(const ContextWindow& window, std::uint64_t input_tokens) {
  if (const std::optional<CountedPrompt> last = counted_prompt(window)) {
    const double input = static_cast<double>(input_tokens);
    const double budget = std::min(last->estimated + (input - last->counted), input * last->estimated / last->counted);
    return clamped_u32(whole_tokens(std::floor(budget)));
  }
  const std::int64_t input = signed_of(input_tokens);
  const std::int64_t excess = window.estimate_excess.value_or(0);
  // Saturating: an excess this large is never a real count's.
  const std::int64_t budget = excess > 0 && input > std::numeric_limits<std::int64_t>::max() - excess
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : input + excess;
  return clamped_u32(at_least_one(budget));
}

}  // namespace

std::uint64_t answer_reserve(std::uint64_t window_tokens, std::uint32_t max_tokens) {
  return std::max<std::uint64_t>(std::min<std::uint64_t>(max_tokens, window_tokens / 4), 1);
}

std::uint64_t real_answer_tokens(std::uint64_t window_tokens, std::uint32_t max_tokens) {
  return std::max<std::uint64_t>(std::min<std::uint64_t>({kRealAnswerTokens, window_tokens / 4, max_tokens}), 1);
}

std::uint32_t input_budget_in_window(const ContextWindow& window, std::uint32_t max_tokens) {
  // A prompt that fills its budget leaves the answer seven eighths of the
  // room beside it: in a small window that room is raised to hold a real answer.
  const std::uint64_t real = real_answer_tokens(window.tokens, max_tokens);
  const std::uint64_t reserve = std::max(answer_reserve(window.tokens, max_tokens), real + real / 7);
  return estimate_fitting(window, window.tokens > reserve ? window.tokens - reserve : 1);
}

std::uint32_t input_limit_in_window(const ContextWindow& window) {
  return estimate_fitting(window, largest_prompt_sent(window));
}

std::optional<std::uint64_t> server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens) {
  if (!window.estimate_excess) return std::nullopt;
  const std::int64_t excess = *window.estimate_excess;
  const std::int64_t estimated = signed_of(estimated_tokens);
  if (excess >= estimated) return 1;
  if (excess < 0 && estimated > std::numeric_limits<std::int64_t>::max() + excess)
    return std::numeric_limits<std::uint64_t>::max();
  return at_least_one(estimated - excess);
}

std::optional<std::uint64_t> cautious_server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens) {
  const std::optional<CountedPrompt> last = counted_prompt(window);
  if (!last) return server_count_of(window, estimated_tokens);
  const double estimated = static_cast<double>(estimated_tokens);
  return whole_tokens(std::ceil(
      std::max(last->counted + (estimated - last->estimated), estimated * last->counted / last->estimated)));
}

std::optional<std::uint64_t> proportional_server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens) {
  const std::optional<CountedPrompt> last = counted_prompt(window);
  if (!last) return server_count_of(window, estimated_tokens);
  return whole_tokens(std::floor(static_cast<double>(estimated_tokens) * last->counted / last->estimated));
}

std::optional<std::uint64_t> least_server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens) {
  const std::optional<std::uint64_t> by_difference = server_count_of(window, estimated_tokens);
  if (!by_difference) return std::nullopt;
  return std::min(*by_difference, *proportional_server_count_of(window, estimated_tokens));
}

std::optional<std::uint64_t> least_server_count_of_conversation_change(const ContextWindow& window,
                                                                       std::uint64_t estimated_tokens,
                                                                       std::uint64_t tool_definition_tokens) {
  const std::optional<CountedPrompt> last = counted_prompt(window);
  if (!last) return server_count_of(window, estimated_tokens);
  const double texts = last->estimated - static_cast<double>(tool_definition_tokens);
  if (last->counted * 4 >= texts * 3) return server_count_of(window, estimated_tokens);
  return cautious_server_count_of(window, estimated_tokens);
}

std::uint64_t largest_prompt_sent(const ContextWindow& window) {
  const std::uint64_t least_answer = least_answer_tokens(window.tokens);
  const std::uint64_t room = window.tokens > least_answer ? window.tokens - least_answer : 1;
  return std::max(room, window.accepted_prompt_tokens);
}

std::uint32_t answer_limit_in_window(const std::optional<ContextWindow>& window, std::uint32_t max_tokens,
                                     std::uint64_t estimated_tokens) {
  std::optional<std::uint64_t> prompt = window ? cautious_server_count_of(*window, estimated_tokens) : std::nullopt;
  if (!prompt) return std::max<std::uint32_t>(max_tokens, 1);
  // What the two prompts do not share may count otherwise than the estimate says.
  const std::uint64_t counted = window->counted_estimate;
  if (counted > 0) *prompt += (counted > estimated_tokens ? counted - estimated_tokens : estimated_tokens - counted) / 8;
  const std::uint64_t left = window->tokens > *prompt ? window->tokens - *prompt : 0;
  // Never below the least answer a prompt is sent beside: a limit of a few
  // tokens would cut the answer short without a word, where a server that
  // finds no room says so, and its refusal counts the prompt for the retry.
  const std::uint64_t least = least_answer_tokens(window->tokens);
  return clamped_u32(std::min<std::uint64_t>(max_tokens, std::max(left - left / 8, least)));
}

}  // namespace ostrel::llm
