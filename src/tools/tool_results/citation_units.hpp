#pragma once
// The citation units of a stored tool result (search and fetched records,
// excerpts, file snippets, web results), kept as one JSON array in the file
// the manifest names in `citation_units_path`. The list reads as a whole or
// not at all. Neither the unit's `artifact_ref` nor its read target's is
// compared with the artifact whose file is read.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "tools/tool_results/preferred_read_request.hpp"
#include "tools/tool_results/tool_result_kinds.hpp"

namespace ostrel::tools {

// A 32-bit float written as the shortest decimal that reads back as it, so
// 0.9f is written 0.9 rather than its widened 0.8999999761581421; a value
// that is not finite is written as null.
struct ShortestFloatCodec {
  static constexpr std::string_view typescript = "number | null";
  static constexpr std::string_view zod = "z.nullable(z.number())";
  std::optional<infra::Fault> read(const infra::OrderedJson& json, float& out) const {
    return infra::read_value(json, out);
  }
  infra::OrderedJson write(float value) const;
};

struct ArtifactCitationUnit {
  std::string artifact_ref;
  std::string unit_id;
  CitationUnitKind unit_kind = CitationUnitKind::search_record;
  std::string source_type;
  std::string source_id;
  std::string source_title;
  std::string canonical_url_or_path;
  std::string locator;
  std::string claim_preview;
  float confidence = 0;  // narrowed when read; its range is not checked
  bool citation_ready = false;
  ToolResultPreferredReadRequest read_target;
  std::optional<std::string> patent_id;
  std::optional<std::string> patent_number;
  std::optional<std::string> canonical_url;
  std::optional<std::string> evidence_kind;
  std::optional<std::string> artifact_source;
  std::optional<std::string> artifact_locator;

  static constexpr infra::RecordForm form = infra::stored_record_form("ArtifactCitationUnit");
  static void describe(auto& f, auto& r) {
    f.required("artifact_ref", r.artifact_ref);
    f.required("unit_id", r.unit_id);
    f.required("unit_kind", r.unit_kind);
    f.required("source_type", r.source_type);
    f.required("source_id", r.source_id);
    f.required("source_title", r.source_title);
    f.required("canonical_url_or_path", r.canonical_url_or_path);
    f.required("locator", r.locator);
    f.required("claim_preview", r.claim_preview);
    f.required("confidence", r.confidence, ShortestFloatCodec{});
    f.required("citation_ready", r.citation_ready);
    f.required("read_target", r.read_target);
    f.optional("patent_id", r.patent_id);
    f.optional("patent_number", r.patent_number);
    f.optional("canonical_url", r.canonical_url);
    f.optional("evidence_kind", r.evidence_kind);
    f.optional("artifact_source", r.artifact_source);
    f.optional("artifact_locator", r.artifact_locator);
  }

  bool operator==(const ArtifactCitationUnit&) const = default;
};

// The whole text of a citation-units file; errors end in " at line L column C".
std::expected<std::vector<ArtifactCitationUnit>, std::string> read_citation_units(std::string_view text);

}  // namespace ostrel::tools
