#pragma once
// The sources block the system closes an answer with: a localised heading,
// one line per source card the answer cites (under the marker it uses), up
// to 20 balanced further cards, or, without any visible card, up to ten tool
// run summary lines; grouped by evidence lane when the evidence is mixed.
// Lines read back with the model-appendix reader. Pure functions.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/appendix_language.hpp"
#include "evidence/evidence_card.hpp"

namespace ostrel::evidence {

struct SourceBlockEntry {
  std::string line;
  EvidenceLane lane = EvidenceLane::Other;

  bool operator==(const SourceBlockEntry&) const = default;
};

struct AutoSourcesBlockResult {
  std::string block_text;  // ends with a line break, or empty
  std::vector<SourceBlockEntry> entries;
  std::vector<EvidenceCard> listed_cards;  // one per card line, `id` the line's marker
  // Tools produced output paths and no summary line records where their data came from.
  bool untraced_outputs = false;
};

// What the lines of one block share.
struct SourceListingState {
  std::set<std::string> listed_keys;
  std::set<std::string> used_markers;
  std::uint64_t counter = 1;
  std::vector<SourceBlockEntry> entries;
  std::vector<EvidenceCard> listed_cards;
};

// Lists a card not listed before, as '- [S3] patent CN115000000A, "title",
// url, locator: ..., retrieved_at: ...', under `marker` (a cited marker
// already in use) or its own free marker or the next free one.
void list_auto_source_card(SourceListingState& state, const EvidenceCard& card,
                           const std::optional<std::string>& marker);

AutoSourcesBlockResult build_auto_sources_block_result_with_provenance(
    std::string_view body, const std::vector<EvidenceCard>& visible_cards, bool has_visible_card,
    const std::vector<std::string>& tool_summary_lines, std::size_t output_path_count, bool mixed_evidence,
    AppendixLanguage language);

}  // namespace ostrel::evidence
