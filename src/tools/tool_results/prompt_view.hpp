#pragma once
// The compact view of a result's rows that the model sees inside a
// tool-result envelope; read back only as the envelope's `prompt_view`.
// `kind`, `basis` and `completeness` are free text; the rows and the summary
// are kept as JSON values, unread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::tools {

struct ToolResultPromptViewV1 {
  std::uint32_t schema_version = 0;
  std::string kind;
  std::string basis;
  std::string completeness;
  std::vector<std::string> omitted_fields;
  std::vector<std::string> omitted_paths;
  std::vector<std::string> usage_hints;
  std::optional<std::vector<infra::Json>> rows;
  std::optional<infra::Json> summary;

  static constexpr infra::RecordForm form = infra::stored_record_form("ToolResultPromptViewV1");
  static void describe(auto& f, auto& r) {
    f.required("schema_version", r.schema_version);
    f.required("kind", r.kind);
    f.required("basis", r.basis);
    f.required("completeness", r.completeness);
    f.defaulted("omitted_fields", r.omitted_fields);
    f.defaulted("omitted_paths", r.omitted_paths);
    f.defaulted("usage_hints", r.usage_hints);
    f.optional("rows", r.rows);
    f.optional("summary", r.summary);
  }

  bool operator==(const ToolResultPromptViewV1&) const = default;
};

// From the value under an envelope's `prompt_view` (errors without a position).
std::expected<ToolResultPromptViewV1, std::string> read_prompt_view(const infra::Json& value);

}  // namespace ostrel::tools
