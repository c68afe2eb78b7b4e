/*
 * Returns a constant zero size estimate, whatever session, history or request id comes in.
 */
#include "chat/prompt/system_prompt.hpp"

namespace ostrel::chat {

std::uint64_t estimate_registry_budget_for_request(const runtime::SessionState&,
                                                   const std::vector<llm::AnthropicMessage>&, std::string_view) {
  return 0;
}

}  // namespace ostrel::chat
