/*
 * Reads the loosely typed result of an image analysis into one typed record, then renders that
 * record as a direct summary or as the files of a follow-up bundle. Both builders first check the
 * action and answer nothing for another one, then share the same extraction, so the two views
 * agree on status, batch and warnings. Fields of the wrong type are treated as absent rather than
 * as errors. The bundle goes back to the raw result for the full analysis, because the record
 * keeps an excerpt.
 */
#include "tools/followup_bundle/followup_bundle_images.hpp"

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools::followup_bundle_images {
namespace {

using infra::Json;

// A key that is present with a null value gives a pointer to that null, not nullptr; callers that
// care must check the type themselves.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// A JSON number holding a non-negative integer; nothing else.
std::optional<std::uint64_t> count_of(const Json& result, std::string_view key) {
  const Json* value = member(result, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // The unsigned case has to come first: an unsigned number also counts as an integer, and one
  // above the int64 range would turn negative here. A float such as 3.0 passes neither test and
  // gives no count.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

// A blank string counts as absent, so "  " gives nullopt and " ok " gives "ok".
std::optional<std::string> trimmed_text(const Json& result, std::string_view key) {
  const Json* value = member(result, key);
  if (!value || !value->is_string()) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json ImagesDirectResultSummary::to_json() const {
  const ImagesAnalyzeDirectResult& r = analyze;
  Json batch = nullptr;
  // Stays null unless the batch group was built; inside it, a missing total_in_scope is null by
  // itself.
  if (r.batch)
    batch = Json{{"batch_index", r.batch->batch_index},
                 {"batch_count", r.batch->batch_count},
                 {"total_in_scope", or_null(r.batch->total_in_scope)},
                 {"remaining_count", r.batch->remaining_count},
                 {"has_more", r.batch->has_more}};
  return Json{{"action", "analyze"},
              {"status", r.status},
              {"images_analyzed", or_null(r.images_analyzed)},
              {"analysis_excerpt", or_null(r.analysis_excerpt)},
              {"scope_kind", or_null(r.scope_kind)},
              {"selection_reason", or_null(r.selection_reason)},
              {"continuation_state_id", or_null(r.continuation_state_id)},
              {"batch", std::move(batch)},
              {"estimated_batches_remaining", or_null(r.estimated_batches_remaining)},
              {"follow_up", or_null(r.follow_up)},
              {"warnings", r.warnings}};
}

bool resolve_images_action(const std::optional<Json>& input, const Json& result) {
  const Json* action = input ? member(*input, "action") : nullptr;
  // The result is consulted when the input lacks the key. An input of {"action": null} does have
  // it, so the answer is false even if the result says "analyze".
  if (!action) action = member(result, "action");
  if (!action || !action->is_string()) return false;
  return infra::ascii_lowercase(infra::trim_whitespace(action->get_ref<const std::string&>())) == "analyze";
}

ImagesAnalyzeDirectResult build_analyze_direct_result(const Json& result) {
  ImagesAnalyzeDirectResult out;
  const auto remaining = count_of(result, "remaining_count");
  const auto index = count_of(result, "batch_index");
  const auto count = count_of(result, "batch_count");
  // The batch facts stand or fall together: if one of these three counts is missing or not a
  // count, there is no batch, and total_in_scope is dropped with it.
  if (remaining && index && count) {
    const Json* has_more = member(result, "has_more");
    // A boolean has_more wins even over the count: remaining 3 with has_more false stays false.
    // Without a boolean, remaining 3 gives true and remaining 0 gives false.
    out.batch = ImagesAnalyzeBatchMetadata{
        .batch_index = *index,
        .batch_count = *count,
        .total_in_scope = count_of(result, "total_in_scope"),
        .remaining_count = *remaining,
        .has_more = has_more && has_more->is_boolean() ? has_more->get<bool>() : *remaining != 0};
  }
  out.status = trimmed_text(result, "status").value_or("ok");
  out.images_analyzed = count_of(result, "images_analyzed");
  out.estimated_batches_remaining = count_of(result, "estimated_batches_remaining");
  if (auto analysis = trimmed_text(result, "analysis")) {
    // A prefix shorter than the text means it was cut. The "..." is added after the cut, so a cut
    // excerpt runs three characters past the limit.
    std::string_view prefix = infra::utf8_prefix(*analysis, kAnalysisExcerptChars);
    out.analysis_excerpt = prefix.size() == analysis->size() ? *analysis : std::string(prefix) + "...";
  }
  out.scope_kind = trimmed_text(result, "scope_kind");
  out.selection_reason = trimmed_text(result, "selection_reason");
  out.continuation_state_id = trimmed_text(result, "continuation_state_id");
  out.follow_up = trimmed_text(result, "follow_up");
  // Blank and non-string entries are skipped, and the rest keep their order.
  if (const Json* warnings = member(result, "warnings"); warnings && warnings->is_array())
    for (const auto& warning : *warnings)
      if (warning.is_string())
        if (std::string_view text = infra::trim_whitespace(warning.get_ref<const std::string&>()); !text.empty())
          out.warnings.emplace_back(text);
  return out;
}

std::optional<ImagesDirectResultSummary> build_images_direct_result_summary(const std::optional<Json>& input,
                                                                            const Json& result) {
  if (!resolve_images_action(input, result)) return std::nullopt;
  return ImagesDirectResultSummary{build_analyze_direct_result(result)};
}

std::optional<ImagesFollowupBundleManifest> build_images_followup_bundle_representation(
    const std::optional<Json>& input, const Json& result) {
  if (!resolve_images_action(input, result)) return std::nullopt;
  const ImagesAnalyzeDirectResult direct = build_analyze_direct_result(result);
  ImagesFollowupBundleManifest manifest;

  // Read again from the result because `direct` holds the cut excerpt, while the file must carry
  // the whole analysis.
  if (auto analysis = trimmed_text(result, "analysis")) {
    std::string body = "# Image Analysis\n\n" + *analysis + "\n";
    if (!direct.warnings.empty()) {
      body += "\n## Warnings\n";
      for (const auto& warning : direct.warnings) body += "- " + warning + "\n";
    }
    manifest.primary_file = {"primary/analysis.md", std::move(body)};
    manifest.primary_kind = "analysis_markdown";
  } else {
    // With no analysis text, the whole result is copied into the manifest as the primary file, so
    // nothing of it is lost.
    manifest.primary_file = {"primary/result.json", result};
    manifest.primary_kind = "analysis_json";
  }

  // The state id alone decides whether the continuation file exists; a batch with has_more but no
  // id writes none. The path set here and the sidecar's path below must stay equal, since readers
  // find the file through the manifest.
  if (direct.continuation_state_id) {
    manifest.continuation_relative_path = "state/continuation.json";
    const auto& batch = direct.batch;
    Json state{{"continuation_state_id", *direct.continuation_state_id},
               {"scope_kind", or_null(direct.scope_kind)},
               {"selection_reason", or_null(direct.selection_reason)},
               {"batch_index", batch ? Json(batch->batch_index) : Json(nullptr)},
               {"batch_count", batch ? Json(batch->batch_count) : Json(nullptr)},
               {"remaining_count", batch ? Json(batch->remaining_count) : Json(nullptr)},
               {"has_more", batch ? Json(batch->has_more) : Json(nullptr)},
               {"total_in_scope", batch ? or_null(batch->total_in_scope) : Json(nullptr)},
               {"estimated_batches_remaining", or_null(direct.estimated_batches_remaining)},
               {"follow_up", or_null(direct.follow_up)}};
    manifest.sidecar_files.push_back({"state/continuation.json", std::move(state)});
  }

  // An absent images_analyzed or batch counts as 0 here, while the direct summary shows null for
  // it; total_in_scope stays null in both.
  manifest.counts = Json{{"images_analyzed", direct.images_analyzed.value_or(0)},
                         {"remaining", direct.batch ? direct.batch->remaining_count : 0},
                         {"total_in_scope", direct.batch ? or_null(direct.batch->total_in_scope) : Json(nullptr)}};

  // Optional facts that are absent get no line at all, instead of a null or an empty value.
  std::vector<std::string> lines{"- tool: images.analyze", "- status: " + direct.status};
  if (direct.images_analyzed) lines.push_back(fmt::format("- images_analyzed: {}", *direct.images_analyzed));
  if (direct.scope_kind) lines.push_back("- scope_kind: " + *direct.scope_kind);
  if (direct.selection_reason) lines.push_back("- selection_reason: " + *direct.selection_reason);
  if (direct.batch) {
    lines.push_back(fmt::format("- batch_index: {}", direct.batch->batch_index));
    lines.push_back(fmt::format("- batch_count: {}", direct.batch->batch_count));
    if (direct.batch->total_in_scope) lines.push_back(fmt::format("- total_in_scope: {}", *direct.batch->total_in_scope));
    lines.push_back(fmt::format("- remaining_count: {}", direct.batch->remaining_count));
    lines.push_back(fmt::format("- has_more: {}", direct.batch->has_more ? "true" : "false"));
  }
  if (direct.continuation_state_id) lines.push_back("- continuation_state_id: " + *direct.continuation_state_id);
  if (direct.follow_up) lines.push_back("- follow_up: " + *direct.follow_up);
  // Joins with line feeds between the lines and none after the last.
  for (std::size_t i = 0; i < lines.size(); ++i) manifest.summary_markdown += (i ? "\n" : "") + lines[i];

  manifest.capabilities = {"files_readable", "image_analysis_done", "image_analysis_continuable"};
  return manifest;
}

}  // namespace ostrel::tools::followup_bundle_images
