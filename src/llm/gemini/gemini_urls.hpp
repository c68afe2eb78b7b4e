#pragma once
// The address of one Gemini method ("streamGenerateContent", "generateContent",
// "batchEmbedContents") for a configured base URL and model. Plain bases get
// ".../models/<model>:<method>"; Vertex-style bases naming "projects" and
// "locations" get ".../projects/<p>/locations/<l>/publishers/google/models/<model>:<method>".
#include <expected>
#include <string>
#include <string_view>

namespace ostrel::llm {

inline constexpr std::string_view kGeminiStreamMethod = "streamGenerateContent";
inline constexpr std::string_view kGeminiGenerateMethod = "generateContent";
inline constexpr std::string_view kGeminiEmbedMethod = "batchEmbedContents";

// The bare model id: "models/x", "google/x" and "publishers/google/models/x"
// give x, any other path its last segment.
std::string normalize_gemini_model_id(std::string_view model);

// The base's query and fragment are dropped; a stream URL gets "alt=sse".
std::expected<std::string, std::string> build_gemini_model_method_url(const std::string& base, std::string_view model,
                                                                      std::string_view method, bool stream);

}  // namespace ostrel::llm
