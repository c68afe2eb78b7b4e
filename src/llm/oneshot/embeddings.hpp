#pragma once
// Embedding vectors for a batch of texts with the embedding role: one request
// for the whole batch, resent up to three times (after 1, 3 and 8 seconds)
// while the failure is transient. OpenAI-compatible "/embeddings" or Gemini
// "batchEmbedContents"; an Anthropic embedding role is refused. A caller that
// must not wait (the turn's recall) asks for one attempt only.
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/llm_service.hpp"

namespace ostrel::llm {

using EmbeddingVector = std::vector<float>;

// Whether a transient failure is resent on the 1, 3 and 8 second schedule.
enum class EmbeddingRetry { on_schedule, none };

// An empty batch answers an empty list without a request, whatever the role.
std::expected<std::vector<EmbeddingVector>, std::string> embed_texts(const LlmService& service,
                                                                     std::string_view result_id,
                                                                     const std::vector<std::string>& texts,
                                                                     const std::stop_token& stop = {},
                                                                     EmbeddingRetry retry = EmbeddingRetry::on_schedule);

std::expected<std::vector<EmbeddingVector>, std::string> embed_texts_openai_compat(
    const LlmService& service, std::string_view result_id, const std::vector<std::string>& texts,
    const std::stop_token& stop = {}, EmbeddingRetry retry = EmbeddingRetry::on_schedule);

std::expected<std::vector<EmbeddingVector>, std::string> embed_texts_gemini_native(
    const LlmService& service, std::string_view result_id, const std::vector<std::string>& texts,
    const std::stop_token& stop = {}, EmbeddingRetry retry = EmbeddingRetry::on_schedule);

// Whether an error text of embed_texts ("Embedding API error <status>: <body>",
// "Gemini embedding API error ...") names a failure that passes: no answer
// (network_error), 408, 429, 5xx, or a body telling of a time-out or a
// refused or reset connection. Every other error (a 404 for the model, a
// refused key, an unreadable answer) is lasting.
bool is_transient_embedding_error(std::string_view error_text);

}  // namespace ostrel::llm
