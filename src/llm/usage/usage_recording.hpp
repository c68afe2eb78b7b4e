#pragma once
// The two usage records of every chat step in its session: "payload_sent"
// just before a request goes out, "response_completed" once the step returned
// its result, with the provider's token counts. Recording never fails towards
// the caller: without a session file nothing is recorded, and a failing file
// is logged and dropped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "llm/step_result.hpp"

namespace ostrel::llm {

// `session_file` only locates the session folder (its parent).
void record_payload_sent_usage(const std::optional<std::filesystem::path>& session_file, std::string_view session_id,
                               std::string_view request_id, std::uint32_t step, std::uint64_t attempt,
                               std::string_view provider, std::string_view model);

// OpenAI-compatible and Gemini prompt counts include the cached tokens; they
// are recorded without them, so every provider's input counts alike.
void record_response_completed_usage(const std::optional<std::filesystem::path>& session_file,
                                     std::string_view session_id, std::string_view request_id, std::uint32_t step,
                                     std::string_view provider, std::string_view model, const StreamResult& result);

}  // namespace ostrel::llm
