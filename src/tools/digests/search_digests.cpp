/*
 * Builds two compact JSON digests, one for a search result and one for a patent or paper fetch.
 * Each first reads the result's rows through result_rows_for_preview, derives its counts and short
 * samples from them, and finally adds the path handle digest to the finished object. Lists drawn
 * from the rows are capped so that a large result stays small. Missing values usually appear as 0
 * or null rather than as absent keys, so the shape of a digest stays steady.
 */
#include "tools/digests/search_digests.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <vector>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "tools/digests/digest_texts.hpp"
#include "tools/digests/normalisers/document_rows.hpp"
#include "tools/digests/normalisers/result_rows.hpp"
#include "tools/digests/normalisers/summary_additions.hpp"
#include "tools/digests/normalisers/web_search_result.hpp"
#include "tools/digests/path_handle_digest.hpp"

namespace ostrel::tools {
namespace {

constexpr std::size_t patent_numbers_kept = 5;
constexpr std::size_t assignees_kept = 5;
constexpr std::size_t identities_kept = 24;
constexpr std::size_t image_refs_kept = 6;
constexpr std::size_t fetch_preview_rows = 20;
constexpr std::size_t fetch_path_handles_sample = 6;

// The order is the precedence in row_identity. A row with a null patent_number and a paper_id is
// identified by the paper_id, since a value that is not a string is passed over.
constexpr std::array<std::string_view, 6> identity_keys{"patent_number", "paper_id",       "doc_uid",
                                                        "id",            "source_doc_id", "url"};
constexpr std::array<std::string_view, 3> replay_file_keys{"search_trace_json", "results_ndjson", "bundle_dir"};

// The first identity key holding a string decides; a blank one gives none.
std::optional<std::string> row_identity(const infra::Json& row) {
  if (!row.is_object()) return std::nullopt;
  for (auto key : identity_keys) {
    const auto* value = infra::json_member(row, key);
    if (value != nullptr && value->is_string()) return infra::nonempty_text(value);
  }
  return std::nullopt;
}

infra::Json top_patent_numbers(const std::vector<infra::Json>& rows) {
  infra::Json numbers = infra::Json::array();
  for (const auto& row : rows) {
    // The cap applies to numbers kept, not rows read, so rows without one take up no place.
    // Repeated numbers are not merged.
    if (numbers.size() >= patent_numbers_kept) break;
    if (auto number = infra::nonempty_text_member(row, "patent_number")) numbers.push_back(std::move(*number));
  }
  return numbers;
}

// Distinct names, compared without ASCII case, in the case first seen.
infra::Json top_assignees(const std::vector<infra::Json>& rows) {
  infra::Json names = infra::Json::array();
  std::set<std::string> seen;
  for (const auto& row : rows) {
    const auto* assignees = infra::json_member(row, "assignees");
    if (assignees == nullptr || !assignees->is_array()) continue;
    for (const auto& name : infra::nonempty_texts(assignees)) {
      // The cap is checked before each name, so a full list returns at once from both loops. The
      // set holds lowercased names for comparison only: "Acme" followed by "ACME" leaves just
      // "Acme".
      if (names.size() >= assignees_kept) return names;
      if (seen.insert(infra::ascii_lowercase(name)).second) names.push_back(name);
    }
  }
  return names;
}

infra::Json doc_identities(const std::vector<infra::Json>& rows) {
  infra::Json identities = infra::Json::array();
  for (const auto& row : rows) {
    // Rows without an identity do not use up the cap, so positions in this list need not match row
    // positions.
    if (identities.size() >= identities_kept) break;
    if (auto identity = row_identity(row)) identities.push_back(std::move(*identity));
  }
  return identities;
}

infra::Json replay_files(const infra::Json& search) {
  infra::Json files = infra::Json::object();
  if (const auto* listed = infra::json_member(search, "result_files"); listed != nullptr && listed->is_object())
    for (auto key : replay_file_keys)
      if (const auto* value = non_null_member(*listed, key)) files[std::string(key)] = *value;
  // The entry inside result_files wins; the top-level bundle_dir is used only when that one is
  // missing or null.
  if (!files.contains("bundle_dir"))
    if (const auto* bundle = non_null_member(search, "bundle_dir")) files["bundle_dir"] = *bundle;
  // With nothing found the digest carries null instead of an empty object.
  return files.empty() ? infra::Json(nullptr) : files;
}

infra::Json optional_text(std::optional<std::string> text) {
  return text ? infra::Json(std::move(*text)) : infra::Json(nullptr);
}

}  // namespace

infra::Json build_standard_search_digest(const infra::Json& search) {
  auto rows = result_rows_for_preview(search);
  auto returned = search_payload_returned_count(search);
  // Used only when the search reports no count of its own: a bare array gives its full length,
  // other shapes give the number of preview rows.
  if (!returned) returned = search.is_array() ? search.size() : rows.size();
  infra::Json digest{{"matched_total", search_payload_matched_total(search).value_or(0)},
                     {"returned_count", *returned},
                     {"top_patent_numbers", top_patent_numbers(rows)},
                     {"top_assignees", top_assignees(rows)},
                     {"doc_identities", doc_identities(rows)},
                     {"result_files", replay_files(search)}};
  insert_path_handle_digest(digest, search);
  return digest;
}

infra::Json build_patent_paper_fetch_context_delta(const infra::Json& input, const infra::Json& result) {
  auto rows = result_rows_for_preview(result);
  // Counts over all the rows, not just those that reach the preview: 30 rows with saved files give
  // 30 here and 20 preview rows.
  std::uint64_t saved = std::count_if(rows.begin(), rows.end(), [](const infra::Json& row) {
    return infra::nonempty_text_member(row, "session_file_path").has_value();
  });
  infra::Json preview_rows = infra::Json::array();
  for (std::size_t i = 0; i < rows.size() && i < fetch_preview_rows; ++i)
    preview_rows.push_back(compact_document_row_for_context(rows[i]));
  // A key_type that is missing or not a string is reported as "auto".
  const auto* key_type = infra::json_member(input, "key_type");
  // The summary gets the full row list as well, so its image totals are not limited by the preview
  // cap. Its two optional texts are moved into the digest below and must not be read after that.
  auto images = summarize_document_fetch_images(input, result, rows);
  infra::Json digest{{"key_type", key_type != nullptr && key_type->is_string() ? *key_type : infra::Json("auto")},
                     {"total", infra::count_member(result, "total").value_or(0)},
                     {"success_count", infra::count_member(result, "success_count").value_or(0)},
                     {"failed_count", infra::count_member(result, "failed_count").value_or(0)},
                     {"session_file_paths_count", saved},
                     {"images_requested", images.images_requested},
                     {"image_request_state", images.image_request_state},
                     {"rows_with_images", images.rows_with_images},
                     {"rows_requested_but_empty", images.rows_requested_but_empty},
                     {"total_image_count", images.total_image_count},
                     {"first_image_url", optional_text(std::move(images.first_image_url))},
                     {"first_image_ref", optional_text(std::move(images.first_image_ref))},
                     {"image_refs_sample", row_image_refs_sample(rows, image_refs_kept)},
                     {"manifest_path", optional_text(infra::nonempty_text_member(result, "manifest_path"))},
                     {"preview_rows", std::move(preview_rows)}};
  // Passes its own sample limit of 6 in place of the default 4 that the search digest uses.
  insert_path_handle_digest(digest, result, fetch_path_handles_sample);
  return digest;
}

}  // namespace ostrel::tools
