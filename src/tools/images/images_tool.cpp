/*
 * Carries out the two actions of the images tool. An inspect call works directly on the caller's
 * session, while an analyze call waits for the session's permit, works on a copy and publishes its
 * image maps only on success. Within analyze, a known continuation id with work left leads to the
 * next stored batch; otherwise explicit images start a new one. Both batch paths resolve the
 * items, may skip the model for generated visuals, run the analysis, then record the state and
 * build the plan from it. That order matters, since a failure before the state is recorded leaves
 * the same figures pending.
 */
#include "tools/images/images_tool.hpp"

#include <fmt/core.h>

#include <chrono>

#include "infra/image_types.hpp"
#include "infra/saturating.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_access.hpp"
#include "runtime/user_preferences.hpp"
#include "tools/images/generated_visual_skip.hpp"
#include "tools/images/image_assets.hpp"
#include "tools/images/image_items.hpp"
#include "tools/images/image_result.hpp"
#include "tools/images/image_scope.hpp"
#include "tools/images/single_flight.hpp"
#include "tools/images/vision_run.hpp"

namespace ostrel::tools::images {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using runtime::ImageAnalysisContinuationState;

constexpr std::string_view kAnalyzeLabel = "images.analyze";

// Blank text counts as absent, so a field holding only spaces falls back to a default or stored
// value like a missing one.
std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A source that registration would read as a file path on this machine.
bool is_raw_local_source(std::string_view source, std::string_view mode) {
  if (source.empty() || source.starts_with('@')) return false;
  // Mode "local" makes even a web address a path; in "auto" only the two web prefixes are exempt,
  // and under other modes no source counts as a raw path.
  if (mode == "local") return true;
  return mode == "auto" && !source.starts_with("https://") && !source.starts_with("http://");
}

// A raw path that would be registered (it exists, is a file of an image
// type) must lie in the session's readable folders.
std::expected<void, std::string> check_raw_path_is_readable(const ImagesCall& call, std::string_view source,
                                                            std::string_view mode) {
  std::string_view trimmed = infra::trim_whitespace(source);
  if (!is_raw_local_source(trimmed, mode)) return {};
  fs::path path = runtime::expand_tilde_path(trimmed);
  std::error_code ec;
  // Paths that are missing or of no image type pass here and are left to the registration step.
  // The error_code overload turns a failed file query into false instead of an exception.
  if (!fs::is_regular_file(path, ec) || !infra::infer_vision_input_mime_type(path)) return {};
  // With no callback set the path is refused, so a caller that wants raw paths read has to supply
  // one.
  if (call.local_path_readable && call.local_path_readable(path)) return {};
  return std::unexpected(fmt::format(
      "PATH_HANDLE_REQUIRED: images.inspect reads local files through a readable handle such as @session/... or "
      "@upload:...; '{}' lies outside the session's readable folders",
      infra::path_text(path)));
}

// Sources are handled in order and the first failure ends the call without a partial list. The
// path check has to come before resolve_or_register_image_asset, since that is the step that
// registers the source.
std::expected<Json, std::string> run_inspect(const ImagesCall& call, const ImagesToolArgs& args,
                                             std::string_view mode) {
  if (args.images.empty()) return std::unexpected("At least one image is required");
  Json items = Json::array();
  std::size_t previewable = 0;
  for (const auto& source : args.images) {
    if (auto readable = check_raw_path_is_readable(call, source, mode); !readable)
      return std::unexpected(readable.error());
    auto asset = resolve_or_register_image_asset(call.session, source, mode);
    if (!asset) return std::unexpected(asset.error());
    Json item = build_session_image_asset_item_value(*asset);
    if (item["previewable"] == true) ++previewable;
    items.push_back(std::move(item));
  }
  Json result = Json::object();
  result["action"] = "inspect";
  // The size must be read before items is moved from on the next line.
  result["total"] = items.size();
  result["items"] = std::move(items);
  result["previewable_count"] = previewable;
  return result;
}

// Keeps the order of the items, since build_image_analysis_continuation_state pairs each source
// with the manifest position at the same index.
std::vector<std::string> original_sources(const std::vector<ResolvedAnalyzeImageItem>& items) {
  std::vector<std::string> sources;
  for (const auto& item : items) sources.push_back(item.original_source);
  return sources;
}

// Both batch paths return this before the model runs and before they store a state, so a skipped
// continuation batch stays pending under its id.
Json skip_result(const std::vector<ResolvedAnalyzeImageItem>& items, const std::vector<std::string>& warnings) {
  Json result = build_generated_visual_skip_result(items);
  append_image_analysis_warnings(result, warnings);
  return result;
}

std::expected<Json, std::string> run_new_batch(runtime::ToolSessionState& session, const ImagesCall& call,
                                               const ImagesToolArgs& args, std::string_view mode,
                                               const std::optional<std::string>& instruction,
                                               const std::vector<std::string>& warnings) {
  if (!instruction) return std::unexpected(fmt::format("{} requires a non-empty instruction", kAnalyzeLabel));
  auto items = resolve_analyze_image_items(session, mode, args.images, kAnalyzeLabel);
  if (!items) return std::unexpected(items.error());
  if (should_skip_generated_visual_analysis(*items, *instruction)) return skip_result(*items, warnings);

  std::vector<std::string> originals = original_sources(*items);
  // Scope and reason are settled before the model run, so an invalid scope_kind fails without
  // costing an analysis.
  auto scope = resolve_initial_image_analysis_scope(session, args.scope_kind, originals);
  if (!scope) return std::unexpected(scope.error());
  std::string reason = trimmed_nonempty(args.selection_reason)
                           .value_or(default_image_analysis_selection_reason(scope->scope_kind));

  auto analysis = run_image_analysis_with_resolved_items(session, call.session_id, *instruction, *items, call.stop);
  if (!analysis) return std::unexpected(analysis.error());

  std::uint64_t analyzed = items->size();
  // Without a continuation state the analyzed images are the whole scope, and the plan then shows
  // nothing remaining.
  std::uint64_t total = analyzed;
  std::optional<ImageAnalysisContinuationState> state;
  // A "recommended" or "full_sweep" scope without a manifest match gets no state, as there is no
  // figure list to go on with.
  if ((scope->scope_kind == "full_sweep" || scope->scope_kind == "recommended") && scope->match) {
    state = build_image_analysis_continuation_state(*scope->match, originals, scope->scope_kind, *instruction, reason);
    if (state) {
      // The session gets its copy, and total is read, while state still holds its value; it is
      // moved into the plan below.
      session.image_analysis_continuations.insert_or_assign(state->continuation_state_id, *state);
      total = continuation_work_list(*state).size();
    }
  }
  // With 2 of a document's 8 figures analyzed, total is 8 and the plan reports batch 1 of 3 with 6
  // remaining.
  auto plan = build_image_analysis_scope_plan(scope->scope_kind, std::move(reason), std::move(state), total,
                                              analyzed == 0 ? 0 : 1, analyzed, analyzed);
  auto enriched = enrich_image_analysis_result(std::move(*analysis), plan);
  if (!enriched) return std::unexpected(enriched.error());
  append_image_analysis_warnings(*enriched, warnings);
  return enriched;
}

// The next batch of a live continuation state; none when the state has no
// batch left (the caller then treats it as exhausted).
std::expected<std::optional<Json>, std::string> run_continued_batch(runtime::ToolSessionState& session,
                                                                    const ImagesCall& call, const ImagesToolArgs& args,
                                                                    const std::optional<std::string>& instruction,
                                                                    ImageAnalysisContinuationState state,
                                                                    const std::vector<std::string>& warnings) {
  // The refresh may turn a work list of URLs into one of references, so inputs and total have to
  // be read after it. It changes this function's own copy of the state, not the entry in the
  // session.
  if (auto refreshed = refresh_continuation_state_urls_if_needed(session, state); !refreshed)
    return std::unexpected(refreshed.error());
  std::vector<std::string> inputs = continuation_batch_inputs(state);
  if (inputs.empty()) return std::nullopt;

  std::optional<std::string> used_instruction = instruction;
  // A new instruction wins over the stored one. advance_continuation_state then stores whichever
  // was used, so it carries over to the following batches.
  if (!used_instruction) used_instruction = trimmed_nonempty(state.last_instruction);
  if (!used_instruction)
    return std::unexpected("images.analyze continuation requires an instruction or a stored prior instruction");
  // A scope_kind that is given but blank still replaces the stored kind and becomes "custom"; only
  // an absent one keeps the stored value.
  auto kind = normalize_image_analysis_scope_kind(args.scope_kind ? args.scope_kind
                                                                  : std::optional<std::string>(state.scope_kind));
  if (!kind) return std::unexpected(kind.error());
  // The call's own reason comes first, then the stored one, then the fixed continuation text.
  std::string reason = trimmed_nonempty(args.selection_reason)
                           .value_or(state.selection_reason.value_or(std::string(kContinuedSelectionReason)));
  // Worked out before the state advances, because advancing stores this number as the completed
  // count. After one finished batch it is 2.
  std::uint64_t batch_index = infra::saturating_add(continuation_batches_completed(state), 1);
  std::uint64_t total = continuation_work_list(state).size();

  // The inputs come from the state, as references or URLs, so the mode given for the call's own
  // images is not applied to them.
  auto items = resolve_analyze_image_items(session, "auto", inputs, kAnalyzeLabel);
  if (!items) return std::unexpected(items.error());
  if (should_skip_generated_visual_analysis(*items, *used_instruction)) return skip_result(*items, warnings);

  auto analysis = run_image_analysis_with_resolved_items(session, call.session_id, *used_instruction, *items, call.stop);
  if (!analysis) return std::unexpected(analysis.error());

  // Only a successful analysis gets this far, so after an error the stored position is unchanged
  // and the same id repeats the batch. The id stays the same when the state advances, which lets
  // the next call go on with it.
  advance_continuation_state(state, inputs.size(), batch_index, *used_instruction, *kind, reason);
  session.image_analysis_continuations.insert_or_assign(state.continuation_state_id, state);
  // Copied out first because state is moved into the plan in the call below.
  std::uint64_t next_index = state.next_index;
  std::uint64_t opening = state.opening_batch_size;
  auto plan = build_image_analysis_scope_plan(*kind, std::move(reason), std::move(state), total, batch_index,
                                              next_index, opening);
  auto enriched = enrich_image_analysis_result(std::move(*analysis), plan);
  if (!enriched) return std::unexpected(enriched.error());
  append_image_analysis_warnings(*enriched, warnings);
  return std::optional<Json>(std::move(*enriched));
}

std::expected<Json, std::string> run_images_analyze(runtime::ToolSessionState& session, const ImagesCall& call,
                                                    const ImagesToolArgs& args, std::string_view mode) {
  std::optional<std::string> instruction = trimmed_nonempty(args.instruction);
  std::vector<std::string> warnings;
  std::optional<std::string> id = trimmed_nonempty(args.continuation_state_id);
  bool has_images = !args.images.empty();

  // An id with work left takes priority over images, which are then not looked at. An unknown or
  // used-up id gives an error unless the call brings both images and an instruction; with them a
  // fresh batch starts and a warning tells that the id was ignored.
  if (id) {
    auto found = session.image_analysis_continuations.find(*id);
    if (found == session.image_analysis_continuations.end()) {
      if (!has_images)
        return std::unexpected(
            fmt::format("Unknown continuation_state_id: {}. Start a fresh image analysis batch first.", *id));
      // run_new_batch would refuse a missing instruction as well; testing it here lets the message
      // name the id.
      if (!instruction)
        return std::unexpected(fmt::format(
            "Unknown continuation_state_id: {}. Fresh image analysis requires a non-empty instruction when images "
            "are provided.",
            *id));
      warnings.push_back(fmt::format(
          "Ignored invalid continuation_state_id={} and started a fresh image batch because explicit images were "
          "provided.",
          *id));
    } else {
      // A copy, so the batch can refresh and advance it without touching the map entry;
      // run_continued_batch writes it back itself after success.
      ImageAnalysisContinuationState state = found->second;
      if (state.next_index < continuation_work_list(state).size()) {
        auto continued = run_continued_batch(session, call, args, instruction, std::move(state), warnings);
        if (!continued) return std::unexpected(continued.error());
        // An empty optional means the state had no batch to offer, and control goes on to the
        // exhausted case below.
        if (*continued) return std::move(**continued);
      }
      if (!has_images)
        return std::unexpected(fmt::format(
            "No remaining images for continuation_state_id={}. Start a new figure scope if you need more analysis.",
            *id));
      if (!instruction)
        return std::unexpected(fmt::format(
            "No remaining images for continuation_state_id={}. Fresh image analysis requires a non-empty "
            "instruction when images are provided.",
            *id));
      warnings.push_back(fmt::format(
          "Ignored exhausted continuation_state_id={} and started a fresh image batch because explicit images were "
          "provided.",
          *id));
    }
  }
  return run_new_batch(session, call, args, mode, instruction, warnings);
}

// Under the permit: the session's current image maps are taken into the
// call's copy (the stored entry wins for a key both hold, since it holds what
// the last analyze handed back); every other field of the copy stays.
void take_current_image_state(const ImagesCall& call, runtime::ToolSessionState& working) {
  // A session the store does not know leaves the copy as it came in. Keys held only by the copy
  // survive, because the loops insert or replace entries and remove none.
  auto current = runtime::find_session_state(call.store, call.session_id);
  if (!current) return;
  for (auto& [ref, asset] : current->image_assets) working.image_assets.insert_or_assign(ref, std::move(asset));
  for (auto& [key, state] : current->image_analysis_continuations)
    working.image_analysis_continuations.insert_or_assign(key, std::move(state));
}

// Replaces both stored maps whole, with working holding the entries that take_current_image_state
// merged in at the start. The outcome is ignored, so a failed store does not turn a finished
// analysis into an error.
void hand_back_image_state(const ImagesCall& call, const runtime::ToolSessionState& working) {
  (void)runtime::change_session_state(call.store, call.session_id, [&](runtime::SessionState& stored) {
    stored.image_assets = working.image_assets;
    stored.image_analysis_continuations = working.image_analysis_continuations;
    return std::expected<void, std::string>{};
  });
}

}  // namespace

std::expected<Json, std::string> tool_images(const ImagesCall& call) {
  auto args = infra::read_json<ImagesToolArgs>(infra::OrderedJson(call.input));
  if (!args) return std::unexpected(args.error());
  // Case and outer spaces of the action do not matter, while mode is passed on exactly as written.
  std::string action = infra::ascii_lowercase(infra::trim_whitespace(args->action));
  std::string mode = args->mode.value_or("auto");

  // Returns before the permit is asked for, so an inspect call does not wait for an analyze call
  // of the same session.
  if (action == "inspect") return run_inspect(call, *args, mode);
  if (action != "analyze")
    return std::unexpected(
        fmt::format("Invalid images action: {}. Supported actions: inspect, analyze", args->action));

  auto semaphore = get_or_create_analyze_image_single_flight(call.session_id);
  // A wait of 8760 hours is in effect unlimited, so it is normally the stop token that leads to
  // the cancel error. The permit is a local that lasts until the return, so the maps are handed
  // back before it is released.
  auto permit = semaphore->acquire_for(std::chrono::hours(24 * 365), call.stop);
  if (!permit) return std::unexpected(std::string("E_REQUEST_CANCELLED"));

  // The analyze work goes to this copy. An error return drops it, so assets or refreshed states of
  // a failed run reach neither call.session nor the store.
  runtime::ToolSessionState working = call.session;
  take_current_image_state(call, working);
  auto result = run_images_analyze(working, call, *args, mode);
  if (!result) return std::unexpected(result.error());
  // Setting a key needs an object, so any other kind of result is first replaced by an empty one.
  if (!result->is_object()) *result = Json::object();
  (*result)["action"] = "analyze";

  // Only the two image maps go back to the caller; other changes made to the copy are dropped with
  // it.
  call.session.image_assets = working.image_assets;
  call.session.image_analysis_continuations = working.image_analysis_continuations;
  hand_back_image_state(call, working);
  return result;
}

}  // namespace ostrel::tools::images
