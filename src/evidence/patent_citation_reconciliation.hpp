#pragma once
// Repairs the patent citations of a final answer without a model call: every
// line that names exactly one patent known from the request's source cards
// ends up with that patent's one marker right behind the mention (the link
// rebuilt without markers in its label); a line naming several known patents,
// or a patent whose cards give no single best marker, loses its markers and
// is reported. Sources sections and patent tables (repaired cell by cell
// elsewhere) are left alone. Pure function.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"

namespace ostrel::evidence {

// The markers already attached to one patent mention.
struct PatentLineMarkerState {
  std::vector<std::string> markers;        // label markers, then patent markers of the segment
  std::vector<std::string> label_markers;  // written inside the anchoring link's label
};

struct PatentCitationReconciliation {
  std::string text;
  std::vector<std::string> diagnostics;  // one per unresolved line
  std::size_t repaired_lines = 0;
};

// A blank answer, or cards that cite no patent, come back as given. Otherwise
// the lines are joined with '\n' again ("\r\n" becomes "\n", a final break
// goes). A line whose patent appears only inside a link's url is kept as it is.
PatentCitationReconciliation reconcile_patent_citations(std::string_view text, const std::vector<EvidenceCard>& cards);

}  // namespace ostrel::evidence
