#pragma once
// The evidence card index of one answered request:
// <session folder>/source_index/<sanitised request id>/evidence_cards.jsonl,
// one compact {"card":{...},"step":N} line per card, keys sorted. The file is
// replaced whole (temporary file, sync, rename), so a failed or interrupted
// write leaves the previous file or the new one, never some of the cards.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::evidence {

// The index file of a request (the request id passed through
// sanitize_path_segment, "item" when nothing is left).
std::filesystem::path evidence_card_index_path(const std::filesystem::path& session_dir, std::string_view request_id);

// One line of the index, without its line feed.
std::string evidence_card_index_line(const EvidenceCard& card, std::uint32_t step);

// An empty list succeeds and touches nothing. Errors: "Failed to create
// evidence dir: {reason}", "Failed to open evidence index: {reason}".
std::expected<void, std::string> persist_evidence_cards(const runtime::SessionState& session,
                                                        std::string_view request_id, std::uint32_t step,
                                                        const std::vector<EvidenceCard>& cards);

}  // namespace ostrel::evidence
