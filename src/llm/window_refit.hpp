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
#include <optional>
#include <string_view>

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

  // What the next attempt is fitted to: the stated window, else the service's.
  const std::optional<ContextWindow>& window(const LlmService& service) const {
    return stated_window ? stated_window : service.chat_context_window;
  }
  std::uint32_t answer_limit(const LlmService& service) const { return max_tokens.value_or(service.max_tokens); }
};

// Reads a refused attempt: an input-too-long refusal is learned from (and the
// listing asked again by the next turn); when a refit is left, `prepared` is
// fitted again for the retry and the answer is true. `provider` names the
// wire in the log.
bool refit_after_window_refusal(WindowRefit& refit, const LlmService& service, std::uint16_t status,
                                std::string_view body, PreparedBudgetMessages& prepared,
                                const StreamStepRequest& request, std::string_view provider);

}  // namespace ostrel::llm
