/*
 * Turns the service's token budget and some character counts into the limits and yes-or-no weights
 * that turn setup uses, keeping no state between calls.
 */
#include "chat/turn_setup/turn_budgets.hpp"

#include <algorithm>

#include "infra/text/utf8.hpp"

namespace ostrel::chat {

std::uint64_t turn_context_window(const llm::LlmService& service) {
  return std::max<std::uint64_t>(service.input_token_budget, lowest_context_window);
}

bool memory_overlay_is_heavy(const std::optional<memory::RuntimeMemoryOverlay>& overlay, std::uint64_t overlay_char_limit) {
  if (!overlay || overlay->selected_fragments == 0) return false;
  // With a limit of 1200 a third is 400, so the floor of 600 applies; with 3000 the bar is 1000.
  return overlay->chars >= std::max<std::uint64_t>(overlay_char_limit / 3, 600);
}

std::uint64_t working_context_rich_threshold(std::uint64_t context_window) {
  const std::uint64_t six_percent = context_window * 6 / 100;
  const std::uint64_t three_percent = context_window * 3 / 100;
  const std::uint64_t budget = std::min({std::max<std::uint64_t>(six_percent, 20000),
                                         std::max<std::uint64_t>(three_percent, 1000), std::uint64_t{48000}});
  // A window of 200000 gives the terms 20000, 6000 and 48000, so the budget is 6000 and the result
  // 8000.
  return budget * 4 / 3;
}

bool working_context_is_rich(const std::vector<capability::PromptWorkingContextEntry>& entries, std::uint64_t context_window) {
  if (entries.size() >= 2) return true;
  std::uint64_t chars = 0;
  for (const auto& entry : entries) chars += infra::utf8_char_count(entry.rules_summary);
  return chars >= working_context_rich_threshold(context_window);
}

}  // namespace ostrel::chat
