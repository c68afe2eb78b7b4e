#pragma once
// Everything known about one source marker of a stored answer, as the
// interface's source panel shows it: the record, written with its keys in
// declaration order (absent optional fields and an empty related list left
// out, `confidence` as its shortest 32-bit decimal, null when not finite),
// and the two small builders every lookup shares. Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evidence/evidence_card.hpp"
#include "infra/records/record.hpp"
#include "tools/tool_results/citation_units.hpp"

namespace ostrel::evidence {

struct SourceReferenceDetail {
  std::string id;  // the normalised marker, e.g. "S3"
  std::optional<std::string> citation_unit_id;
  std::string claim;
  std::string source_type;
  std::string source_id;
  std::string source_title;
  std::string url_or_path;
  std::string locator;
  std::string retrieved_at;
  float confidence = 0;
  std::optional<std::string> patent_id;
  std::optional<std::string> patent_number;
  std::optional<std::string> canonical_url;
  std::optional<std::string> evidence_kind;
  std::optional<std::string> artifact_ref;
  std::optional<std::string> artifact_source;
  std::optional<std::string> artifact_locator;
  bool is_intermediate = false;
  // For an intermediate source: up to three citable markers of the same request.
  std::vector<std::string> related_source_ids;
  std::optional<std::string> request_id;
  std::optional<std::uint32_t> step;

  static constexpr infra::RecordForm form{.name = "SourceReferenceDetail"};
  static void describe(auto& f, auto& r) {
    f.required("id", r.id);
    f.optional("citation_unit_id", r.citation_unit_id);
    f.required("claim", r.claim);
    f.required("source_type", r.source_type);
    f.required("source_id", r.source_id);
    f.required("source_title", r.source_title);
    f.required("url_or_path", r.url_or_path);
    f.required("locator", r.locator);
    f.required("retrieved_at", r.retrieved_at);
    f.required("confidence", r.confidence, tools::ShortestFloatCodec{});
    f.optional("patent_id", r.patent_id);
    f.optional("patent_number", r.patent_number);
    f.optional("canonical_url", r.canonical_url);
    f.optional("evidence_kind", r.evidence_kind);
    f.optional("artifact_ref", r.artifact_ref);
    f.optional("artifact_source", r.artifact_source);
    f.optional("artifact_locator", r.artifact_locator);
    f.required("is_intermediate", r.is_intermediate);
    f.optional("related_source_ids", r.related_source_ids);
    f.optional("request_id", r.request_id);
    f.optional("step", r.step);
  }

  bool operator==(const SourceReferenceDetail&) const = default;
};

// The card's fields of the same names (not its snippet hash nor its
// support), judged intermediate from its source id, locator and claim, with
// the given request and step and no related markers.
SourceReferenceDetail render_source_detail_from_card(const EvidenceCard& card, std::optional<std::string> request_id,
                                                     std::optional<std::uint32_t> step);

// Copies `source` (untrimmed) into `target` when the target is blank and the
// source is not; otherwise leaves the target as it is.
void fill_string_if_empty(std::string& target, const std::string& source);

}  // namespace ostrel::evidence
