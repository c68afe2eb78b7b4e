/*
 * Classifies a document and names its source, trusting metadata before the web address. Both
 * metadata functions walk a list of fields from most to least explicit and return at the first
 * usable one, with blank or unusable values falling through to the next. The address is the last
 * resort in both, so each always returns a value.
 */
#include "evidence/document_source_types.hpp"

#include <array>
#include <optional>

#include "evidence/identity_keys.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

struct SourceTypeMarkers {
  std::string_view source_type;
  std::array<std::string_view, 6> markers;  // unused slots stay empty
};

// Tested in this order; the first class with a contained marker wins.
constexpr std::array<SourceTypeMarkers, 3> source_type_markers = {{
    {"patent", {"patents.google.", "uspto.gov", "epo.org", "/patent/"}},
    {"paper", {"arxiv.org", "doi.org", "acm.org", "ieeexplore", "sciencedirect", "springer"}},
    {"news", {"reuters", "bloomberg", "bbc.", "wsj.com", "news."}},
}};

bool nonblank(const std::optional<std::string>& text) {
  return text && !infra::trim_whitespace(*text).empty();
}

}  // namespace

std::string evidence_source_type_from_url(std::string_view url) {
  const std::string lowered = infra::ascii_lowercase(url);
  // The emptiness test is needed because the patent row fills four of its six slots, and searching
  // for an empty marker succeeds at position 0, which would class every address as "patent".
  // Markers match anywhere in the address, so one holding both "/patent/" and "news." is a patent.
  for (const auto& entry : source_type_markers)
    for (std::string_view marker : entry.markers)
      if (!marker.empty() && lowered.find(marker) != std::string::npos) return std::string(entry.source_type);
  return "web";
}

std::string source_type_from_metadata(const documents::registry::DocumentMetadata& metadata, std::string_view url) {
  // " Paper " is accepted as "paper"; a kind outside the four, such as "blog", is ignored and the
  // ids decide.
  if (metadata.source_kind) {
    std::string kind = infra::ascii_lowercase(infra::trim_whitespace(*metadata.source_kind));
    if (kind == "web" || kind == "news" || kind == "paper" || kind == "patent") return kind;
  }
  // A paper id is tested before a patent id here, while preferred_source_identity tries the patent
  // id first. A document with both can thus have the type "paper" and an identity made from its
  // patent id.
  if (nonblank(metadata.paper_id)) return "paper";
  if (nonblank(metadata.patent_id)) return "patent";
  if (metadata.patent_number && normalize_patent_number(*metadata.patent_number)) return "patent";
  return evidence_source_type_from_url(url);
}

std::string preferred_source_identity(const documents::registry::DocumentMetadata& metadata, std::string_view url) {
  // A given identity is trimmed and lower-cased but not passed through the key normalisers below.
  if (metadata.source_identity) {
    std::string identity = infra::ascii_lowercase(infra::trim_whitespace(*metadata.source_identity));
    if (!identity.empty()) return identity;
  }
  if (metadata.patent_id)
    if (auto key = normalize_patent_identity_key(*metadata.patent_id)) return *key;
  if (metadata.paper_id)
    if (auto key = normalize_paper_identity_key(*metadata.paper_id)) return *key;
  if (metadata.patent_number)
    if (auto number = normalize_patent_number(*metadata.patent_number)) return "pn:" + *number;
  // Documents without usable metadata whose addresses give the same key share one identity.
  return "url:" + normalize_url_key(url);
}

}  // namespace ostrel::evidence
