#pragma once
// Cards from patent and paper fetch results (one per fetched item) and from
// patent and paper search results (one per result row with an address).
// Items that cannot be cited are skipped and still count toward the limits.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "infra/text/json.hpp"

namespace ostrel::evidence {

inline constexpr std::size_t fetch_items_max = 60;
inline constexpr std::size_t search_items_default_max = 120;
inline constexpr std::string_view search_items_max_setting = "QUILLOP_EVIDENCE_MAX_PER_SEARCH";

// The setting's value: trimmed unsigned decimal ("+" allowed) of at least 20;
// anything else, or none, gives 120.
std::size_t search_items_max_from(std::optional<std::string_view> setting);
// Read from the environment on first use and kept for the process.
std::size_t search_items_max();

// The first 60 items of `results` (else `items`).
std::vector<EvidenceCard> build_fetch_result_cards(const infra::Json& result, std::string_view retrieved_at);

// The first `max_items` items of `results`.
std::vector<EvidenceCard> build_search_result_cards(const infra::Json& result, std::string_view retrieved_at,
                                                    std::size_t max_items);

}  // namespace ostrel::evidence
