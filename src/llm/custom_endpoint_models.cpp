#include "llm/custom_endpoint_models.hpp"

#include <chrono>

#include "infra/config/slow_constants.hpp"
#include "infra/net/http_client.hpp"
#include "infra/net/http_status_text.hpp"
#include "infra/text/html_page_words.hpp"
#include "infra/text/utf8.hpp"
#include "llm/model_context_length.hpp"
#include "llm/transport/endpoint_url.hpp"
#include "llm/transport/llm_request_headers.hpp"
#include "llm/transport/provider_error_text.hpp"
#include "llm/transport/unanswered_request.hpp"
#include "runtime/user_preferences.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {

namespace {

// An endpoint that accepts the connection and never answers would otherwise
// keep the settings screen waiting for good.
constexpr std::chrono::milliseconds kModelListTimeLimit{60000};

}  // namespace

infra::OrderedJson llm_model_entry_to_json(const LlmModelEntry& entry) {
  return infra::write_json(entry);
}

std::expected<std::vector<LlmModelEntry>, std::string> fetch_custom_llm_models(std::string_view base_url,
                                                                                std::string_view api_key,
                                                                                const std::stop_token& stop) {
  if (auto checked = runtime::check_custom_llm_base_url(base_url); !checked) return std::unexpected(checked.error());
  // The user asks the endpoint again: what was learned of its models' windows may no longer hold.
  forget_endpoint_context_windows(base_url);
  infra::HttpRequest request;
  request.method = "GET";
  request.url = endpoint_url(base_url, "/models");
  request.total_timeout = infra::slow_constant(kModelListTimeLimit);
  // A blank key asks with LLM_API_KEY, the key such an endpoint is used with.
  std::string key(infra::trim_whitespace(api_key));
  if (key.empty()) key = runtime::environment_llm_api_key().value_or("");
  request = with_llm_request_headers(std::move(request), key, true, LlmProvider::OpenAi, std::nullopt);
  auto response = infra::http_send(request, stop);
  if (!response) {
    // The words the chat path uses for a server that is down or answered nothing.
    auto words = unanswered_request_words(response.error(), request.url);
    return std::unexpected("Failed to fetch models: " + words.value_or(response.error().message));
  }
  if (response->status < 200 || response->status > 299) {
    std::string text = "Endpoint returned status " + std::to_string(response->status);
    // The server's own reason, where its error body gives one ("Incorrect API key provided"), or the
    // words of the HTML page a proxy answered with.
    std::optional<std::string> words;
    if (auto body = infra::json_parse_within(response->body, max_reply_tree_bytes).value) words = provider_error_words(*body);
    if (!words)
      if (auto page = infra::html_page_words(response->body, infra::http_status_text(response->status)))
        words = provider_words(*page);
    if (words && !words->empty()) text += ": " + *words;
    return std::unexpected(std::move(text));
  }
  auto parsed = infra::json_parse_within(response->body, max_reply_tree_bytes);
  if (!parsed.value) return std::unexpected("Failed to parse response: " + parsed.error);
  auto& answer = parsed.value;
  if (!answer->is_object() || !answer->contains("data") || !(*answer)["data"].is_array()) {
    return std::unexpected(std::string("Response missing 'data' array"));
  }
  std::vector<LlmModelEntry> models;
  for (const auto& element : (*answer)["data"]) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id == element.end() || !id->is_string()) continue;
    LlmModelEntry entry{id->get<std::string>(), std::nullopt};
    auto owner = element.find("owned_by");
    if (owner != element.end() && owner->is_string()) entry.owned_by = owner->get<std::string>();
    models.push_back(std::move(entry));
  }
  return models;
}

}  // namespace ostrel::llm
