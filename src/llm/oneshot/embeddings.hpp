#pragma once
// Embedding vectors for a batch of texts with the embedding role: one request
// for the whole batch, resent up to three times (after 1, 3 and 8 seconds)
// while the failure is transient. OpenAI-compatible "/embeddings" or Gemini
// "batchEmbedContents"; an Anthropic embedding role is refused.
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "llm/llm_service.hpp"

namespace ostrel::llm {

using EmbeddingVector = std::vector<float>;

// An empty batch answers an empty list without a request, whatever the role.
std::expected<std::vector<EmbeddingVector>, std::string> embed_texts(const LlmService& service,
                                                                     std::string_view result_id,
                                                                     const std::vector<std::string>& texts,
                                                                     const std::stop_token& stop = {});

std::expected<std::vector<EmbeddingVector>, std::string> embed_texts_openai_compat(
    const LlmService& service, std::string_view result_id, const std::vector<std::string>& texts,
    const std::stop_token& stop = {});

std::expected<std::vector<EmbeddingVector>, std::string> embed_texts_gemini_native(
    const LlmService& service, std::string_view result_id, const std::vector<std::string>& texts,
    const std::stop_token& stop = {});

}  // namespace ostrel::llm
