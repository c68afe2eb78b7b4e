#pragma once
// What the images tool reads of a failed vision request: the failure text as
// a small record, whether the provider could not fetch an image URL (the one
// failure retried with the images inline), one retry-trace entry per attempt,
// and the error text the model and the user see. Pure functions.
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/vision_input.hpp"

namespace ostrel::tools::images {

inline constexpr std::string_view kProviderErrorCode = "IMAGE_ANALYSIS_PROVIDER_ERROR";

struct ImageAnalysisProviderError {
  std::string code = std::string(kProviderErrorCode);
  std::string message;
  std::optional<std::string> status;
  std::optional<std::string> reason;
  bool retryable = false;

  bool operator==(const ImageAnalysisProviderError&) const = default;
};

// The images of one model request and how they travel.
struct PreparedVisionBatch {
  std::vector<llm::VisionInput> inputs;
  std::string transport_strategy;  // "direct", "inline" or "mixed"
  bool relay_used = false;

  bool operator==(const PreparedVisionBatch&) const = default;
};

// "CODE: {json}" gives the JSON's fields; "Image analysis API error STATUS:
// BODY" the status and body; any other text is the message itself.
ImageAnalysisProviderError parse_image_analysis_provider_error(std::string_view text);

// Never for a retryable failure; otherwise a fetch marker in the message or
// reason, or a 400/403/404/408/415/422 status with "image" in the message.
bool is_image_url_fetch_error(const ImageAnalysisProviderError& error);

// One attempt of a run: its number, images, hosts, input kind and outcome.
infra::Json build_image_analysis_retry_trace_entry(int attempt, const PreparedVisionBatch& batch,
                                                   std::string_view status,
                                                   const std::optional<ImageAnalysisProviderError>& error);

// "IMAGE_ANALYSIS_PROVIDER_ERROR: " and a compact JSON object, keys in byte order.
std::string build_image_analysis_provider_error_text(const ImageAnalysisProviderError& error,
                                                     std::string_view transport_strategy, const infra::Json& trace);

}  // namespace ostrel::tools::images
