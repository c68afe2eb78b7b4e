#pragma once
// One image for image analysis and the texts that go with it whatever the
// wire format: the user text of an analysis and the MIME type of an image
// given by URL.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::llm {

// The system text of every image analysis, whatever the wire format.
inline constexpr std::string_view kMultimodalSystemText =
    "You are a multimodal preprocessor for another chat model. Return concise plain text only (no markdown code "
    "fences). Extract key visual facts, visible text (OCR), structure/layout clues, and ambiguities.";

struct VisionInput {
  std::string url;  // used only when `base64_data` is absent
  std::optional<std::string> mime_type;
  std::optional<std::string> base64_data;
  bool operator==(const VisionInput&) const = default;
};

// The user text of an image analysis around the trimmed instruction (a fixed
// text stands in for a blank one).
std::string build_multimodal_user_prompt(std::string_view instruction);

// `mime_type` when given; else the type named by the extension of the URL's
// last path segment (jpg, jpeg, png, gif, webp, bmp, any letter case); else none.
std::optional<std::string> resolve_vision_input_mime(const VisionInput& image);

}  // namespace ostrel::llm
