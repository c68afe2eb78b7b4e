/*
 * Sends one system and user prompt to a role and takes the answer text out. Both functions build a
 * payload, make a single post without a retry policy and read the answer with the extractor that
 * fits the payload. request_role_text keeps the error structured, which lets run_memory_text_call
 * stop on the "network_error" status, while generate_gemini_text turns each failure into a text.
 */
#include "llm/oneshot/text_call.hpp"

#include "infra/text/utf8.hpp"
#include "llm/anthropic/anthropic_payloads.hpp"
#include "llm/anthropic/anthropic_stream_events.hpp"
#include "llm/gemini/gemini_payloads.hpp"
#include "llm/gemini/gemini_responses.hpp"
#include "llm/gemini/gemini_urls.hpp"
#include "llm/oneshot/oneshot_post.hpp"
#include "llm/openai/openai_one_shot_payloads.hpp"
#include "llm/openai/openai_stream_parser.hpp"

namespace ostrel::llm {

std::expected<std::optional<std::string>, LlmHttpError> request_role_text(const RoleConfig& role,
                                                                          std::string_view model,
                                                                          const PromptTexts& prompt,
                                                                          std::uint32_t max_tokens,
                                                                          std::string_view result_id,
                                                                          const std::stop_token& stop) {
  // This flag picks the payload, the path and the extractor, and the three must agree. A Gemini
  // role would be handled as OpenAI-compatible here, so callers branch off Gemini first.
  const bool anthropic = role.provider == LlmProvider::Anthropic;
  // The model is passed apart from the role because run_memory_text_call also sends the chat
  // model's name through the memory role's endpoint.
  const auto body = anthropic ? build_anthropic_text_payload(model, prompt.system, prompt.user, max_tokens)
                              : build_openai_text_payload(model, prompt.system, prompt.user, max_tokens);
  auto answer = post_one_shot(role, role_endpoint_url(role, anthropic ? "/messages" : "/chat/completions"), body,
                              result_id, nullptr, stop);
  if (!answer) return std::unexpected(answer.error());
  // The optional is always set here, even for empty text, so callers must test for blank text
  // themselves.
  if (anthropic) return std::optional<std::string>(extract_anthropic_response_text(*answer));
  return extract_openai_response_text(*answer);
}

std::expected<std::string, std::string> generate_gemini_text(const RoleConfig& role, const PromptTexts& prompt,
                                                             std::uint32_t max_tokens, std::string_view label,
                                                             std::string_view result_id,
                                                             const std::stop_token& stop) {
  // The model goes into the URL and not into the payload, so this step can fail before anything is
  // sent.
  auto url = build_gemini_model_method_url(role.base_url, role.model, kGeminiGenerateMethod, false);
  if (!url) return std::unexpected(url.error());
  auto answer = post_one_shot(role, *url, build_gemini_text_payload(prompt.system, prompt.user, max_tokens),
                              result_id, nullptr, stop);
  if (!answer) return std::unexpected(api_error_text(label, answer.error()));
  auto text = extract_gemini_generate_content_text(*answer);
  // This is a view into the extracted text, hence the copy on return. Missing text and text of
  // white space alone end in the same error.
  auto trimmed = text ? infra::trim_whitespace(*text) : std::string_view();
  if (trimmed.empty()) return std::unexpected(std::string(label) + " returned empty content");
  return std::string(trimmed);
}

}  // namespace ostrel::llm
