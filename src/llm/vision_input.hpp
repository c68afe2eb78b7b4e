#pragma once
// One image handed to image analysis: its URL, or its bytes in base64 with
// their media type.
#include <optional>
#include <string>

namespace ostrel::llm {

struct VisionInput {
  std::string url;
  std::optional<std::string> mime_type;
  std::optional<std::string> base64_data;
  bool operator==(const VisionInput&) const = default;
};

}  // namespace ostrel::llm
