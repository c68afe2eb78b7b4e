#pragma once
// Finding one source marker in each place a stored answer's sources live: a
// rebuilt evidence view, the request's evidence card index and the sources
// list of the answer text; and completing a found detail from the view's
// citation units. The marker is an id normalize_source_marker_id gave. All
// total: unreadable files, lines and values are passed over, and a marker
// found nowhere gives no detail.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "evidence/evidence_session_view.hpp"
#include "evidence/source_reference_detail.hpp"

namespace ostrel::evidence {

// The marker among the view's request-scoped source cards, with the step and
// request the view holds for the card's citation unit.
std::optional<SourceReferenceDetail> find_source_reference_in_view(std::string_view marker,
                                                                   const EvidenceSessionView& view);

// The last line of <index_dir>/<sanitised request id>/evidence_cards.jsonl
// whose card names the marker, and that file. The detail's request id is the
// folder's name; its step is the line's when it fits 32 bits; its
// `citation_unit_id` is kept exactly as stored.
std::optional<std::pair<SourceReferenceDetail, std::filesystem::path>> find_source_reference_by_request(
    const std::filesystem::path& index_dir, std::string_view request_id, std::string_view marker);

// For an intermediate detail, up to three other markers of the index file
// whose cards are citable: those of the detail's own step first, then higher
// steps (a line without one counts as step 0), within a step the later lines
// first. A detail that is not intermediate gets none.
SourceReferenceDetail enrich_source_reference_detail(SourceReferenceDetail detail,
                                                     const std::filesystem::path& index_file);

// The marker among the sources list of an answer text, with the given request
// and no step.
std::optional<SourceReferenceDetail> find_source_reference_in_response_text(std::string_view text,
                                                                            std::optional<std::string> request_id,
                                                                            std::string_view marker);

// The detail completed from the first citation unit of the view that matches
// it (by unit identity when it names a unit, else by source id, locator and
// address); unchanged when none does. Its id, claim and related markers stay.
SourceReferenceDetail hydrate_source_reference_detail_from_view(SourceReferenceDetail detail,
                                                                const EvidenceSessionView& view);

}  // namespace ostrel::evidence
