#pragma once
// The chat model's context window as its server states it, and what the
// server's own counts say about our estimates inside it. Budgets are kept in
// estimated tokens (four characters a token, no tokenizer); a server counts
// with its tokenizer and its chat template, which may run well below the
// estimate (a template that renders no tool definitions counts half) or above
// it. Once the server has counted a prompt, the difference between its count
// and our estimate of that prompt is taken to hold for the next prompts: the
// agent's instructions and tool definitions, most of every prompt, change
// little from one request to the next.
#include <cstdint>
#include <optional>

namespace ostrel::llm {

struct ContextWindow {
  std::uint64_t tokens = 0;
  // Our estimate less the server's count, for the latest prompt the server
  // counted (in a refusal or an answer's usage); none until it counted one.
  std::optional<std::int64_t> estimate_excess;
  // Our estimate of that prompt: the further a prompt's estimate is from it,
  // the less its count is known.
  std::uint64_t counted_estimate = 0;
  // The largest prompt, by the server's count, that it accepted in this window.
  std::uint64_t accepted_prompt_tokens = 0;
  bool operator==(const ContextWindow&) const = default;
};

// The room kept for the answer: the answer's limit, at most a quarter of the
// window, so that a small window still leaves most of its room to the
// conversation. At least 1.
std::uint64_t answer_reserve(std::uint64_t window_tokens, std::uint32_t max_tokens);

// The input budget in estimated tokens: the window less the answer's reserve,
// moved by the estimate's excess where the server counted a prompt; at least 1.
std::uint32_t input_budget_in_window(const ContextWindow& window, std::uint32_t max_tokens);

// What the server would count for a prompt we estimate at `estimated_tokens`;
// none before it counted one.
std::optional<std::uint64_t> server_count_of(const ContextWindow& window, std::uint64_t estimated_tokens);

// The largest prompt, by the server's count, that is sent: the window less a
// small room for an answer, or a larger prompt the server accepted.
std::uint64_t largest_prompt_sent(const ContextWindow& window);

// The answer's limit beside a prompt we estimate at `estimated_tokens`: at
// most `max_tokens`, and where the server's count says how much of the window
// the prompt takes (give or take an eighth of how far its estimate is from the
// counted prompt's), at most seven eighths of what it leaves, so that a server
// that checks prompt and answer together takes it; at least 1.
std::uint32_t answer_limit_in_window(const std::optional<ContextWindow>& window, std::uint32_t max_tokens,
                                     std::uint64_t estimated_tokens);

}  // namespace ostrel::llm
