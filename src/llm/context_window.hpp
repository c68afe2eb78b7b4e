#pragma once
// The chat model's context window as its server states it, and what the
// server's own counts say about our estimates inside it. Budgets are kept in
// estimated tokens (four characters a token, no tokenizer); a server counts
// with its tokenizer and its chat template, which may run well below the
// estimate (a template that renders no tool definitions counts half) or above
// it. Once the server has counted a prompt, the difference between its count
// and our estimate of that prompt is taken to hold for the next prompts: the
// agent's instructions and tool definitions, most of every prompt, change
// little from one request to the next. What does change is fitted erring
// high: where the server's count for each estimated token says more than that
// difference, the rate holds instead.
// Where the estimate of the counted prompt's fixed part (the instructions and
// the tool definitions) is known, the count is read part by part: two counts
// of prompts whose conversations took different shares of them tell what the
// fixed part counts and what the conversation counts for each estimated
// token (a log or JSON read counts twice its estimate, where prose counts
// near it); one count alone is split as the difference says while the fixed
// part it leaves counts no denser than a token and a half for each estimated
// one (2.7 characters a token, denser than any tokenizer counts prose and
// schemas), the rest of the count being the conversation's.
#include <cstdint>
#include <optional>

namespace ostrel::llm {

// A prompt the server counted: our estimate of it and of its fixed part (the
// agent's instructions and tool definitions), and the server's count.
struct CountedPrompt {
  std::uint64_t estimated = 0;
  std::uint64_t fixed_estimated = 0;
  std::uint64_t counted = 0;
  bool operator==(const CountedPrompt&) const = default;
};

// The server's own count of a prompt's fixed part (the agent's instructions
// and tool definitions, beside a one-word message), learned from a request of
// that part alone with a one-token answer, and our estimate of that part.
struct FixedPartCount {
  std::uint64_t estimated = 0;
  std::uint64_t counted = 0;
  bool operator==(const FixedPartCount&) const = default;
};

struct ContextWindow {
  std::uint64_t tokens = 0;
  // Our estimate less the server's count, for the latest prompt the server
  // counted (in a refusal or an answer's usage); none until it counted one.
  std::optional<std::int64_t> estimate_excess;
  // Our estimate of that prompt: the further a prompt's estimate is from it,
  // the less its count is known.
  std::uint64_t counted_estimate = 0;
  // Our estimate of that prompt's fixed part; 0 where it is not known (the
  // whole prompt's difference and rate then measure every part alike).
  std::uint64_t counted_fixed_estimate = 0;
  // An earlier count of a prompt whose conversation took another share of
  // it: beside the latest, it tells the parts' counts apart.
  std::optional<CountedPrompt> earlier_count;
  // The largest prompt, by the server's count, that it accepted in this window.
  std::uint64_t accepted_prompt_tokens = 0;
  // `tokens` is what an earlier request's refusal stated: a guess about a
  // server that may have been given a larger window since. Requests are
  // fitted to it, but none is refused by it before the server is asked.
  bool from_earlier_refusal = false;
  // The server's count of the fixed part of the prompt being fitted, where
  // it was learned for that very part; none otherwise.
  std::optional<FixedPartCount> fixed_part;
  bool operator==(const ContextWindow&) const = default;
};

// The room kept for the answer: the answer's limit, at most a quarter of the
// window, so that a small window still leaves most of its room to the
// conversation. At least 1.
std::uint64_t answer_reserve(std::uint64_t window_tokens, std::uint32_t max_tokens);

// A real answer's size: 4,096 tokens, a quarter of a smaller window, or the
// answer's limit where that is less. At least 1.
std::uint64_t real_answer_tokens(std::uint64_t window_tokens, std::uint32_t max_tokens);

// The input budget in estimated tokens: the window less the answer's reserve
// (and, in a small window, less the room that leaves a real answer's size
// once answer_limit_in_window keeps its eighth spare), where the server
// counted a prompt the largest estimate whose count, as
// cautious_server_count_of has it, fits that room; at least 1.
std::uint32_t input_budget_in_window(const ContextWindow& window, std::uint32_t max_tokens);

// The largest prompt in estimated tokens that is sent at all, beside the
// least answer room (largest_prompt_sent as the server's count measures our
// estimates, as input_budget_in_window measures them): what a request is
// fitted to where the agent's instructions and tool definitions leave the
// budget no room.
// `fixed_estimated`, here and below where given (non-zero), is our estimate
// of the prompt's fixed part, where the counted prompt's parts are known:
// what it differs from the counted prompt's by counts as that part counts.
std::uint32_t input_limit_in_window(const ContextWindow& window, std::uint64_t fixed_estimated = 0);

// A budget of estimated tokens fitted to the window by the counted prompt's
// fixed part, for a prompt whose fixed part we estimate at `fixed_estimated`:
// as many tokens as the server counts in the budget.
std::uint64_t budget_with_fixed_part(const ContextWindow& window, std::uint64_t budget_tokens,
                                     std::uint64_t fixed_estimated);

// What the server would count for a prompt we estimate at `estimated_tokens`,
// the difference between the counted prompt's estimate and its count taken to
// hold (what is added or taken away counts one for one): the measure the
// checks that refuse a request locally go by. None before it counted one.
std::optional<std::uint64_t> server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens);

// The same, erring high, for fitting a prompt to the window: the larger of
// what the counted prompt's difference says and what its rate (its count for
// each estimated token) says. A server that counts half our estimate counts
// half of what is left out too, and one that counts a third more counts a
// third more of what a tool result adds. As server_count_of where the
// counted prompt's estimate is unknown.
std::optional<std::uint64_t> cautious_server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens,
                                                      std::uint64_t fixed_estimated = 0);

// What the counted prompt's rate alone says (its count for each estimated
// token): the measure of a part of a prompt, as a message names it. As
// server_count_of where the counted prompt's estimate is unknown.
std::optional<std::uint64_t> proportional_server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens);

// What the server's counts say of the parts of a prompt whose fixed part we
// estimate at `fixed_estimated` (the agent's instructions and tool
// definitions): that part's count, the likely one and the least the counts
// allow (where one count is split, with the conversation counted as densely
// as any conversation counts: what decides that the instructions alone fill
// the window), and the count of each estimated token of the conversation beside it.
// Where the server counted that very fixed part (`ContextWindow::fixed_part`
// of the same estimate), its count is both, and the latest count of a prompt
// of that part gives the conversation's rate.
// Without the counted prompt's parts, every part counts at the whole prompt's
// rate (the fixed part at least what its difference says). None before the
// server counted a prompt or that fixed part.
struct PartCounts {
  std::uint64_t fixed = 0;
  std::uint64_t least_fixed = 0;
  double conversation_rate = 1.0;
  // Told apart by two counts, not split from one.
  bool measured = false;
  // `fixed` is the server's own count of the fixed part.
  bool counted_by_server = false;
};
std::optional<PartCounts> part_counts_of(const ContextWindow& window, std::uint64_t fixed_estimated);

// Erring low, for refusing a prompt before it is sent: the smaller of what
// the counted prompt's difference and its rate say. A large tool result in
// the counted prompt makes the difference say the instructions count far
// more than they do, or far less.
std::optional<std::uint64_t> least_server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens,
                                                   std::uint64_t fixed_estimated = 0);

// The least the server's count of the counted prompt allows for a prompt
// that differs from it in its conversation only, the tool definitions
// (`tool_definition_tokens` of each estimate) the same: where that count is
// at least three quarters of our estimate of the counted prompt's texts
// (all of it but the tool definitions), what changed counts one for one (the
// difference): a tokenizer counts texts near our estimate, and a chat
// template that renders no tool definitions leaves the whole shortfall to
// them. Where it is less, the texts count well below their estimate, what
// changed with them: cautious_server_count_of. None before the server
// counted a prompt.
std::optional<std::uint64_t> least_server_count_of_conversation_change(const ContextWindow& window,
                                                                       std::uint64_t estimated_tokens,
                                                                       std::uint64_t tool_definition_tokens,
                                                                       std::uint64_t fixed_estimated = 0);

// The largest prompt, by the server's count, that is sent: the window less a
// small room for an answer, or a larger prompt the server accepted.
std::uint64_t largest_prompt_sent(const ContextWindow& window);

// The answer's limit beside a prompt we estimate at `estimated_tokens`: at
// most `max_tokens`, and where the server's count says how much of the window
// the prompt takes (cautious_server_count_of, and, unless the counted
// prompt's parts bound that count, an eighth of how far its estimate is from
// the counted prompt's), at most seven eighths of what it leaves, so that a
// server that checks prompt and answer together takes it; never below the
// least answer room of largest_prompt_sent (256 tokens, a quarter of a
// smaller window), unless `max_tokens` is. The parts bound the count where
// two counts told them apart, or one count leaves the fixed part at its
// densest: a retry fitted to the window by them keeps the room beside it.
std::uint32_t answer_limit_in_window(const std::optional<ContextWindow>& window, std::uint32_t max_tokens,
                                     std::uint64_t estimated_tokens, std::uint64_t fixed_estimated = 0);

}  // namespace ostrel::llm
