#pragma once
// The text requests of the one-shot calls: one system + user prompt sent to a
// role in its wire format, the answer text taken out. The memory-role calls
// try the memory model and then the chat model (OpenAI-compatible and
// Anthropic only); Gemini roles make one attempt with the role's own model.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/utf8.hpp"
#include "llm/llm_service.hpp"
#include "llm/oneshot/oneshot_post.hpp"
#include "llm/oneshot/oneshot_prompts.hpp"
#include "llm/transport/non_stream_post.hpp"

namespace ostrel::llm {

// One request with `model` in place of the role's model (OpenAI-compatible
// or Anthropic role). The answer's text: none when the OpenAI-compatible
// answer has none; the Anthropic joined text (possibly empty) otherwise.
std::expected<std::optional<std::string>, LlmHttpError> request_role_text(const RoleConfig& role,
                                                                          std::string_view model,
                                                                          const PromptTexts& prompt,
                                                                          std::uint32_t max_tokens,
                                                                          std::string_view result_id,
                                                                          const std::stop_token& stop = {});

// The Gemini "generateContent" call of a role; the answer text trimmed.
// Errors: the URL builder's, "<label> returned empty content", "<label> API
// error <status>: <body>".
std::expected<std::string, std::string> generate_gemini_text(const RoleConfig& role, const PromptTexts& prompt,
                                                             std::uint32_t max_tokens, std::string_view label,
                                                             std::string_view result_id,
                                                             const std::stop_token& stop = {});

struct MemoryTextCall {
  std::string_view label;         // the Gemini label, "Mission decision router"
  std::string_view error_prefix;  // the call's own errors, "Mission router"
  PromptTexts prompt;
  std::uint32_t max_tokens = 0;
};

// Runs a memory-role call: each model's answer text goes to `parse`; the
// first parsed value wins. A transport failure ends the call at once; other
// failures and parse errors move on to the next model, and the last one is
// the call's error ("<prefix> API error: unknown failure" when none).
template <class T>
std::expected<T, std::string> run_memory_text_call(
    const LlmService& service, std::string_view result_id, const MemoryTextCall& call,
    const std::function<std::expected<T, std::string>(const std::string&)>& parse, const std::stop_token& stop = {}) {
  const RoleConfig& memory = service.memory;
  if (memory.provider == LlmProvider::Gemini) {
    auto text = generate_gemini_text(memory, call.prompt, call.max_tokens, call.label, result_id, stop);
    if (!text) return std::unexpected(text.error());
    return parse(*text);
  }
  std::vector<std::string> models{memory.model};
  if (service.chat.model != memory.model) models.push_back(service.chat.model);
  std::optional<std::string> last_error;
  for (const auto& model : models) {
    auto answer = request_role_text(memory, model, call.prompt, call.max_tokens, result_id, stop);
    if (!answer) {
      std::string error = api_error_text(call.error_prefix, answer.error());
      if (answer.error().status == "network_error") return std::unexpected(error);
      last_error = std::move(error);
      continue;
    }
    const bool blank = !*answer || (memory.provider == LlmProvider::Anthropic && infra::is_all_whitespace(**answer));
    if (blank) {
      last_error = std::string(call.error_prefix) + " returned empty content";
      continue;
    }
    auto parsed = parse(**answer);
    if (parsed) return parsed;
    last_error = parsed.error();
  }
  return std::unexpected(last_error.value_or(std::string(call.error_prefix) + " API error: unknown failure"));
}

}  // namespace ostrel::llm
