#include "llm/window_refit.hpp"

#include <algorithm>

#include "infra/log/log.hpp"
#include "llm/fixed_part_count.hpp"
#include "llm/model_context_length.hpp"
#include "llm/openai/openai_error_classes.hpp"

namespace ostrel::llm {

namespace {

// The window with the server's count of this prompt's fixed part, asked of
// the server where it was not counted before; none where it gives none.
std::optional<ContextWindow> with_counted_fixed_part(ContextWindow window, const StreamStepRequest& request,
                                                     const PreparedBudgetMessages& prepared,
                                                     const infra::Json& tools) {
  const RoleConfig& chat = request.service.chat;
  const std::uint64_t fingerprint = fixed_part_fingerprint(request.system_prompt, tools);
  window.fixed_part = known_fixed_part_count(chat, fingerprint);
  if (!window.fixed_part) {
    const std::optional<std::uint64_t> counted = ask_fixed_part_count(request, tools);
    if (!counted) return std::nullopt;
    window.fixed_part = FixedPartCount{.estimated = prepared.fixed_estimated_tokens, .counted = *counted};
    remember_fixed_part_count(chat, fingerprint, *window.fixed_part);
  }
  return window;
}

}  // namespace

std::expected<std::uint32_t, std::string> fit_attempt(const WindowRefit& refit, const StreamStepRequest& request,
                                                      PreparedBudgetMessages& prepared, const infra::Json& tools) {
  const LlmService& service = request.service;
  const std::optional<ContextWindow>& window = refit.window(service);
  auto fits = populate_total_prompt_metrics(prepared, tools, request.system_prompt, window);
  // A prompt the window cannot take is judged again by the server's count of its fixed part.
  std::optional<ContextWindow> counted;
  if (!fits && window) counted = with_counted_fixed_part(*window, request, prepared, tools);
  if (counted) fits = prompt_fits_window(prepared, counted);
  if (!fits) {
    if (refit.stated_window) forget_refused_window(service.chat);
    if (window) ask_listing_again(service.chat);
    return std::unexpected(std::move(fits.error()));
  }
  return answer_limit_in_window(window, refit.answer_limit(service), prepared.estimated_total_tokens_after,
                                prepared.fixed_estimated_tokens);
}

bool refit_after_window_refusal(WindowRefit& refit, const LlmService& service, std::uint16_t status,
                                std::string_view body, PreparedBudgetMessages& prepared,
                                const StreamStepRequest& request, std::string_view provider) {
  if (!is_input_too_long_error(status, body)) return false;
  const std::optional<std::uint64_t> counted = prompt_tokens_from_error(body);
  const bool newest_alone = holds_only_newest_message(prepared.messages);
  const std::optional<std::uint64_t> window = context_window_from_error(body);
  std::optional<ContextWindow> stated;
  if (window)
    stated = remember_refused_prompt(service.chat, *window, counted, prepared.estimated_total_tokens_after,
                                     prepared.fixed_estimated_tokens);
  ask_listing_again(service.chat);
  // A second refit only where a new count says more than the first one did.
  if (refit.refits >= 2 || (refit.refits == 1 && !(stated && counted))) return false;
  ++refit.refits;
  std::uint32_t budget = service.input_token_budget_retry;
  if (stated) {
    LlmService fitted = service;
    fit_to_context_window(fitted, *stated);
    // The server's count of this prompt measures the retry's fit; without one the half budget bounds it too.
    budget = counted ? fitted.input_token_budget : std::min(budget, fitted.input_token_budget);
    refit.stated_window = stated;
    refit.max_tokens = fitted.max_tokens;
  } else {
    // Without a window to fit, the retry leaves out at least half of what
    // was refused: the same prompt would be refused the same way.
    budget = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(budget, std::max<std::uint64_t>(prepared.estimated_total_tokens_after / 2, 1)));
  }
  // The refit starts from the messages the step was handed, as a first fit would.
  prepared = prepare_messages_for_budget(request.system_prompt, take_unfitted_messages(prepared), budget, true,
                                         service.context_autocompact_pct, request.message_measures,
                                         request.kept_forms, true);
  prepared.server_prompt_tokens = counted;
  prepared.server_counted_newest_alone = counted && newest_alone;
  infra::log_args("INFO",
                  "[llm] provider={} input too long, retrying with compact budget={} refit={} stated_window={} "
                  "counted_prompt_tokens={}",
                  provider, budget, refit.refits, window.value_or(0), counted.value_or(0));
  return true;
}

}  // namespace ostrel::llm
