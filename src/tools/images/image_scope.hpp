#pragma once
// The analysis scope of an analyze call and the continuation state that
// works through the figure set of a fetched document three figures at a time.
//
// The work list of a state is its `image_refs` when not empty, else its
// `image_urls`; the first batch holds the figures the model asked for, later
// batches follow the rest in manifest order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/document_fetch_runtime.hpp"
#include "runtime/session_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools::images {

inline constexpr std::uint64_t kImagesPerBatch = 3;
inline constexpr std::string_view kContinuedSelectionReason =
    "Continuing the next patent figure batch from the active image analysis scope.";

struct ImageAnalysisScopePlan {
  std::string scope_kind;  // "recommended", "full_sweep" or "custom"
  std::string selection_reason;
  std::optional<runtime::ImageAnalysisContinuationState> continuation_state;
  std::uint64_t total_in_scope = 0;
  std::uint64_t batch_index = 0;
  std::uint64_t batch_count = 0;
  std::uint64_t remaining_count = 0;

  bool operator==(const ImageAnalysisScopePlan&) const = default;
};

// Blank or absent: "custom"; else one of the three kinds after trimming and
// ASCII lower-casing, or "Invalid scope_kind: ...".
std::expected<std::string, std::string> normalize_image_analysis_scope_kind(const std::optional<std::string>& kind);

std::string default_image_analysis_selection_reason(std::string_view scope_kind);

struct InitialImageScope {
  std::string scope_kind;
  std::optional<documents::ManifestImageMatch> match;  // only for "recommended" and "full_sweep"
};

// The scope of a first batch: the requested kind (a blank one means
// "custom"), else "recommended" for figures of one fetched document and
// "custom" otherwise.
std::expected<InitialImageScope, std::string> resolve_initial_image_analysis_scope(
    const runtime::ToolSessionState& session, const std::optional<std::string>& requested_kind,
    const std::vector<std::string>& urls);

// None when the first batch already held every figure of the document.
std::optional<runtime::ImageAnalysisContinuationState> build_image_analysis_continuation_state(
    const documents::ManifestImageMatch& match, const std::vector<std::string>& urls, std::string_view scope_kind,
    std::string_view instruction, std::string_view selection_reason);

const std::vector<std::string>& continuation_work_list(const runtime::ImageAnalysisContinuationState& state);

// The next at most three entries of the work list.
std::vector<std::string> continuation_batch_inputs(const runtime::ImageAnalysisContinuationState& state);

// The stored count, or one worked out from the positions for states stored without it.
std::uint64_t continuation_batches_completed(const runtime::ImageAnalysisContinuationState& state);

// Moves the state past a successful batch of `inputs_used` images.
void advance_continuation_state(runtime::ImageAnalysisContinuationState& state, std::uint64_t inputs_used,
                                std::uint64_t batch_index, std::string instruction, std::string scope_kind,
                                std::string selection_reason);

// For a state of URLs only whose next URLs no longer validate: the
// manifest's current URLs for the same figures, every figure of the document
// registered again and the state's references filled. The state is unchanged
// on error.
std::expected<void, std::string> refresh_continuation_state_urls_if_needed(
    runtime::ToolSessionState& session, runtime::ImageAnalysisContinuationState& state);

ImageAnalysisScopePlan build_image_analysis_scope_plan(
    std::string_view scope_kind, std::string selection_reason,
    std::optional<runtime::ImageAnalysisContinuationState> state, std::uint64_t total, std::uint64_t batch_index,
    std::uint64_t next_index, std::uint64_t opening);

// UTC now as RFC 3339 with "+00:00".
std::string continuation_timestamp();

}  // namespace ostrel::tools::images
