#pragma once
// A streamed step that ended with neither text nor a tool call: the record of
// everything known about it, logged once, and the short message the user sees
// in their interface language naming the likely root cause and a reference.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "llm/step_result.hpp"

namespace ostrel::llm {

struct EmptyResponseFacts {
  std::string provider;
  std::string endpoint_group;
  std::string request_id;
  std::uint32_t step = 0;
  std::uint64_t attempt = 0;
  std::string status;
  std::optional<std::string> finish_reason;
  std::uint64_t assistant_text_chars = 0;
  std::uint64_t thinking_chars = 0;
  std::uint64_t reasoning_replay_chars = 0;
  std::uint64_t block_count = 0;
  std::uint64_t tool_calls = 0;
  bool saw_stream_payload = false;
  ProviderUsage usage;
  std::optional<std::string> error;
  std::optional<std::string> refusal_explanation;
  std::optional<std::string> prompt_block_reason;
};

// Builds the diagnostic (the error cut to 240 characters), writes the WARN
// event "api.empty_response" and the matching "[llm] empty chat model
// response ..." line, and returns the diagnostic for the step result.
EmptyResponseDiagnostic log_empty_chat_model_response(const EmptyResponseFacts& facts);

// "EMPTY_MODEL_RESPONSE_ROOT_CAUSE: <sentence> <hint> (Error reference:
// <request>-<step>)" in English, Chinese ("zh", "cn") or Japanese ("ja");
// any other code gives English. A prompt the provider blocked names the block
// reason, and a refusal it explained carries the explanation.
std::string user_message(const EmptyResponseDiagnostic& diagnostic, std::string_view ui_language);

}  // namespace ostrel::llm
