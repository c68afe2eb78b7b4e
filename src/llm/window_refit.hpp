#pragma once
// The retry of a step whose request its server refused as too long for the
// model's window, in every wire format: what the refusal says of the window
// and of the prompt's count is kept for later requests whether or not the
// step is retried, and the step's messages are fitted again from those it
// was handed: to the window the refusal states as the server's counts
// measure it, else to at most half of what was refused. A retry refused
// again with a count is fitted once more: beside the first count, it tells
// apart what the instructions and the conversation count (a first count
// can only split the prompt conservatively).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "infra/text/json.hpp"

#include "llm/budget_fitting.hpp"
#include "llm/context_window.hpp"
#include "llm/llm_service.hpp"
#include "llm/stream_step_request.hpp"

namespace ostrel::llm {

struct WindowRefit {
  int refits = 0;
  // The window this step's refusal stated, and the answer's limit in it.
  std::optional<ContextWindow> stated_window;
  std::optional<std::uint32_t> max_tokens;
  // The body refused as too long before the latest refit, and the server's words.
  std::string refused_body;
  std::string refusal_text;

  // What the next attempt is fitted to: the stated window, else the service's.
  const std::optional<ContextWindow>& window(const LlmService& service) const {
    return stated_window ? stated_window : service.chat_context_window;
  }
  std::uint32_t answer_limit(const LlmService& service) const { return max_tokens.value_or(service.max_tokens); }
  // The refused body and its words, once a refit follows them.
  void remember_refused(std::string body, std::string words) {
    refused_body = std::move(body);
    refusal_text = std::move(words);
  }
  // The refusal's words where the attempt after the refit would send the
  // refused body again: it would be refused the same way, and is not sent.
  std::optional<std::string> refused_again(std::string_view body) {
    const std::string refused = std::exchange(refused_body, {});
    if (refused.empty() || body != refused) return std::nullopt;
    return std::move(refusal_text);
  }
};

// Fits an attempt's messages beside the step's system prompt and tool
// schemas (`tools`, as the wire sends them) to the window the attempt is
// fitted to, and answers the answer's limit beside them; the words for the
// user when they cannot fit. Before those words are given, the server is
// asked what it counts in the fixed part (the system prompt and the tool
// schemas), unless it counted that very part before (fixed_part_count.hpp):
// the words name the part that does not fit by that count. A window this
// step's refusal stated that cannot hold them is kept for no later request
// (the next goes to the server, which may have been given a larger one by
// then), and the listing is asked again.
std::expected<std::uint32_t, std::string> fit_attempt(const WindowRefit& refit, const StreamStepRequest& request,
                                                      PreparedBudgetMessages& prepared, const infra::Json& tools);

// Reads a refused attempt: an input-too-long refusal is learned from (and the
// listing asked again by the next turn); when a refit is left, `prepared` is
// fitted again for the retry and the answer is true. `provider` names the
// wire in the log.
bool refit_after_window_refusal(WindowRefit& refit, const LlmService& service, std::uint16_t status,
                                std::string_view body, PreparedBudgetMessages& prepared,
                                const StreamStepRequest& request, std::string_view provider);

}  // namespace ostrel::llm
