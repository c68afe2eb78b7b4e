#pragma once
// The two compact views of an images "analyze" result: the direct summary
// (status, counts, scope, batch and continuation facts and a cut excerpt of
// the analysis) merged into the result summary, and the bundle
// representation (the analysis as markdown or the result as JSON, the
// continuation state file, the summary lines, capabilities and counts). Any
// other action has neither. Pure; nothing fails.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools::followup_bundle_images {

inline constexpr std::size_t kAnalysisExcerptChars = 1600;

struct ImagesAnalyzeBatchMetadata {
  std::uint64_t batch_index = 0;
  std::uint64_t batch_count = 0;
  std::optional<std::uint64_t> total_in_scope;
  std::uint64_t remaining_count = 0;
  bool has_more = false;
};

struct ImagesAnalyzeDirectResult {
  std::string status = "ok";
  std::optional<std::uint64_t> images_analyzed;
  std::optional<std::string> analysis_excerpt;
  std::optional<std::string> scope_kind;
  std::optional<std::string> selection_reason;
  std::optional<std::string> continuation_state_id;
  std::optional<ImagesAnalyzeBatchMetadata> batch;
  std::optional<std::uint64_t> estimated_batches_remaining;
  std::optional<std::string> follow_up;
  std::vector<std::string> warnings;
};

// The one variant, tagged "analyze".
struct ImagesDirectResultSummary {
  ImagesAnalyzeDirectResult analyze;

  // {"action": "analyze", every member, null for absent values}.
  infra::Json to_json() const;
};

// A text body is written unchanged, a JSON body indented.
using ImagesFollowupFileBody = std::variant<std::string, infra::Json>;

struct ImagesFollowupBundleFile {
  std::string relative_path;
  ImagesFollowupFileBody body;
};

struct ImagesFollowupBundleManifest {
  std::string primary_kind;  // "analysis_markdown" or "analysis_json"
  std::vector<std::string> capabilities;
  std::optional<std::string> continuation_relative_path;
  infra::Json counts;  // images_analyzed, remaining, total_in_scope
  std::string summary_markdown;
  ImagesFollowupBundleFile primary_file;
  std::vector<ImagesFollowupBundleFile> sidecar_files;
};

// The input's "action" decides when it has one (a non-string one gives
// false), else the result's; "analyze" after trimming and ASCII lower-casing.
bool resolve_images_action(const std::optional<infra::Json>& input, const infra::Json& result);

ImagesAnalyzeDirectResult build_analyze_direct_result(const infra::Json& result);

std::optional<ImagesDirectResultSummary> build_images_direct_result_summary(const std::optional<infra::Json>& input,
                                                                            const infra::Json& result);

std::optional<ImagesFollowupBundleManifest> build_images_followup_bundle_representation(
    const std::optional<infra::Json>& input, const infra::Json& result);

}  // namespace ostrel::tools::followup_bundle_images
