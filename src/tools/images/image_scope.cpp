/*
 * Chooses which figures an analysis covers and keeps the bookkeeping that lets later calls go on
 * through the rest. Resolving the scope may find a manifest item, and from that match a
 * continuation state is built whose lists put the opening figures first, so a single next_index
 * separates done from pending. Later batches are read from the work list at next_index, and the
 * caller advances the state once a batch has succeeded. Batch counts assume an opening batch of
 * its own size followed by batches of three. Putting the state into the session's map is left to
 * the caller.
 */
#include "tools/images/image_scope.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <set>

#include "infra/clock.hpp"
#include "infra/hashing.hpp"
#include "infra/saturating.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/images/fetch_url_validation.hpp"
#include "tools/images/image_assets.hpp"
#include "tools/images/image_items.hpp"

namespace ostrel::tools::images {
namespace {

using runtime::ImageAnalysisContinuationState;

// The two kinds that a scope plan reports as they are; build_image_analysis_scope_plan turns any
// other text into "custom".
bool is_scoped_kind(std::string_view kind) { return kind == "recommended" || kind == "full_sweep"; }

}  // namespace

std::expected<std::string, std::string> normalize_image_analysis_scope_kind(const std::optional<std::string>& kind) {
  // Absent and blank give the same answer, so a caller that must tell them apart, as
  // resolve_initial_image_analysis_scope does, has to test the optional first.
  if (!kind || infra::is_all_whitespace(*kind)) return std::string("custom");
  std::string lowered = infra::ascii_lowercase(infra::trim_whitespace(*kind));
  if (lowered == "full_sweep" || lowered == "recommended" || lowered == "custom") return lowered;
  return std::unexpected(
      fmt::format("Invalid scope_kind: {}. Supported values: recommended, full_sweep, custom.", lowered));
}

std::string default_image_analysis_selection_reason(std::string_view scope_kind) {
  if (scope_kind == "full_sweep") return "Starting a full fetched-figure sweep from the active patent figure set.";
  if (scope_kind == "recommended")
    return "Assistant-selected figures chosen as the most relevant opening batch for the current goal.";
  return "Using the explicit image subset provided for this analysis batch.";
}

std::expected<InitialImageScope, std::string> resolve_initial_image_analysis_scope(
    const runtime::ToolSessionState& session, const std::optional<std::string>& requested_kind,
    const std::vector<std::string>& urls) {
  // The lookup runs before the requested kind is read, so its error ends the call even when the
  // kind would have been "custom".
  auto match = documents::maybe_find_manifest_item_for_image_urls(session, urls);
  if (!match) return std::unexpected(match.error());
  if (requested_kind) {
    auto kind = normalize_image_analysis_scope_kind(requested_kind);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == "custom") return InitialImageScope{*kind, std::nullopt};
    // The match may be empty here: a requested "full_sweep" keeps its kind without a manifest
    // item, and run_new_batch then creates no continuation state.
    return InitialImageScope{*kind, std::move(*match)};
  }
  if (*match) return InitialImageScope{"recommended", std::move(*match)};
  return InitialImageScope{"custom", std::nullopt};
}

// Requires match.positions[k] to be the manifest position of urls[k]. With six figures and opening
// positions 4 and 1, image_ordinals becomes 4, 1, 0, 2, 3, 5 and next_index 2, so the next batch
// takes positions 0, 2 and 3.
std::optional<ImageAnalysisContinuationState> build_image_analysis_continuation_state(
    const documents::ManifestImageMatch& match, const std::vector<std::string>& urls, std::string_view scope_kind,
    std::string_view instruction, std::string_view selection_reason) {
  const auto& item = match.item;
  const auto& indices = match.positions;
  ImageAnalysisContinuationState state;

  std::set<std::size_t> taken;
  for (std::size_t k = 0; k < indices.size() && k < urls.size(); ++k) {
    // A figure asked for twice is entered once; a second entry would push the later ones out of
    // step with next_index, which counts distinct figures.
    if (!taken.insert(indices[k]).second) continue;
    state.image_urls.push_back(urls[k]);
    state.image_ordinals.push_back(indices[k]);
  }
  for (std::size_t j = 0; j < item.image_urls.size(); ++j) {
    if (taken.contains(j)) continue;
    state.image_urls.push_back(item.image_urls[j]);
    state.image_ordinals.push_back(j);
  }

  // References get the same opening-first order as the URLs, because next_index is applied to
  // whichever of the two is the work list.
  std::set<std::size_t> refs_taken;
  for (std::size_t i : indices) {
    if (i < item.image_refs.size() && refs_taken.insert(i).second) state.image_refs.push_back(item.image_refs[i]);
  }
  for (std::size_t j = 0; j < item.image_refs.size(); ++j)
    if (!refs_taken.contains(j)) state.image_refs.push_back(item.image_refs[j]);

  // Distinct positions are counted, so 2, 2, 5 give an opening of 2. If that covers the whole
  // list, nothing is left to continue and no state is made.
  std::uint64_t opening = std::set<std::size_t>(indices.begin(), indices.end()).size();
  if (opening >= state.image_urls.size()) return std::nullopt;

  state.continuation_state_id = infra::uuid_v4();
  state.source_identity = item.source_identity.value_or("");
  state.manifest_item_id = item.id;
  state.manifest_path = item.manifest_path;
  state.session_file_path = item.session_file_path;
  state.scope_kind = std::string(scope_kind);
  state.last_instruction = std::string(instruction);
  state.selection_reason = std::string(selection_reason);
  state.next_index = opening;
  state.opening_batch_size = opening;
  state.batches_completed = opening == 0 ? 0 : 1;
  state.total_available = item.image_urls.size();
  state.updated_at = continuation_timestamp();
  return state;
}

// The result refers into the state, so it must not be used once the state has been moved from or
// destroyed.
const std::vector<std::string>& continuation_work_list(const ImageAnalysisContinuationState& state) {
  return state.image_refs.empty() ? state.image_urls : state.image_refs;
}

std::vector<std::string> continuation_batch_inputs(const ImageAnalysisContinuationState& state) {
  const auto& work = continuation_work_list(state);
  // Testing for the end first keeps the iterator arithmetic in range and makes an exhausted state
  // give an empty batch. With 8 entries and next_index 6 the batch is entries 6 and 7.
  if (state.next_index >= work.size()) return {};
  auto first = work.begin() + static_cast<std::ptrdiff_t>(state.next_index);
  auto last = first + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(kImagesPerBatch, work.end() - first));
  return {first, last};
}

std::uint64_t continuation_batches_completed(const ImageAnalysisContinuationState& state) {
  if (state.batches_completed != 0) return state.batches_completed;
  std::uint64_t total = continuation_work_list(state).size();
  if (total == 0) return 0;
  std::uint64_t opening = 0;
  if (state.opening_batch_size != 0) {
    opening = std::min(total, state.opening_batch_size);
  } else if (state.next_index != 0) {
    // A missing opening size is inferred from the position, taking the later batches as full:
    // next_index 5 gives (4 % 3) + 1 = 2, an opening of two and then a batch of three.
    opening = std::min(total, ((state.next_index - 1) % kImagesPerBatch) + 1);
  } else {
    return 1;
  }
  if (state.next_index <= opening) return 1;
  // Adding 2 before dividing by 3 rounds a partial batch up: next_index 7 after an opening of 1
  // gives 8 / 3 + 1 = 3 batches.
  return (state.next_index - opening + 2) / kImagesPerBatch + 1;
}

void advance_continuation_state(ImageAnalysisContinuationState& state, std::uint64_t inputs_used,
                                std::uint64_t batch_index, std::string instruction, std::string scope_kind,
                                std::string selection_reason) {
  std::uint64_t total = continuation_work_list(state).size();
  // The position must move first, because the fallback for a missing opening size below reads the
  // new value. Saturating addition and the cap at total keep it from wrapping or passing the end
  // of the list.
  state.next_index = std::min(total, infra::saturating_add(state.next_index, inputs_used));
  if (total == 0) {
    state.opening_batch_size = 0;
  } else if (state.opening_batch_size != 0) {
    state.opening_batch_size = std::min(total, state.opening_batch_size);
  } else if (state.next_index != 0) {
    state.opening_batch_size = std::min(total, ((state.next_index - 1) % kImagesPerBatch) + 1);
  } else {
    state.opening_batch_size = std::min(total, kImagesPerBatch);
  }
  state.batches_completed = batch_index;
  state.last_instruction = std::move(instruction);
  state.scope_kind = std::move(scope_kind);
  state.selection_reason = std::move(selection_reason);
  state.updated_at = continuation_timestamp();
}

std::expected<void, std::string> refresh_continuation_state_urls_if_needed(runtime::ToolSessionState& session,
                                                                          ImageAnalysisContinuationState& state) {
  auto inputs = continuation_batch_inputs(state);
  if (inputs.empty() || !state.image_refs.empty()) return {};
  // The default manifest is read once, for the check and, when the state
  // names no other file, for the refresh.
  auto default_items = documents::load_document_fetch_manifest_items(session);
  if (validate_original_fetch_image_urls_with_items(session, inputs, default_items)) return {};

  std::filesystem::path default_path = documents::default_document_fetch_manifest_path(session);
  bool other_file = state.manifest_path && std::filesystem::path(*state.manifest_path) != default_path;
  // A load error of the default manifest is returned only if that manifest is the one used here;
  // another file is loaded afresh.
  auto items = other_file ? documents::load_document_fetch_manifest_items(session, std::filesystem::path(*state.manifest_path))
                          : std::move(default_items);
  if (!items) return std::unexpected(items.error());

  // Blank keys are kept out of the search, otherwise a state without an identity could match an
  // item whose identity is empty too.
  bool by_id = !infra::is_all_whitespace(state.manifest_item_id);
  bool by_identity = !infra::is_all_whitespace(state.source_identity);
  const documents::DocumentFetchManifestItem* found = nullptr;
  for (const auto& item : *items) {
    // Either key is enough, and the first match in manifest order wins. found points into items,
    // which must stay unchanged as long as it is used.
    if ((by_id && item.id == state.manifest_item_id) ||
        (by_identity && item.source_identity && *item.source_identity == state.source_identity)) {
      found = &item;
      break;
    }
  }
  if (found == nullptr) {
    return std::unexpected(
        "Image continuation state could not be refreshed from the document-fetch manifest. Re-run the fetch tool "
        "with include_images=true and retry.");
  }
  std::vector<std::string> urls;
  // Ordinals past the end of the current list are dropped here and noticed by the size check:
  // ordinals 0 to 5 against five figures leave five URLs and an error.
  for (std::uint64_t ordinal : state.image_ordinals)
    if (ordinal < found->image_urls.size()) urls.push_back(found->image_urls[ordinal]);
  if (urls.size() < state.image_ordinals.size()) {
    return std::unexpected(
        "Image continuation state no longer matches the latest document-fetch manifest ordering. Re-run the fetch "
        "tool with include_images=true and restart image analysis.");
  }

  // From here on nothing fails before the last check, which works on a copy.
  ImageAnalysisContinuationState refreshed = state;
  refreshed.image_urls = std::move(urls);
  // Assets are registered in manifest order while the state keeps its opening-first order;
  // indexing refs by ordinal translates between them and needs one reference per URL. next_index
  // stays valid because order and length do not change.
  std::vector<std::string> refs = upsert_document_fetch_image_assets(session, found->id, found->image_urls);
  refreshed.image_refs.clear();
  for (std::uint64_t ordinal : refreshed.image_ordinals) refreshed.image_refs.push_back(refs[ordinal]);
  refreshed.total_available = found->image_urls.size();
  refreshed.manifest_path = found->manifest_path;
  refreshed.session_file_path = found->session_file_path;
  refreshed.source_identity = found->source_identity.value_or("");
  refreshed.updated_at = continuation_timestamp();
  if (refreshed.image_refs.empty()) {
    if (auto valid = validate_original_fetch_image_urls(session, continuation_batch_inputs(refreshed)); !valid)
      return std::unexpected(valid.error());
  }
  state = std::move(refreshed);
  return {};
}

// A total of 8 with opening 2, batch 2 and next_index 5 gives (8 - 2 + 2) / 3 + 1 = 3 batches and
// 3 figures remaining. An opening of 0 is counted as one figure.
ImageAnalysisScopePlan build_image_analysis_scope_plan(std::string_view scope_kind, std::string selection_reason,
                                                       std::optional<ImageAnalysisContinuationState> state,
                                                       std::uint64_t total, std::uint64_t batch_index,
                                                       std::uint64_t next_index, std::uint64_t opening) {
  ImageAnalysisScopePlan plan;
  plan.scope_kind = is_scoped_kind(scope_kind) ? std::string(scope_kind) : std::string("custom");
  plan.selection_reason = std::move(selection_reason);
  plan.continuation_state = std::move(state);
  plan.total_in_scope = total;
  plan.batch_index = batch_index;
  std::uint64_t estimated = 0;
  if (total != 0) {
    std::uint64_t first = opening == 0 ? 1 : std::min(opening, total);
    estimated = first >= total ? 1 : (total - first + 2) / kImagesPerBatch + 1;
  }
  // Taking the larger value keeps batch_index from exceeding batch_count when the estimate is
  // lower than the batches already run.
  plan.batch_count = std::max(estimated, batch_index);
  // The inner minimum stops the unsigned subtraction from wrapping when next_index lies beyond
  // total.
  plan.remaining_count = total - std::min(total, next_index);
  return plan;
}

std::string continuation_timestamp() { return infra::format_rfc3339(infra::now()); }

}  // namespace ostrel::tools::images
