#pragma once
// The evidence card: one citable statement of a source (a web row, a patent
// or paper record, a fetched excerpt, a file snippet, a search statistic),
// numbered later as an [S#] source marker. The record is described once; the
// evidence card index writes it from that description, absent optional
// fields left out and `citation_support` nested.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"

namespace ostrel::evidence {

struct CitationSupport {
  std::string claim;
  std::string locator;
  std::optional<std::string> evidence_kind;
  std::optional<std::string> artifact_ref;

  static constexpr infra::RecordForm form = infra::stored_record_form("CitationSupport");
  static void describe(auto& f, auto& r) {
    f.defaulted("claim", r.claim);
    f.defaulted("locator", r.locator);
    f.optional("evidence_kind", r.evidence_kind);
    f.optional("artifact_ref", r.artifact_ref);
  }

  bool operator==(const CitationSupport&) const = default;
};

struct EvidenceCard {
  std::string id;  // the source marker id once the request's sources are numbered; builders leave it empty
  std::optional<std::string> citation_unit_id;
  std::string claim;
  std::string source_type;
  std::string source_id;
  std::string source_title;
  std::string url_or_path;
  std::string locator;
  std::string snippet_hash;  // "sha256:" + 64 lower-case hex digits
  std::string retrieved_at;
  float confidence = 0;  // written as its exact double widening (0.7 reads 0.699999988079071)
  std::optional<std::string> patent_id;
  std::optional<std::string> patent_number;
  std::optional<std::string> canonical_url;
  std::optional<std::string> evidence_kind;
  std::optional<CitationSupport> citation_support;
  std::optional<std::string> artifact_ref;
  std::optional<std::string> artifact_source;
  std::optional<std::string> artifact_locator;

  static constexpr infra::RecordForm form = infra::stored_record_form("EvidenceCard");
  static void describe(auto& f, auto& r) {
    f.defaulted("id", r.id);
    f.optional("citation_unit_id", r.citation_unit_id);
    f.defaulted("claim", r.claim);
    f.defaulted("source_type", r.source_type);
    f.defaulted("source_id", r.source_id);
    f.defaulted("source_title", r.source_title);
    f.defaulted("url_or_path", r.url_or_path);
    f.defaulted("locator", r.locator);
    f.defaulted("snippet_hash", r.snippet_hash);
    f.defaulted("retrieved_at", r.retrieved_at);
    f.defaulted("confidence", r.confidence);
    f.optional("patent_id", r.patent_id);
    f.optional("patent_number", r.patent_number);
    f.optional("canonical_url", r.canonical_url);
    f.optional("evidence_kind", r.evidence_kind);
    f.optional("citation_support", r.citation_support);
    f.optional("artifact_ref", r.artifact_ref);
    f.optional("artifact_source", r.artifact_source);
    f.optional("artifact_locator", r.artifact_locator);
  }

  bool operator==(const EvidenceCard&) const = default;
};

// A value that turns itself into cards, given the retrieval time text. A type
// meets it with a free function into_evidence_cards(T, std::string_view) in
// the type's own namespace, where argument-dependent lookup finds it (the
// normalised web-search result does, web_evidence_cards.hpp).
template <class T>
concept IntoEvidenceCards = requires(T value, std::string_view retrieved_at) {
  { into_evidence_cards(std::move(value), retrieved_at) } -> std::same_as<std::vector<EvidenceCard>>;
};

// The evidence family of a card, which answers keep apart.
enum class EvidenceLane { PatentPaper, PublicWeb, LocalInternal, Other };

}  // namespace ostrel::evidence
