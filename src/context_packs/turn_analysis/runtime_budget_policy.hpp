#pragma once
// The runtime budget policy of a turn and its steps: the character budget of
// the long-term memory block and how recalled fragments are cut (both scaled
// from the turn's context window), how many of the running request's tool
// results a step's tool lines do not mention, and whether the first step of
// a continuing turn sees no trace of tool work at all. Pure apart from
// MEMORY_CONTEXT_MAX_CHARS, read once per process; nothing here fails or logs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/conversation.hpp"
#include "llm/message_refs.hpp"

namespace ostrel::context_packs {

// MEMORY_CONTEXT_MAX_CHARS as an override: trimmed decimal digits (one
// leading "+") of at least 500; anything else is no override.
std::optional<std::uint64_t> parse_memory_context_max_chars(std::optional<std::string_view> text);

// The override (read once through the settings, remote overrides first),
// else 4 * clamp(window / 100, 700, 6000).
std::uint64_t runtime_memory_overlay_char_limit(std::uint64_t context_window);

struct SemanticRecallRenderBudget {
  std::uint64_t fragment_count = 0;
  std::uint64_t quarter_limit = 0;
  std::uint64_t third_limit = 0;
  std::uint64_t half_limit = 0;
  std::uint64_t two_thirds_limit = 0;

  bool operator==(const SemanticRecallRenderBudget&) const = default;
};

// The recall budget for the memory block limit of the window.
SemanticRecallRenderBudget semantic_recall_render_budget(std::uint64_t context_window);
// The same for a given memory block limit.
SemanticRecallRenderBudget semantic_recall_render_budget_for_limit(std::uint64_t overlay_char_limit);

// The key's non-blank string, trimmed, from the payload's "result_summary"
// first, then from its top level.
std::optional<std::string> tool_result_string_field(const infra::Json& payload, std::string_view key);

// The file name of a path (backslashes read as "/"), ASCII lower-cased; no
// token for a blank text or a path ending in a separator.
std::vector<std::string> normalized_path_name_tokens(std::string_view text);

// Payloads that no tool line covers: 0 without payloads, all of them without
// lines. A line covers a document search result with a count and an identity
// list by starting with "document_search "; otherwise by naming one of the
// payload's path, handle, state or process tokens; a payload without tokens
// by naming its tool. Lines compare trimmed and ASCII lower-cased.
std::uint64_t uncovered_tool_continuity_record_count(const std::vector<std::string>& tool_lines,
                                                     const std::vector<infra::Json>& payloads);

// Only on step 1 of a continuing turn: true when no message holds a tool
// result and no message's first text block has a tool-envelopes lane listing
// anything but "none".
bool cross_request_tool_recovery_needed(std::uint32_t step, bool continuation, llm::MessageRefs messages);

}  // namespace ostrel::context_packs
