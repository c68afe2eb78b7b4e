#pragma once
// The vectors of an OpenAI-compatible "/embeddings" answer, {"data": [{"embedding":
// [numbers...]}, ...]}, in the order of "data". Two readers: from the parsed
// answer, and straight from its text. The text is mostly numbers, and parsing
// them into a document first costs more than the rest of an ingest.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/oneshot/embeddings.hpp"

namespace ostrel::llm {

// Errors: "Embedding API returned no data array", "... an item without
// embedding", "... a non-numeric vector value".
std::expected<std::vector<EmbeddingVector>, std::string> openai_embedding_vectors(const infra::Json& answer);

// The vectors read from the answer's text without building the document, or
// none when the text holds anything this reader does not take in full
// (escapes in strings, bytes past ASCII, deep nesting, a repeated key, a fault):
// parse it and use openai_embedding_vectors then. Where it answers, the
// vectors are those that parse would give.
std::optional<std::vector<EmbeddingVector>> openai_embedding_vectors_from_text(std::string_view text);

}  // namespace ostrel::llm
