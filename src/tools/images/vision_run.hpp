#pragma once
// One vision run of the images tool: the sources of an analyze call checked
// and bound to session image assets, the batch sent to the multimodal model
// (remote images by URL, local ones inline), and one retry with every image
// inline when the provider could not fetch an image URL.
#include <chrono>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/vision_input.hpp"
#include "runtime/session_records.hpp"
#include "runtime/session_state.hpp"
#include "tools/images/image_items.hpp"
#include "tools/images/provider_errors.hpp"

namespace ostrel::tools::images {

inline constexpr std::size_t kMaxAnalyzeImages = 3;
inline constexpr std::string_view kRemoteImageUserAgent = "OstrelDesktop/1.0";

// Bounds of one remote image download.
inline constexpr std::chrono::milliseconds kDownloadConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kDownloadIdleTimeout{30'000};
inline constexpr std::chrono::milliseconds kDownloadTotalTimeout{60'000};
inline constexpr int kDownloadMaxRedirects = 5;

struct ResolvedAnalyzeImageItem {
  runtime::SessionImageAsset asset;
  std::string analysis_source;  // what goes to the model when the image goes by URL
  std::string original_source;
  PreparedImageItem prepared_item;

  bool operator==(const ResolvedAnalyzeImageItem&) const = default;
};

// At most three distinct sources: "@image:" refs, path handles (not
// "@upload:"), HTTPS URLs. Every source is checked for shape before any is
// resolved; assets registered for earlier sources stay when a later one fails.
std::expected<std::vector<ResolvedAnalyzeImageItem>, std::string> resolve_analyze_image_items(
    runtime::ToolSessionState& session, std::string_view mode, const std::vector<std::string>& sources,
    std::string_view label);

// One input per item, in order: remote images by URL (or downloaded when
// `inline_remote`), local images read whole as base64.
std::expected<PreparedVisionBatch, std::string> prepare_vision_batch(const std::vector<ResolvedAnalyzeImageItem>& items,
                                                                     bool inline_remote, const std::stop_token& stop = {});

// Downloads the asset's HTTPS URL as an inline input (public addresses only,
// at most 20 MiB).
std::expected<llm::VisionInput, std::string> fetch_remote_image_bytes(const runtime::SessionImageAsset& asset,
                                                                      const std::stop_token& stop = {});

// The analysis result {"analysis", "images_analyzed", "items", "relay_used",
// "retry_trace", "transport_strategy"}, or an error text.
std::expected<infra::Json, std::string> run_image_analysis_with_resolved_items(
    const runtime::ToolSessionState& session, std::string_view session_id, std::string_view instruction,
    const std::vector<ResolvedAnalyzeImageItem>& items, const std::stop_token& stop = {});

}  // namespace ostrel::tools::images
