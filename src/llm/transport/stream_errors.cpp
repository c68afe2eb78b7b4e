/*
 * Builds the error texts of a model stream from the header's fixed prefixes and markers, and adds
 * a cause for the user to a body failure.
 */
#include "llm/transport/stream_errors.hpp"

#include <fmt/core.h>

namespace ostrel::llm {

std::expected<void, std::string> ensure_stream_not_cancelled(const std::stop_token& token) {
  if (token.stop_requested()) return std::unexpected(std::string(request_cancelled_error));
  return {};
}

std::string stream_timeout_error(std::chrono::seconds chunk_timeout) {
  return fmt::format("{} {} seconds", stream_timeout_prefix, chunk_timeout.count());
}

std::string stream_error_with_sources(const ErrorWithSources& error) {
  std::string text = error.text;
  // Causes a and b give "; source[1]: a; source[2]: b" after the text.
  for (std::size_t i = 0; i < error.sources.size(); ++i) text += fmt::format("; source[{}]: {}", i + 1, error.sources[i]);
  return text;
}

std::string with_named_stream_cause(std::string error) {
  // A text that already holds the marker is left alone, so a second call does not add the cause
  // again.
  if (error.find(body_decoding_error) == std::string::npos || error.find(model_provider_error_marker) != std::string::npos)
    return error;
  return error + " " + std::string(model_provider_error_marker) +
         " The model service closed the connection mid-answer, before the answer was complete.";
}

}  // namespace ostrel::llm
