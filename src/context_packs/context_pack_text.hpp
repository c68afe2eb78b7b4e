#pragma once
// The text form of a context pack: "<history_tail>", the six lanes in fixed
// order, each between its own opening and closing tag lines, the guardrail
// lines, "</history_tail>". Older packs may use the "<ucmf_context_pack>"
// wrapper instead; readers accept both. Lengths count characters. Pure.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context_packs/context_pack_draft.hpp"
#include "llm/conversation.hpp"

namespace ostrel::context_packs {

inline constexpr std::array<std::string_view, 6> context_pack_lane_tags{
    "lane_mission_recap", "lane_task_state",      "lane_phase_state",
    "lane_evidence_cards", "lane_recent_dialogue", "lane_tool_envelopes"};

using ContextPackLaneTexts = std::array<std::string_view, 6>;  // in lane order

std::string render_context_pack_text(const ContextPackLaneTexts& lanes, const std::vector<std::string>& guardrails);

// The size of the format with six empty lanes: 292 without guardrail lines.
std::uint64_t context_pack_fixed_chars(const std::vector<std::string>& guardrails);

// The lines that fit the limit, joined with line feeds ("- " put before each
// with `bullets`); "none" when none fits, except that an unbulleted first line
// that is too long comes back cut to the limit.
std::string render_ranked_lines(const std::vector<std::string>& lines, std::uint64_t limit, bool bullets);

// The first `chars` characters, no marker.
std::string truncate_pack_text(std::string_view text, std::uint64_t chars);

// Every lane whole: all dialogue lines, every tool line with its bullet.
std::string render_full_context_pack_text(const ContextPackDraft& draft);
// Its characters, counted without rendering it.
std::uint64_t full_context_pack_chars(const ContextPackDraft& draft);

// A pack text as the system injects it into a conversation: a block of its
// own kind, sent as the text itself, so the projection tells it from what a
// user typed (a user's text holding "<history_tail>" stays conversation).
inline constexpr std::string_view context_pack_block_kind = "context_pack";
llm::ContentBlock context_pack_block(std::string text);

}  // namespace ostrel::context_packs
