#pragma once
// Cards from the rows of the product's patent data tools (search, bibliography,
// claims, description, record), told apart by tool name. Rows come from the
// result's `data` (or `data.results`, or `results`), then from its
// `structuredContent` when the result itself gave no card.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "infra/text/json.hpp"

namespace ostrel::evidence {

enum class DirectPatentToolKind { Search, Bibliography, Claims, Description, Record };

// By the first word of the kind table the ASCII lower-cased name contains:
// "search_patents", "bibliography", "claim", "description"/"detail_text",
// "patent". The caller checks that the name names a product tool.
std::optional<DirectPatentToolKind> direct_patent_tool_kind(std::string_view tool_name);

enum class DirectPatentIdentityKind { PatentId, PatentNumber };

// One row picked for carding.
struct QuillopDirectPatentRecord {
  DirectPatentIdentityKind identity_kind = DirectPatentIdentityKind::PatentId;
  std::string identity;  // the lower-cased patent id, or the normalised patent number
  std::optional<std::string> patent_id;
  std::optional<std::string> patent_number;
  const infra::Json* row = nullptr;
};

// The row's `bibliographic_data.invention_title`: the text of the first
// element whose `lang` is "cn" (ASCII case ignored), else the first element
// with a text.
std::optional<std::string> localized_patent_title_from_bibliography(const infra::Json& row);

// At most 60 rows per root, one card per identity; cards without id, time
// stamp taken by the caller.
std::vector<EvidenceCard> build_direct_patent_cards(DirectPatentToolKind kind, const infra::Json& result,
                                                    std::string_view retrieved_at);

}  // namespace ostrel::evidence
