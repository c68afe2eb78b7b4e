#pragma once
// What the step messages take of turn analysis before it arrives: a tool
// record is covered when a summary line names its call id; the cross-request
// recovery test is complete.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::context_packs {

// Records the summary lines do not cover: 0 without records, all of them
// without summary lines.
std::uint64_t uncovered_tool_continuity_record_count(const std::vector<std::string>& summary_lines,
                                                     const std::vector<infra::Json>& records);

// Only on step 1 of a cross-request candidate: true when the step's messages
// show no tool result and no tool envelope line.
bool cross_request_tool_recovery_needed(std::uint32_t step, bool cross_request_candidate,
                                        const std::vector<llm::AnthropicMessage>& messages);

}  // namespace ostrel::context_packs
