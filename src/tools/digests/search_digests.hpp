#pragma once
// Digests of patent and paper searches and document fetches: how many
// documents matched and came back, the first patent numbers, assignees and
// identities, the replay files and path handles of a search; the counts,
// image picture, compact rows and manifest of a fetch. Pure; never fails.
#include "infra/text/json.hpp"

namespace ostrel::tools {

// Built from the standard search value (the result itself or its
// normalisation): every key is read from that value and its rows.
infra::Json build_standard_search_digest(const infra::Json& search);

infra::Json build_patent_paper_fetch_context_delta(const infra::Json& input, const infra::Json& result);

}  // namespace ostrel::tools
