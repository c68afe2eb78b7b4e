/*
 * Sends a batch of texts to the embedding role's provider as one request and returns the vectors
 * or an error text. embed_texts picks the path by provider; both paths build a body, share one
 * retry policy and leave the resending to the post helpers. Failed posts are worded by
 * api_error_text, and is_transient_embedding_error later takes that wording apart again, so the
 * labels given there and the prefixes matched here have to change together.
 */
#include "llm/oneshot/embeddings.hpp"

#include <array>
#include <chrono>

#include "infra/log/log.hpp"
#include "llm/gemini/gemini_responses.hpp"
#include "llm/oneshot/embedding_answer.hpp"
#include "llm/gemini/gemini_urls.hpp"
#include "llm/oneshot/oneshot_post.hpp"
#include "llm/transport/provider_error_classes.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {

namespace {

using namespace std::chrono_literals;

// Each entry is the wait before one more attempt, so three entries allow four attempts in all.
constexpr std::array<std::chrono::milliseconds, 3> kEmbeddingRetryDelays{1000ms, 3000ms, 8000ms};

// The logging lambda keeps `log_prefix` as a view, so its characters must outlive the policy; both
// callers pass string literals.
RetryPolicy embedding_retry_policy(std::string_view log_prefix) {
  return RetryPolicy{
      kEmbeddingRetryDelays,
      [](const LlmHttpError& error) { return is_embedding_retryable_error(error.status, error.message); },
      [log_prefix](const LlmHttpError& error, std::size_t next, std::size_t total, std::chrono::milliseconds wait) {
        // Whole seconds by integer division: 3000 ms prints as 3, and a delay below 1000 ms would
        // print as 0.
        infra::log_args("WARN", "[llm] {}embedding request failed with retryable status {}; retrying attempt {}/{} "
                                "after {}s",
                        log_prefix, error.status, next, total, wait.count() / 1000);
      }};
}

}  // namespace

std::expected<std::vector<EmbeddingVector>, std::string> embed_texts(const LlmService& service,
                                                                     std::string_view result_id,
                                                                     const std::vector<std::string>& texts,
                                                                     const std::stop_token& stop, EmbeddingRetry retry) {
  if (texts.empty()) return std::vector<EmbeddingVector>{};
  switch (service.embedding.provider) {
    case LlmProvider::OpenAi:
      return embed_texts_openai_compat(service, result_id, texts, stop, retry);
    case LlmProvider::Anthropic:
      return std::unexpected(std::string(
          "Embedding role does not support Anthropic-compatible endpoints. Use an OpenAI-compatible embedding "
          "gateway."));
    case LlmProvider::Gemini:
      break;
  }
  return embed_texts_gemini_native(service, result_id, texts, stop, retry);
}

bool is_transient_embedding_error(std::string_view error_text) {
  // "Embedding API error 503 Service Unavailable: overloaded" gives the status "503 Service
  // Unavailable" and the body "overloaded". "Embedding API returned 2 vectors for 3 inputs"
  // matches neither prefix and counts as lasting.
  for (std::string_view prefix : {std::string_view("Embedding API error "), std::string_view("Gemini embedding API error ")}) {
    if (!error_text.starts_with(prefix)) continue;
    const std::string_view rest = error_text.substr(prefix.size());
    // The status text never holds ": " ("network_error", "503 Service Unavailable").
    const std::size_t colon = rest.find(": ");
    if (colon == std::string_view::npos) return false;
    // The same test drives the retry policy, so a caller's view of what is transient agrees with
    // what was resent. Splitting at the first ": " leaves later ones inside the body.
    return is_embedding_retryable_error(rest.substr(0, colon), rest.substr(colon + 2));
  }
  return false;
}

std::expected<std::vector<EmbeddingVector>, std::string> embed_texts_gemini_native(
    const LlmService& service, std::string_view result_id, const std::vector<std::string>& texts,
    const std::stop_token& stop, EmbeddingRetry retry) {
  const RoleConfig& role = service.embedding;
  auto url = build_gemini_model_method_url(role.base_url, role.model, kGeminiEmbedMethod, false);
  if (!url) return std::unexpected(url.error());
  const std::string model = "models/" + normalize_gemini_model_id(role.model);
  infra::Json requests = infra::Json::array();
  for (const auto& text : texts) {
    // Every entry repeats the model name beside its own text, and the entries keep the order of
    // `texts`.
    requests.push_back({{"model", model}, {"content", {{"parts", infra::Json::array({{{"text", text}}})}}}});
  }
  const auto policy = embedding_retry_policy("gemini ");
  // A null policy means a single attempt. The policy is a local passed by address, which holds
  // because the call finishes before it goes out of scope.
  auto answer = post_one_shot(role, *url, infra::Json{{"requests", std::move(requests)}}, result_id,
                              retry == EmbeddingRetry::on_schedule ? &policy : nullptr, stop);
  if (!answer) return std::unexpected(api_error_text("Gemini embedding", answer.error()));
  return extract_gemini_embeddings(*answer, texts.size());
}

std::expected<std::vector<EmbeddingVector>, std::string> embed_texts_openai_compat(
    const LlmService& service, std::string_view result_id, const std::vector<std::string>& texts,
    const std::stop_token& stop, EmbeddingRetry retry) {
  const RoleConfig& role = service.embedding;
  // Asks for plain number arrays; both readers refuse an "embedding" that is not an array, such as
  // a base64 string.
  const infra::Json body = {{"model", role.model}, {"input", texts}, {"encoding_format", "float"}};
  const auto policy = embedding_retry_policy("");
  std::expected<std::vector<EmbeddingVector>, std::string> vectors;
  // Separates two kinds of failure. Text that does not parse is returned as an error, which the
  // post loop may resend. JSON that parses but has the wrong shape is stored in `vectors` while
  // the reader reports success, so the loop ends and the error surfaces below.
  auto read = [&](std::string_view text) -> std::expected<void, std::string> {
    if (auto fast = openai_embedding_vectors_from_text(text)) {
      vectors = std::move(*fast);
      return {};
    }
    auto parsed = infra::json_parse_within(text, max_reply_tree_bytes);
    if (!parsed.value) return std::unexpected(std::move(parsed.error));
    vectors = openai_embedding_vectors(*parsed.value);
    return {};
  };
  auto answer = post_one_shot_reading(role, role_endpoint_url(role, "/embeddings"), body, result_id, read,
                                     retry == EmbeddingRetry::on_schedule ? &policy : nullptr, stop);
  // Must come before the look at `vectors`: after a failed post that still holds its initial
  // value, an empty list that looks like success.
  if (!answer) return std::unexpected(api_error_text("Embedding", answer.error()));
  if (!vectors) return std::unexpected(std::move(vectors.error()));
  // Vectors are matched to texts by position alone, so a short or long list is refused whole.
  if (vectors->size() != texts.size()) {
    return std::unexpected("Embedding API returned " + std::to_string(vectors->size()) + " vectors for " +
                           std::to_string(texts.size()) + " inputs");
  }
  return vectors;
}

}  // namespace ostrel::llm
