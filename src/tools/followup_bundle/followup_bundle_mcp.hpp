#pragma once
// What the follow-up bundle of a generic MCP result is made of: the primary
// payload (structured content, else the first text item parsed as JSON or
// kept as text, else the whole result) with its kind, the counts and the
// continuation flag a caller can act on, a small preview, and the three files
// the bundle proposes (manifest, summary, primary data). The direct summary
// also feeds the digests' generic MCP fields. Pure; nothing fails. The
// primary file reads the result in place, which must outlive the artifacts:
// a large result is never copied into a text of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/followup_bundle/bundle_file_content.hpp"

namespace ostrel::tools::followup_bundle_mcp {

enum class GenericMcpPrimaryPayloadKind { structured, text, text_preview, none };
enum class GenericMcpPrimaryFileKind { results_ndjson, result_json };

std::string_view payload_kind_text(GenericMcpPrimaryPayloadKind kind);
std::string_view file_kind_text(GenericMcpPrimaryFileKind kind);

struct GenericMcpDirectResultSummary {
  GenericMcpPrimaryPayloadKind primary_payload_kind = GenericMcpPrimaryPayloadKind::none;
  std::optional<std::uint64_t> returned_count;
  std::optional<std::uint64_t> total_count;
  std::optional<bool> has_more;
  bool files_followup_allowed = false;
  std::uint64_t path_handles_count = 0;
  infra::Json semantic_preview;

  // The object of these keys; absent counts and flag left out.
  infra::Json to_json() const;
};

struct GenericMcpFollowupBundleManifest {
  std::string bundle_version = "v1";
  std::string tool_name;
  GenericMcpPrimaryPayloadKind primary_payload_kind = GenericMcpPrimaryPayloadKind::none;
  GenericMcpPrimaryFileKind primary_file_kind = GenericMcpPrimaryFileKind::result_json;
  std::string primary_file_path;
  std::string summary_file_path = "summary.md";
  std::optional<std::uint64_t> returned_count;
  std::optional<std::uint64_t> total_count;
  std::optional<bool> has_more;
  bool files_followup_allowed = false;
  std::uint64_t path_handles_count = 0;

  // Members in field order, absent ones left out.
  infra::OrderedJson to_json() const;
};

struct GenericMcpBundleFile {
  std::string relative_path;
  std::string media_type;
  tool_followup_bundle::BundleFileContent content;  // the manifest's and the summary's: text
};

struct GenericMcpFollowupBundleBlueprint {
  GenericMcpFollowupBundleManifest manifest;
  std::vector<GenericMcpBundleFile> files;  // manifest.json, summary.md, the primary file
};

struct GenericMcpFollowupArtifacts {
  GenericMcpDirectResultSummary direct_result_summary;
  GenericMcpFollowupBundleBlueprint bundle_blueprint;
  // The value the primary file reads, when it was read from a text of the result.
  std::shared_ptr<const infra::Json> read_payload;
};

GenericMcpFollowupArtifacts build_generic_mcp_followup_artifacts(std::string_view tool_name, const infra::Json& result);
// The direct summary of those artifacts alone, without the bundle's files.
GenericMcpDirectResultSummary build_generic_mcp_direct_result_summary(const infra::Json& result);

// Exposed for tests: at most `max_chars` scalar values, then "…" when cut.
std::string truncate_chars(std::string_view text, std::size_t max_chars);
std::optional<bool> extract_has_more(const infra::Json& value);
std::optional<std::uint64_t> first_u64_at_paths(const infra::Json& value,
                                                const std::vector<std::vector<std::string_view>>& paths);
infra::Json compact_for_preview(const infra::Json& value, int depth);

}  // namespace ostrel::tools::followup_bundle_mcp
