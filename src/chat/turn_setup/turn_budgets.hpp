#pragma once
// The sizes turn setup derives from the model: the context window of a turn,
// and when the recalled memory or the mounted folders' rules weigh enough to
// keep the full system prompt.
#include <cstdint>
#include <optional>
#include <vector>

#include "memory/memory_overlay.hpp"
#include "capability/prompt.hpp"
#include "llm/llm_service.hpp"

namespace ostrel::chat {

inline constexpr std::uint64_t lowest_context_window = 64000;

// The larger of the service's input token budget and 64000.
std::uint64_t turn_context_window(const llm::LlmService& service);

// At least one fragment and at least max(limit / 3, 600) characters.
bool memory_overlay_is_heavy(const std::optional<memory::RuntimeMemoryOverlay>& overlay, std::uint64_t overlay_char_limit);

// 4/3 of min(max(6% of W, 20000), max(3% of W, 1000), 48000), in characters.
std::uint64_t working_context_rich_threshold(std::uint64_t context_window);

// Two or more entries, or summaries reaching the threshold.
bool working_context_is_rich(const std::vector<capability::PromptWorkingContextEntry>& entries, std::uint64_t context_window);

}  // namespace ostrel::chat
