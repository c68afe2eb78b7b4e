#include "llm/context_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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
struct LastCount {
  double estimated = 0;
  double counted = 0;
};

std::optional<LastCount> counted_prompt(const ContextWindow& window) {
  if (!window.estimate_excess || window.counted_estimate == 0) return std::nullopt;
  const double estimated = static_cast<double>(window.counted_estimate);
  const double counted = estimated - static_cast<double>(*window.estimate_excess);
  if (!(counted >= 1.0)) return std::nullopt;
  return LastCount{.estimated = estimated, .counted = counted};
}

// The densest the fixed part is taken to count, for each estimated token,
// where one count is split: 2.7 characters a token of prose and schemas.
constexpr double kDensestFixedRate = 1.5;
// Two counts tell the parts apart where the conversation's share of one
// prompt differs from its share of the other by this much (a question and a
// long paste beside the same instructions differ by more).
constexpr double kSeparatedShares = 0.04;
// Past this, a rate two counts give is no tokenizer's (a token a character):
// the counts disagree with any reading of them by parts.
constexpr double kMostRate = 4.0;
// The densest a conversation is taken to count, for each estimated token,
// where one count is split for the least the fixed part may count: 1.3
// characters a token, denser than a tokenizer counts a log or JSON.
constexpr double kDensestConversationRate = 3.0;

// The counted prompt read part by part: its estimate, its fixed part's, its
// count, and along the estimate what a prompt of the same fixed part counts:
// the fixed part's count, each conversation token's count below the counted
// prompt and past it, erring high (for fitting) and erring low (for refusing).
struct Split {
  double estimated = 0;
  double fixed_estimated = 0;
  double counted = 0;
  double fixed = 0;
  double rate = 0;
  double growth = 0;
  double least_fixed = 0;
  double least_rate = 0;
  double least_growth = 0;
  bool measured = false;
  // Told apart by two counts, or the fixed part counted at its densest (the
  // conversation's rate then the least the count allows it): a prompt that
  // differs from the counted one by what it leaves out or adds counts no
  // more than `fixed` and `growth` say.
  bool bounds_count = false;
};

// What the fixed part and each conversation token count, where the two
// counted prompts' conversations took shares far enough apart; none where the
// counts disagree with any such reading.
std::optional<std::pair<double, double>> solved_rates(const CountedPrompt& earlier, double estimated,
                                                      double fixed_estimated, double counted) {
  const auto e1 = static_cast<double>(earlier.estimated);
  const auto f1 = static_cast<double>(earlier.fixed_estimated);
  const auto c1 = static_cast<double>(earlier.counted);
  if (!(f1 > 0 && f1 < e1 && c1 >= 1)) return std::nullopt;
  const double m1 = e1 - f1;
  const double m2 = estimated - fixed_estimated;
  if (std::abs(m1 / e1 - m2 / estimated) < kSeparatedShares) return std::nullopt;
  const double determinant = f1 * m2 - fixed_estimated * m1;
  const double fixed_rate = (c1 * m2 - counted * m1) / determinant;
  const double rate = (f1 * counted - fixed_estimated * c1) / determinant;
  if (!(fixed_rate >= 0 && fixed_rate <= kMostRate && rate > 0 && rate <= kMostRate)) return std::nullopt;
  return std::pair{fixed_rate, rate};
}

std::optional<Split> split_of(const ContextWindow& window) {
  const std::optional<LastCount> last = counted_prompt(window);
  if (!last || window.counted_fixed_estimate == 0) return std::nullopt;
  Split split{.estimated = last->estimated,
              .fixed_estimated = static_cast<double>(window.counted_fixed_estimate),
              .counted = last->counted};
  const double conversation = split.estimated - split.fixed_estimated;
  if (!(conversation > 0)) return std::nullopt;
  const double c = split.counted;
  if (const auto solved =
          window.earlier_count
              ? solved_rates(*window.earlier_count, split.estimated, split.fixed_estimated, c)
              : std::nullopt) {
    split.measured = split.bounds_count = true;
    split.fixed = split.least_fixed = solved->first * split.fixed_estimated;
    split.rate = split.least_rate = solved->second;
    split.growth = std::max(1.0, solved->second);
    split.least_growth = std::min(1.0, solved->second);
    return split;
  }
  const double rate = c / split.estimated;
  // Counted below its estimate, the parts count at the prompt's rate (the
  // difference, which leaves the fixed part less, is the least it may count).
  // Counted above, the conversation counts one for one as the difference
  // says, unless that leaves the fixed part denser than a tokenizer counts
  // prose and schemas: the rest of the count is then the conversation's.
  split.fixed = rate <= 1 ? rate * split.fixed_estimated
                          : std::min(c - conversation, kDensestFixedRate * split.fixed_estimated);
  split.bounds_count = rate > 1 && c - conversation >= kDensestFixedRate * split.fixed_estimated;
  split.least_fixed = std::max(0.0, std::min({c - conversation, rate * split.fixed_estimated, split.fixed}));
  split.rate = (c - split.fixed) / conversation;
  split.least_rate = (c - split.least_fixed) / conversation;
  split.growth = std::max({1.0, rate, split.rate});
  split.least_growth = std::min(1.0, rate);
  return split;
}

// What a prompt of the counted prompt's fixed part and `estimated` tokens in
// all counts, the fixed part counting `fixed`, each conversation token `rate`
// up to the counted prompt and `growth` past it.
double count_along(const Split& split, double fixed, double rate, double growth, double estimated) {
  if (estimated >= split.estimated) return split.counted + growth * (estimated - split.estimated);
  if (estimated >= split.fixed_estimated) return fixed + rate * (estimated - split.fixed_estimated);
  return fixed * estimated / split.fixed_estimated;
}

// How much larger a prompt's fixed part is than the counted prompt's (0: the same).
double fixed_shift(const Split& split, std::uint64_t fixed_estimated) {
  return fixed_estimated == 0 ? 0.0 : static_cast<double>(fixed_estimated) - split.fixed_estimated;
}

// What a prompt of `estimated` tokens counts, its fixed part `shift` larger
// than the counted prompt's (that difference counting as the fixed part does).
double cautious_count(const Split& split, double estimated, double shift = 0) {
  return count_along(split, split.fixed, split.rate, split.growth, estimated - shift) +
         shift * split.fixed / split.fixed_estimated;
}

double least_count(const Split& split, double estimated, double shift = 0) {
  return count_along(split, split.least_fixed, split.least_rate, split.least_growth, estimated - shift) +
         shift * split.least_fixed / split.fixed_estimated;
}

// The largest estimate whose count, erring high, fits `input` tokens.
double estimate_within(const Split& split, double input, double shift = 0) {
  input -= shift * split.fixed / split.fixed_estimated;
  double estimated = split.fixed_estimated * std::max(input, 0.0) / std::max(split.fixed, 1.0);
  if (input >= split.counted) estimated = split.estimated + (input - split.counted) / split.growth;
  else if (input >= split.fixed) estimated = split.fixed_estimated + (input - split.fixed) / split.rate;
  return estimated + shift;
}

// The largest estimate whose count, by the counted prompt's difference and
// by its rate (by its parts where they are known), fits `input_tokens` of the
// window; at least 1.
std::uint32_t estimate_fitting(const ContextWindow& window, std::uint64_t input_tokens,
                               std::uint64_t fixed_estimated = 0) {
  if (const std::optional<Split> split = split_of(window))
    return clamped_u32(whole_tokens(std::floor(estimate_within(*split, static_cast<double>(input_tokens),
                                                               fixed_shift(*split, fixed_estimated)))));
  if (const std::optional<LastCount> last = counted_prompt(window)) {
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

std::uint32_t input_limit_in_window(const ContextWindow& window, std::uint64_t fixed_estimated) {
  return estimate_fitting(window, largest_prompt_sent(window), fixed_estimated);
}

std::uint64_t budget_with_fixed_part(const ContextWindow& window, std::uint64_t budget_tokens,
                                     std::uint64_t fixed_estimated) {
  const std::optional<Split> split = split_of(window);
  if (!split || fixed_estimated == 0) return budget_tokens;
  const double counted = cautious_count(*split, static_cast<double>(budget_tokens));
  return whole_tokens(std::floor(estimate_within(*split, counted, fixed_shift(*split, fixed_estimated))));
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

std::optional<std::uint64_t> cautious_server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens,
                                                      std::uint64_t fixed_estimated) {
  if (const std::optional<Split> split = split_of(window))
    return whole_tokens(std::ceil(cautious_count(*split, static_cast<double>(estimated_tokens),
                                                 fixed_shift(*split, fixed_estimated))));
  const std::optional<LastCount> last = counted_prompt(window);
  if (!last) return server_count_of(window, estimated_tokens);
  const double estimated = static_cast<double>(estimated_tokens);
  return whole_tokens(std::ceil(
      std::max(last->counted + (estimated - last->estimated), estimated * last->counted / last->estimated)));
}

std::optional<std::uint64_t> proportional_server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens) {
  const std::optional<LastCount> last = counted_prompt(window);
  if (!last) return server_count_of(window, estimated_tokens);
  return whole_tokens(std::floor(static_cast<double>(estimated_tokens) * last->counted / last->estimated));
}

std::optional<std::uint64_t> least_server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens,
                                                   std::uint64_t fixed_estimated) {
  if (const std::optional<Split> split = split_of(window))
    return whole_tokens(std::floor(least_count(*split, static_cast<double>(estimated_tokens),
                                               fixed_shift(*split, fixed_estimated))));
  const std::optional<std::uint64_t> by_difference = server_count_of(window, estimated_tokens);
  if (!by_difference) return std::nullopt;
  return std::min(*by_difference, *proportional_server_count_of(window, estimated_tokens));
}

std::optional<std::uint64_t> least_server_count_of_conversation_change(const ContextWindow& window,
                                                                       std::uint64_t estimated_tokens,
                                                                       std::uint64_t tool_definition_tokens,
                                                                       std::uint64_t fixed_estimated) {
  const std::optional<LastCount> last = counted_prompt(window);
  if (!last) return server_count_of(window, estimated_tokens);
  // Counted denser than the estimate, or told apart by two counts: what was
  // left out counts as the conversation does, at its most.
  if (const std::optional<Split> split = split_of(window); split && (split->measured || last->counted > last->estimated))
    return whole_tokens(std::floor(least_count(*split, static_cast<double>(estimated_tokens),
                                               fixed_shift(*split, fixed_estimated))));
  const double texts = last->estimated - static_cast<double>(tool_definition_tokens);
  if (last->counted * 4 >= texts * 3) return server_count_of(window, estimated_tokens);
  return cautious_server_count_of(window, estimated_tokens);
}

std::optional<PartCounts> part_counts_of(const ContextWindow& window, std::uint64_t fixed_estimated) {
  const auto fixed = static_cast<double>(fixed_estimated);
  if (window.fixed_part && window.fixed_part->estimated == fixed_estimated) {
    const double counted = static_cast<double>(window.fixed_part->counted);
    PartCounts parts{.fixed = window.fixed_part->counted,
                     .least_fixed = window.fixed_part->counted,
                     .measured = true,
                     .counted_by_server = true};
    // The latest count of a prompt of the same fixed part: what it counts past that part is its conversation's.
    if (const std::optional<LastCount> last = counted_prompt(window);
        last && window.counted_fixed_estimate == fixed_estimated && last->estimated > fixed && last->counted > counted)
      parts.conversation_rate =
          std::clamp((last->counted - counted) / (last->estimated - fixed), 1.0 / kMostRate, kMostRate);
    else if (const std::optional<Split> split = split_of(window))
      parts.conversation_rate = split->rate;
    return parts;
  }
  if (const std::optional<Split> split = split_of(window)) {
    const double scale = fixed / split->fixed_estimated;
    const double conversation = split->estimated - split->fixed_estimated;
    const double least = split->measured
                             ? split->fixed
                             : std::min(split->least_fixed,
                                        std::max(0.0, split->counted - kDensestConversationRate * conversation));
    return PartCounts{.fixed = whole_tokens(std::ceil(split->fixed * scale)),
                      .least_fixed = whole_tokens(std::floor(least * scale)),
                      .conversation_rate = split->rate,
                      .measured = split->measured};
  }
  const std::optional<std::uint64_t> likely = proportional_server_count_of(window, fixed_estimated);
  if (!likely) return std::nullopt;
  const std::optional<LastCount> last = counted_prompt(window);
  return PartCounts{.fixed = *likely,
                    .least_fixed = least_server_count_of(window, fixed_estimated).value_or(*likely),
                    .conversation_rate = last ? last->counted / last->estimated : 1.0};
}

std::uint64_t largest_prompt_sent(const ContextWindow& window) {
  const std::uint64_t least_answer = least_answer_tokens(window.tokens);
  const std::uint64_t room = window.tokens > least_answer ? window.tokens - least_answer : 1;
  return std::max(room, window.accepted_prompt_tokens);
}

std::uint32_t answer_limit_in_window(const std::optional<ContextWindow>& window, std::uint32_t max_tokens,
                                     std::uint64_t estimated_tokens, std::uint64_t fixed_estimated) {
  std::optional<std::uint64_t> prompt =
      window ? cautious_server_count_of(*window, estimated_tokens, fixed_estimated) : std::nullopt;
  if (!prompt) return std::max<std::uint32_t>(max_tokens, 1);
  // What the two prompts do not share may count otherwise than the estimate
  // says, unless the counted prompt's parts bound it.
  const std::uint64_t counted = window->counted_estimate;
  const std::optional<Split> split = split_of(*window);
  if (counted > 0 && !(split && split->bounds_count))
    *prompt += (counted > estimated_tokens ? counted - estimated_tokens : estimated_tokens - counted) / 8;
  const std::uint64_t left = window->tokens > *prompt ? window->tokens - *prompt : 0;
  // Never below the least answer a prompt is sent beside: a limit of a few
  // tokens would cut the answer short without a word, where a server that
  // finds no room says so, and its refusal counts the prompt for the retry.
  const std::uint64_t least = least_answer_tokens(window->tokens);
  return clamped_u32(std::min<std::uint64_t>(max_tokens, std::max(left - left / 8, least)));
}

}  // namespace ostrel::llm
