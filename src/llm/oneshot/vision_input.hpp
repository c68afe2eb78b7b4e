#pragma once
// One image handed to image analysis, and the MIME type of an image given by
// URL. The images tool builds the record; the request builders only read it.
#include <optional>
#include <string>

namespace ostrel::llm {

struct VisionInput {
  // Absolute URL the provider fetches; empty when the image travels inline.
  std::string url;
  std::optional<std::string> mime_type;
  // When present the image goes inline and `url` is not used.
  std::optional<std::string> base64_data;
};

// The given MIME type unchanged; otherwise the type named by the extension of
// the last non-empty path segment of an absolute URL (as written, not
// percent-decoded; ASCII case folded): jpg/jpeg, png, gif, webp, bmp. None
// for any other extension, no extension, or a text that is no absolute URL.
std::optional<std::string> resolve_vision_input_mime(const VisionInput& image);

}  // namespace ostrel::llm
