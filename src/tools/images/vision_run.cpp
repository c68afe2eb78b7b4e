/*
 * Takes an analyze call from its raw source strings to the model's answer. Resolving binds each
 * source to a session asset and picks the string that would be sent by URL; this step may register
 * assets in the session, while the run itself takes the session as const. The run turns the items
 * into a batch, calls the model and, after a failed URL fetch, builds a second batch from the same
 * items with the remote images downloaded. Failures travel back as text, and the stop token is
 * handed to the downloads and the model calls.
 */
#include "tools/images/vision_run.hpp"

#include <fmt/core.h>

#include <set>

#include "infra/clock.hpp"
#include "infra/config/slow_constants.hpp"
#include "infra/hashing.hpp"
#include "infra/net/http_client.hpp"
#include "infra/net/http_status_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/llm_service.hpp"
#include "llm/oneshot/image_analysis.hpp"
#include "runtime/session_images.hpp"
#include "runtime/user_preferences.hpp"
#include "tools/images/fetch_url_validation.hpp"
#include "tools/images/image_assets.hpp"

namespace ostrel::tools::images {
namespace {

using infra::Json;
using runtime::SessionImageAsset;

// The URL is used a little after it is checked, so one about to run out is already treated as
// expired.
constexpr auto kSignedUrlExpiryMargin = std::chrono::seconds(5);

std::string https_required(std::string_view source) { return fmt::format("URL must be HTTPS: {}", source); }

bool is_blank(const std::optional<std::string>& text) { return !text || infra::is_all_whitespace(*text); }

// A signed URL that is still good for more than a few seconds.
bool signed_url_usable(const SessionImageAsset& asset) {
  if (is_blank(asset.latest_signed_url)) return false;
  // No recorded expiry counts as still good, but an expiry that cannot be parsed counts as
  // expired. The comparison is strict: at 12:00:00 an expiry of 12:00:05 is refused and one of
  // 12:00:06 passes.
  if (!asset.expires_at) return true;
  auto expires = infra::parse_rfc3339(*asset.expires_at);
  return expires && expires->instant > infra::now() + kSignedUrlExpiryMargin;
}

// The order matters: a local asset keeps its own source, and a remote HTTPS original wins over a
// signed URL, which can expire. The signed URL serves the remaining assets while it is usable, and
// the original is the last resort.
std::string analysis_source_for_ref(const SessionImageAsset& asset) {
  if (asset.source_type == "local") return asset.original_source;
  if (asset.source_type == "remote" && asset.original_source.starts_with("https://")) return asset.original_source;
  if (signed_url_usable(asset)) return *asset.latest_signed_url;
  return asset.original_source;
}

// Takes the signed URL when there is one, without the expiry check made for refs; resolve_one
// calls this on an asset it has just got from registration.
std::string analysis_source_for_handle(const SessionImageAsset& asset) {
  if (asset.source_type == "local") return asset.original_source;
  return asset.latest_signed_url.value_or(asset.original_source);
}

// The asset is moved in last, because the prepared item and the original source are read from it
// first.
ResolvedAnalyzeImageItem make_item(SessionImageAsset asset, std::string analysis_source) {
  ResolvedAnalyzeImageItem item;
  item.prepared_item = build_prepared_item_from_asset(asset);
  item.original_source = asset.original_source;
  item.analysis_source = std::move(analysis_source);
  item.asset = std::move(asset);
  return item;
}

// Tries an image ref, then a local handle, then a URL. The mode is looked at only for a source
// that is neither of the first two, so a ref or a path handle is accepted under every mode, "url"
// included.
std::expected<ResolvedAnalyzeImageItem, std::string> resolve_one(runtime::ToolSessionState& session,
                                                                 std::string_view mode, const std::string& source) {
  if (source.starts_with(kImageRefPrefix)) {
    // Assets already in the session win; a restore is tried only for a ref the session does not
    // hold.
    if (auto found = session.image_assets.find(source); found != session.image_assets.end())
      return make_item(found->second, analysis_source_for_ref(found->second));
    auto restored = restore_document_fetch_asset_by_ref(session, source);
    // There are two layers: an error means the restore failed, while an empty value means that
    // nothing is known under this ref.
    if (!restored) return std::unexpected(restored.error());
    if (!*restored) return std::unexpected("IMAGE_REF_NOT_FOUND: " + source);
    // Computed in its own statement because the order in which arguments are evaluated is not
    // fixed: inside the call below, the asset could be moved from before it is read. The session
    // hit above passes a copy and has no such problem.
    std::string analysis_source = analysis_source_for_ref(**restored);
    return make_item(std::move(**restored), std::move(analysis_source));
  }
  if (source.starts_with("@upload:")) {
    return std::unexpected(
        "images.analyze does not accept @upload: refs. Use images.inspect first to obtain an @image:* ref, then pass "
        "that to analyze.");
  }
  // An error ends the call, but an empty value only says that the source is not a local handle,
  // and the URL checks below take over.
  auto handle = try_resolve_local_image_handle(session, source);
  if (!handle) return std::unexpected(handle.error());
  if (*handle) {
    auto asset = ensure_registered_local_image_asset(session, (*handle)->path, (*handle)->mime);
    if (!asset) return std::unexpected(asset.error());
    std::string analysis_source = analysis_source_for_handle(*asset);
    return make_item(std::move(*asset), std::move(analysis_source));
  }

  auto generic_refusal = [&]() -> std::string {
    if (source.starts_with("http://")) return https_required(source);
    return "images.analyze only accepts @image:* refs or HTTPS URLs.";
  };
  bool https = source.starts_with("https://");
  if (mode == "ref") return std::unexpected("images.analyze with mode=ref only accepts @image:* references.");
  if (mode == "url") {
    if (!https) return std::unexpected(https_required(source));
  } else if (mode == "auto") {
    if (!https) return std::unexpected(generic_refusal());
  } else if (mode == "local") {
    // Real local handles have already returned above, so whatever is left under this mode is
    // refused, HTTPS URLs too.
    return std::unexpected(generic_refusal());
  } else {
    return std::unexpected(fmt::format("Invalid mode: {}", mode));
  }

  // An asset already tied to this URL by a document fetch is preferred; otherwise the URL is
  // registered as a remote asset.
  auto canonical = canonicalize_document_fetch_asset_from_url(session, source);
  if (!canonical) return std::unexpected(canonical.error());
  SessionImageAsset asset = *canonical ? std::move(**canonical)
                                       : ensure_registered_remote_image_asset(session, source,
                                                                              infer_remote_image_mime(source));
  // Copied before the asset is moved into the item.
  std::string analysis_source = asset.original_source;
  return make_item(std::move(asset), std::move(analysis_source));
}

// Printable ASCII (tab allowed), at least "image/" and something, trimmed.
std::optional<std::string> image_content_type(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  for (char c : *header)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(*header);
  if (trimmed.size() < 6 || !trimmed.starts_with("image/")) return std::nullopt;
  // Parameters stay in the value, so "image/png; q=1" is returned whole. The prefix test is
  // case-sensitive, and "Image/PNG" counts as no usable type.
  return std::string(trimmed);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string transport_strategy_of(std::size_t inline_count, std::size_t total) {
  // Tested before the comparison with the total, so an empty batch is "direct" rather than
  // "inline".
  if (inline_count == 0) return "direct";
  return inline_count == total ? "inline" : "mixed";
}

Json success_result(const std::string& analysis, const PreparedVisionBatch& batch,
                    const std::vector<ResolvedAnalyzeImageItem>& items, Json trace) {
  Json listed = Json::array();
  for (const auto& item : items) listed.push_back(build_prepared_image_item_value(item.prepared_item));
  Json result = Json::object();
  result["analysis"] = analysis;
  result["images_analyzed"] = batch.inputs.size();
  result["items"] = std::move(listed);
  result["relay_used"] = batch.relay_used;
  result["retry_trace"] = std::move(trace);
  result["transport_strategy"] = batch.transport_strategy;
  return result;
}

}  // namespace

std::expected<std::vector<ResolvedAnalyzeImageItem>, std::string> resolve_analyze_image_items(
    runtime::ToolSessionState& session, std::string_view mode, const std::vector<std::string>& sources,
    std::string_view label) {
  if (sources.empty()) return std::unexpected("At least one image is required");
  if (sources.size() > kMaxAnalyzeImages) {
    return std::unexpected(fmt::format(
        "{} supports at most {} images per call. Split into sequential batches and retry.", label, kMaxAnalyzeImages));
  }
  std::vector<std::string> trimmed;
  std::set<std::string, std::less<>> seen;
  for (const auto& source : sources) {
    std::string text(infra::trim_whitespace(source));
    if (text.empty()) return std::unexpected("Image source cannot be empty");
    // Compared after trimming, so "a.png" and " a.png " are duplicates. Only the text is compared:
    // a ref and a URL that lead to the same image both pass.
    if (!seen.insert(text).second) {
      return std::unexpected(fmt::format(
          "{} does not allow duplicate image sources in the same batch. Remove repeated refs/URLs and retry.", label));
    }
    if (text.starts_with("http://")) return std::unexpected(https_required(text));
    if (text.starts_with("https://") && text.find("...") != std::string::npos) {
      return std::unexpected(
          "Image URL appears truncated (contains '...'). Use the full signed URL or returned @image ref from the "
          "fetch result and retry.");
    }
    trimmed.push_back(std::move(text));
  }

  std::vector<ResolvedAnalyzeImageItem> items;
  for (const auto& source : trimmed) {
    auto item = resolve_one(session, mode, source);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

// The checks after the transfer run from the most specific cause to the least: no response, a bad
// status, no image type, too much data, a broken transfer, an empty body. The first one that
// applies becomes the error text.
std::expected<llm::VisionInput, std::string> fetch_remote_image_bytes(const SessionImageAsset& asset,
                                                                      const std::stop_token& stop) {
  const std::string& url = asset.original_source;
  if (!url.starts_with("https://")) return std::unexpected(https_required(url));

  infra::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"User-Agent", std::string(kRemoteImageUserAgent)}};
  request.connect_timeout = infra::slow_constant(kDownloadConnectTimeout);
  request.idle_timeout = infra::slow_constant(kDownloadIdleTimeout);
  request.total_timeout = infra::slow_constant(kDownloadTotalTimeout);
  request.follow_redirects = true;
  request.max_redirects = kDownloadMaxRedirects;
  request.https_only = true;
  request.public_addresses_only = true;
  request.ca_file = infra::test_ca_file();

  // Filled by the response callback, which has to run before the body chunks, since a chunk that
  // arrives without a head is refused.
  std::optional<infra::HttpResponse> head;
  std::string body;
  bool too_large = false;
  auto sent = infra::http_stream(
      request,
      [&](std::string_view chunk) {
        if (!head || !is_success(head->status)) return false;
        // Checked before appending, so the body cannot grow past the limit; a body of exactly
        // kMaxImageBytes is still accepted.
        if (body.size() + chunk.size() > runtime::kMaxImageBytes) {
          too_large = true;
          return false;
        }
        body.append(chunk);
        return true;
      },
      stop, [&](const infra::HttpResponse& response) { head = response; });

  // Without a head there is no status to report, so the transport error is used, or "no response"
  // when the transfer reports none.
  if (!head) {
    std::string error = sent ? std::string("no response") : sent.error().message;
    return std::unexpected(fmt::format("Failed to download remote image '{}': {}", url, error));
  }
  if (!is_success(head->status))
    return std::unexpected(
        fmt::format("Failed to download remote image '{}': HTTP {}", url, infra::http_status_text(head->status)));

  // The response header is asked first, then the type recorded on the asset, then a guess from the
  // URL. A header of "application/octet-stream" is passed over, and an asset recorded as
  // "image/png" then supplies the type.
  std::optional<std::string> mime = image_content_type(head->header("content-type"));
  if (!mime) mime = asset.mime;
  if (!mime) mime = infer_remote_image_mime(url);
  if (!mime) return std::unexpected(fmt::format("Remote image '{}' did not expose a supported image MIME type", url));

  // Looked at before the transfer result, because refusing a chunk may itself end the transfer
  // with an error that would hide the real cause.
  if (too_large) return std::unexpected(fmt::format("Failed to read remote image '{}': larger than 20 MiB", url));
  if (!sent) return std::unexpected(fmt::format("Failed to read remote image '{}': {}", url, sent.error().message));
  if (body.empty()) return std::unexpected(fmt::format("Downloaded image is empty: {}", url));
  return llm::VisionInput{.url = "", .mime_type = std::move(mime), .base64_data = infra::base64_encode(body)};
}

std::expected<PreparedVisionBatch, std::string> prepare_vision_batch(const std::vector<ResolvedAnalyzeImageItem>& items,
                                                                     bool inline_remote, const std::stop_token& stop) {
  PreparedVisionBatch batch;
  std::size_t inline_count = 0;
  // The first item that fails drops the whole batch, so the model is not asked about only some of
  // the images.
  for (const auto& item : items) {
    const SessionImageAsset& asset = item.asset;
    if (asset.source_type == "remote") {
      if (!inline_remote) {
        // No bytes are read here; the provider has to fetch the URL, which is what the inline
        // retry makes up for.
        batch.inputs.push_back({.url = item.analysis_source, .mime_type = asset.mime, .base64_data = std::nullopt});
        continue;
      }
      // Downloads the asset's original source, not the analysis source that the by-URL form sends.
      auto downloaded = fetch_remote_image_bytes(asset, stop);
      if (!downloaded) return std::unexpected(downloaded.error());
      batch.inputs.push_back(std::move(*downloaded));
      ++inline_count;
      continue;
    }
    // Every source type other than "remote" is read from disk, whatever inline_remote says.
    std::string path = runtime::local_asset_upload_source_path(asset);
    auto image = runtime::read_local_image_as_base64(path);
    if (!image) return std::unexpected(fmt::format("Failed to read local image '{}': {}", path, image.error()));
    batch.inputs.push_back({.url = "", .mime_type = std::move(image->mime_type), .base64_data = std::move(image->data)});
    ++inline_count;
  }
  // One remote image by URL beside two local ones gives 2 of 3 inline, "mixed"; with inline_remote
  // set it is 3 of 3, "inline".
  batch.transport_strategy = transport_strategy_of(inline_count, batch.inputs.size());
  return batch;
}

std::expected<Json, std::string> run_image_analysis_with_resolved_items(
    const runtime::ToolSessionState& session, std::string_view session_id, std::string_view instruction,
    const std::vector<ResolvedAnalyzeImageItem>& items, const std::stop_token& stop) {
  std::vector<std::string> originals;
  for (const auto& item : items) originals.push_back(item.original_source);
  // Runs before the service is set up, so a refused URL costs no model request.
  if (auto valid = validate_original_fetch_image_urls(session, originals); !valid)
    return std::unexpected(valid.error());

  std::optional<runtime::UserPreferences> preferences;
  // Preferences that cannot be loaded are not fatal: the service is then built with none.
  if (auto loaded = runtime::load_user_preferences()) preferences = std::move(*loaded);
  auto service = llm::from_env_with_user_preferences_and_remote_chat_model(preferences, std::nullopt, std::nullopt);
  if (!service) return std::unexpected("Failed to initialize LLM service from environment: " + service.error());

  Json trace = Json::array();
  auto first = prepare_vision_batch(items, false, stop);
  // A preparation failure is returned as plain text, without the provider error wrapper, because
  // no model was asked.
  if (!first) return std::unexpected(first.error());
  auto answer = llm::analyze_images(*service, session_id, instruction, first->inputs, stop);
  if (answer) {
    trace.push_back(build_image_analysis_retry_trace_entry(1, *first, "success", std::nullopt));
    return success_result(*answer, *first, items, std::move(trace));
  }
  ImageAnalysisProviderError first_error = parse_image_analysis_provider_error(answer.error());
  // Added before the error text is built, so the text returned below already lists this attempt.
  trace.push_back(build_image_analysis_retry_trace_entry(1, *first, "error", first_error));

  // Without a remote image the second batch would be built just like the first, and asking again
  // would gain nothing.
  bool has_remote = std::any_of(items.begin(), items.end(),
                                [](const ResolvedAnalyzeImageItem& item) { return item.asset.source_type == "remote"; });
  if (!has_remote || !is_image_url_fetch_error(first_error) || stop.stop_requested())
    return std::unexpected(build_image_analysis_provider_error_text(first_error, first->transport_strategy, trace));

  // If a download fails now, its error is returned in place of the first provider error, and the
  // trace is dropped with it.
  auto second = prepare_vision_batch(items, true, stop);
  if (!second) return std::unexpected(second.error());
  auto retried = llm::analyze_images(*service, session_id, instruction, second->inputs, stop);
  if (retried) {
    trace.push_back(build_image_analysis_retry_trace_entry(2, *second, "success", std::nullopt));
    return success_result(*retried, *second, items, std::move(trace));
  }
  ImageAnalysisProviderError second_error = parse_image_analysis_provider_error(retried.error());
  trace.push_back(build_image_analysis_retry_trace_entry(2, *second, "error", second_error));
  // There is no third attempt. The trace holds both entries, and the strategy reported is that of
  // the second batch.
  return std::unexpected(build_image_analysis_provider_error_text(second_error, second->transport_strategy, trace));
}

}  // namespace ostrel::tools::images
