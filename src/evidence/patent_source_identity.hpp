#pragma once
// How two source cards are recognised as the same patent, which of them
// holds more of it, and how their metadata are merged. Pure functions.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "evidence/evidence_card.hpp"

namespace ostrel::evidence {

struct PatentSourceIdentity {
  enum class Kind : std::uint8_t { PatentId, PatentNumber };
  Kind kind = Kind::PatentId;
  std::string value;  // a trimmed, lower-cased patent id, or a normalised patent number

  struct Hash {
    std::size_t operator()(const PatentSourceIdentity& identity) const {
      return std::hash<std::string>{}(identity.value) ^ static_cast<std::size_t>(identity.kind);
    }
  };
  using Seen = std::unordered_set<PatentSourceIdentity, Hash>;

  // Those of a card whose source type is "patent" (ASCII case ignored), from
  // its patent id, patent number, source id, canonical URL and address, in
  // this order without repeats; none for any other card.
  static std::vector<PatentSourceIdentity> identities_from_card(const EvidenceCard& card);
  static std::optional<PatentSourceIdentity> from_patent_id(std::string_view patent_id);
  // "patent:<id>" or "pn:<number>", ASCII case ignored.
  static std::optional<PatentSourceIdentity> from_source_id(std::string_view source_id);
  // The `patentId` parameter of a patent page address, quotes, brackets and
  // trailing punctuation removed.
  static std::optional<PatentSourceIdentity> from_patent_url(std::string_view url);
  static void push_identity(std::vector<PatentSourceIdentity>& identities, Seen& seen,
                            std::optional<PatentSourceIdentity> identity);

  bool operator==(const PatentSourceIdentity&) const = default;
};

// How much of a patent a card holds, 0 to 4: a whole fetched document ranks
// highest, then a fetched excerpt, a fetched record, a search record.
struct PatentSourcePreference {
  int rank = 0;
  static PatentSourcePreference from_card(const EvidenceCard& card);
};

// 0 for a fetched excerpt, 1 for a search record (by kind or locator),
// nothing otherwise; lower is better support for a claim.
std::optional<int> citation_support_priority(std::optional<std::string_view> evidence_kind, std::string_view locator);

// The card's own support, else one made of its claim, locator, kind and
// artifact when its kind or locator has a support priority.
std::optional<CitationSupport> citation_support_from_card(const EvidenceCard& card);

// Blank, or a placeholder title of a fetched patent or of a patent tool's record.
bool is_generic_patent_source_title(std::string_view title);

// Fills what `target` lacks from `other` (support when better, patent id and
// number, canonical URL, address, a non-placeholder title, claim) and, for a
// patent card, rewrites its source id from its patent id or number.
void merge_patent_card_metadata(EvidenceCard& target, const EvidenceCard& other);

}  // namespace ostrel::evidence
