/*
 * Asks the multimodal role to describe a set of images and returns the trimmed text. The provider
 * is looked at twice, in build_request for the address and body and in answer_text for the shape
 * of the reply, and the two have to agree. Between them one post call serves all providers and
 * resends by a policy that covers only retryable failures.
 */
#include "llm/oneshot/image_analysis.hpp"

#include <array>
#include <chrono>

#include "infra/text/utf8.hpp"
#include "llm/anthropic/anthropic_payloads.hpp"
#include "llm/anthropic/anthropic_stream_events.hpp"
#include "llm/gemini/gemini_payloads.hpp"
#include "llm/gemini/gemini_responses.hpp"
#include "llm/gemini/gemini_urls.hpp"
#include "llm/oneshot/oneshot_post.hpp"
#include "llm/openai/openai_one_shot_payloads.hpp"
#include "llm/openai/openai_stream_parser.hpp"
#include "llm/transport/provider_error_classes.hpp"

namespace ostrel::llm {

namespace {

using namespace std::chrono_literals;

// Two waits, so three attempts at most: the second after 1 s, the third 2 s after that fails.
constexpr std::array<std::chrono::milliseconds, 2> kImageAnalysisRetryDelays{1000ms, 2000ms};

struct Request {
  std::string url;
  infra::Json body;
};

std::expected<Request, std::string> build_request(const LlmService& service, std::string_view instruction,
                                                  const std::vector<VisionInput>& images) {
  const RoleConfig& role = service.multimodal;
  const auto limit = service.multimodal_max_tokens;
  switch (role.provider) {
    case LlmProvider::OpenAi:
      // Only this branch passes the instruction through build_multimodal_user_prompt; the other
      // two hand it to their payload builder as it is.
      return Request{role_endpoint_url(role, "/chat/completions"),
                     build_openai_multimodal_payload(role.model, build_multimodal_user_prompt(instruction), images,
                                                     limit)};
    case LlmProvider::Anthropic:
      return Request{role_endpoint_url(role, "/messages"),
                     build_anthropic_multimodal_payload(role.model, instruction, images, limit)};
    case LlmProvider::Gemini:
      break;
  }
  // Here the model goes into the address instead of the body. Both Gemini builders can fail, and
  // their error is returned before anything is sent.
  auto url = build_gemini_model_method_url(role.base_url, role.model, kGeminiGenerateMethod, false);
  if (!url) return std::unexpected(url.error());
  auto body = build_gemini_multimodal_payload(instruction, images, limit);
  if (!body) return std::unexpected(body.error());
  return Request{std::move(*url), std::move(*body)};
}

std::optional<std::string> answer_text(LlmProvider provider, const infra::Json& answer) {
  switch (provider) {
    case LlmProvider::OpenAi:
      return extract_openai_response_text(answer);
    case LlmProvider::Anthropic:
      return extract_anthropic_response_text(answer);
    case LlmProvider::Gemini:
      break;
  }
  return extract_gemini_generate_content_text(answer);
}

}  // namespace

std::expected<std::string, std::string> analyze_images(const LlmService& service, std::string_view result_id,
                                                       std::string_view instruction,
                                                       const std::vector<VisionInput>& images,
                                                       const std::stop_token& stop) {
  if (images.empty()) return std::unexpected(std::string("No image inputs provided for multimodal analysis"));
  auto request = build_request(service, instruction, images);
  if (!request) return std::unexpected(request.error());
  // The empty last member is the retry callback; the post loop tests it before calling, so resends
  // here are not logged.
  const RetryPolicy policy{
      kImageAnalysisRetryDelays,
      [](const LlmHttpError& error) { return is_multimodal_retryable_error(error.status, error.message); },
      {}};
  auto answer = post_one_shot(service.multimodal, request->url, request->body, result_id, &policy, stop);
  if (!answer) {
    // The policy's own test again, so this branch means the attempts ran out or a stop ended the
    // wait between them. Other failures were never resent and get the plain API error text.
    if (is_multimodal_retryable_error(answer.error().status, answer.error().message)) {
      return std::unexpected(build_multimodal_retryable_error_text(answer.error().status, answer.error().message));
    }
    return std::unexpected(api_error_text("Image analysis", answer.error()));
  }
  auto text = answer_text(service.multimodal.provider, *answer);
  // An answer with no text and one of only white space both become an empty view and share one
  // error. `trimmed` is a view, so `text` has to live until the copy in the return.
  auto trimmed = text ? infra::trim_whitespace(*text) : std::string_view();
  if (trimmed.empty()) return std::unexpected(std::string("Image analysis model returned empty content"));
  return std::string(trimmed);
}

}  // namespace ostrel::llm
