/*
 * Completes the JSON result of an image analysis. One function writes the batch plan's progress
 * into it, together with a summary and a hint for continuing; the other merges in warnings. Keys
 * they set replace values already there.
 */
#include "tools/images/image_result.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "infra/saturating.hpp"

namespace ostrel::tools::images {

using infra::Json;

std::expected<Json, std::string> enrich_image_analysis_result(Json result, const ImageAnalysisScopePlan& plan) {
  if (!result.is_object()) return std::unexpected("Invalid image analysis result payload");
  bool has_more = plan.remaining_count != 0;
  result["scope_kind"] = plan.scope_kind;
  result["batch_index"] = plan.batch_index;
  result["batch_count"] = plan.batch_count;
  result["total_in_scope"] = plan.total_in_scope;
  result["remaining_count"] = plan.remaining_count;
  result["has_more"] = has_more;
  result["selection_reason"] = plan.selection_reason;
  // Adding 2 before the division rounds up when a batch holds three images: 4 remaining give 6 / 3
  // = 2. The 2 is tied to that size and must change with it. The saturating sum keeps a huge count
  // from wrapping to a small one.
  result["estimated_batches_remaining"] = infra::saturating_add(plan.remaining_count, 2) / kImagesPerBatch;
  // The id is written even for the last batch, but the hint to continue needs images that remain.
  if (plan.continuation_state) {
    const std::string& id = plan.continuation_state->continuation_state_id;
    result["continuation_state_id"] = id;
    if (has_more) {
      result["follow_up"] = fmt::format(
          "Use images.analyze with continuation_state_id={} to continue the next batch. Keep the same instruction "
          "unless the user refines the goal.",
          id);
    }
  }
  // The key is tested first because operator[] would add it as null. A missing, negative,
  // fractional or non-numeric count is summarised as 0, while the result's own member stays as it
  // is.
  const Json* analyzed = result.contains("images_analyzed") ? &result["images_analyzed"] : nullptr;
  bool whole = analyzed != nullptr && (analyzed->is_number_unsigned() ||
                                      (analyzed->is_number_integer() && analyzed->get<std::int64_t>() >= 0));
  std::uint64_t images_analyzed = whole ? analyzed->get<std::uint64_t>() : 0;
  result["result_summary"] = Json{{"images_analyzed", images_analyzed},
                                  {"batch_index", plan.batch_index},
                                  {"batch_count", plan.batch_count},
                                  {"total_in_scope", plan.total_in_scope},
                                  {"remaining_count", plan.remaining_count},
                                  {"has_more", has_more}};
  return result;
}

void append_image_analysis_warnings(Json& result, const std::vector<std::string>& warnings) {
  // Without new warnings the existing ones are left exactly as they are, neither sorted nor rid of
  // duplicates.
  if (warnings.empty() || !result.is_object()) return;
  std::vector<std::string> merged;
  // Texts are copied out before the old member is erased; a value that is not an array, and
  // entries that are not texts, are dropped.
  if (auto existing = result.find("warnings"); existing != result.end()) {
    if (existing->is_array())
      for (const auto& value : *existing)
        if (value.is_string()) merged.push_back(value.get<std::string>());
    result.erase(existing);
  }
  merged.insert(merged.end(), warnings.begin(), warnings.end());
  // unique removes only neighbouring duplicates, so sorting must come first: "b", "a" merged with
  // "b" gives "a", "b".
  std::sort(merged.begin(), merged.end());
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  result["warnings"] = merged;
}

}  // namespace ostrel::tools::images
