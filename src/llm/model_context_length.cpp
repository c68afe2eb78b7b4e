#include "llm/model_context_length.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/net/http_client.hpp"
#include "llm/gemini/gemini_urls.hpp"
#include "llm/transport/endpoint_url.hpp"
#include "llm/transport/llm_request_headers.hpp"

namespace ostrel::llm {
namespace {

// The turn waits for this lookup before its first step, so it is kept short.
constexpr std::chrono::milliseconds kLookupTimeLimit{10000};

std::optional<std::uint64_t> first_positive(const infra::Json& object, std::initializer_list<std::string_view> names) {
  if (!object.is_object()) return std::nullopt;
  for (std::string_view name : names) {
    auto found = object.find(name);
    if (found == object.end()) continue;
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > 0) return found->get<std::uint64_t>();
    if (found->is_number_integer() && found->get<std::int64_t>() > 0)
      return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string path_segment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (unreserved(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

// Where the endpoint describes the model: the listing for OpenAI-compatible
// endpoints, the model's record for the other two.
std::optional<std::string> lookup_url(const RoleConfig& chat) {
  switch (chat.provider) {
    case LlmProvider::OpenAi: return endpoint_url(chat.base_url, "/models");
    case LlmProvider::Anthropic: return endpoint_url(chat.base_url, "/models/" + path_segment(chat.model));
    case LlmProvider::Gemini: {
      auto method_url = build_gemini_model_method_url(chat.base_url, chat.model, kGeminiGenerateMethod, false);
      if (!method_url) return std::nullopt;
      const std::string suffix = ":" + std::string(kGeminiGenerateMethod);
      if (!method_url->ends_with(suffix)) return std::nullopt;
      method_url->resize(method_url->size() - suffix.size());
      return *method_url;
    }
  }
  return std::nullopt;
}

struct Lookup {
  std::optional<std::uint64_t> context_length;
  bool keep = false;  // the answer is kept; a refused connection or a server error is asked again
};

Lookup ask_endpoint(const RoleConfig& chat, const std::stop_token& stop) {
  const std::optional<std::string> url = lookup_url(chat);
  if (!url) return {};
  infra::HttpRequest request;
  request.method = "GET";
  request.url = *url;
  request.total_timeout = infra::slow_constant(kLookupTimeLimit);
  request = with_llm_request_headers(std::move(request), chat.api_key, chat.uses_custom_endpoint, chat.provider,
                                     std::nullopt);
  auto response = infra::http_send(request, stop);
  if (!response) {
    infra::log_args("INFO", "[llm] model context length lookup failed: {}", response.error().message);
    // An endpoint that let the lookup run out of time would cost every turn
    // that wait again: it is taken as saying nothing.
    return {.keep = response.error().kind == infra::HttpErrorKind::timeout};
  }
  if (response->status >= 500) return {};
  if (response->status < 200 || response->status > 299) return {.keep = true};
  auto body = infra::parse_json_limited(response->body);
  if (!body) return {.keep = true};
  return {.context_length = chat.provider == LlmProvider::OpenAi
                                ? context_length_from_model_listing(*body, chat.model)
                                : context_length_from_model_record(*body, chat.provider),
          .keep = true};
}

using LengthKey = std::tuple<LlmProvider, std::string, std::string>;

struct KnownLengths {
  std::mutex mutex;
  std::map<LengthKey, std::optional<std::uint64_t>> lengths;
};

KnownLengths& known_lengths() {
  static KnownLengths known;
  return known;
}

LengthKey length_key(const RoleConfig& chat) { return {chat.provider, chat.base_url, chat.model}; }

}  // namespace

std::optional<std::uint64_t> context_length_from_model_listing(const infra::Json& listing, std::string_view model) {
  if (!listing.is_object()) return std::nullopt;
  auto data = listing.find("data");
  if (data == listing.end() || !data->is_array()) return std::nullopt;
  for (const infra::Json& entry : *data) {
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string() || id->get<std::string>() != model) continue;
    return first_positive(entry, {"context_length", "max_model_len", "context_window", "max_context_length"});
  }
  return std::nullopt;
}

std::optional<std::uint64_t> context_length_from_model_record(const infra::Json& record, LlmProvider provider) {
  switch (provider) {
    case LlmProvider::Anthropic: return first_positive(record, {"max_input_tokens", "context_window"});
    case LlmProvider::Gemini: return first_positive(record, {"inputTokenLimit"});
    case LlmProvider::OpenAi: return std::nullopt;
  }
  return std::nullopt;
}


std::optional<std::uint64_t> chat_model_context_length(const LlmService& service, const std::stop_token& stop) {
  KnownLengths& known = known_lengths();
  const LengthKey key = length_key(service.chat);
  {
    std::lock_guard lock(known.mutex);
    if (auto found = known.lengths.find(key); found != known.lengths.end()) return found->second;
  }
  const Lookup lookup = ask_endpoint(service.chat, stop);
  if (lookup.keep) {
    std::lock_guard lock(known.mutex);
    // A window a refusal stated while the lookup ran stays.
    known.lengths.try_emplace(key, lookup.context_length);
  }
  return lookup.context_length;
}

void remember_chat_model_context_length(const RoleConfig& chat, std::uint64_t context_length) {
  KnownLengths& known = known_lengths();
  std::lock_guard lock(known.mutex);
  known.lengths[length_key(chat)] = context_length;
  infra::log_args("INFO", "[llm] the endpoint stated a context window of {} tokens for model {}", context_length,
                  chat.model);
}

std::uint32_t input_token_budget_for_context(std::uint64_t context_length, std::uint32_t max_tokens) {
  const std::uint64_t reserve = std::min<std::uint64_t>(max_tokens, context_length / 2);
  const std::uint64_t budget = context_length - reserve;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(budget, 1, std::numeric_limits<std::uint32_t>::max()));
}

void fit_to_context_length(LlmService& service, std::uint64_t context_length) {
  service.input_token_budget = input_token_budget_for_context(context_length, service.max_tokens);
  if (service.input_token_budget_retry_is_half)
    service.input_token_budget_retry = half_input_token_budget(service.input_token_budget);
  const std::uint64_t left = context_length > service.input_token_budget ? context_length - service.input_token_budget : 1;
  service.max_tokens = static_cast<std::uint32_t>(std::min<std::uint64_t>(service.max_tokens, left));
  service.chat_context_window = context_length;
}

namespace {

void follow_context_length(LlmService& service, std::optional<std::uint64_t> context_length) {
  if (!context_length) return;
  const auto before = std::tuple(service.input_token_budget, service.input_token_budget_retry, service.max_tokens);
  fit_to_context_length(service, *context_length);
  if (before == std::tuple(service.input_token_budget, service.input_token_budget_retry, service.max_tokens)) return;
  infra::log_args("INFO", "[llm] input budget follows the model: context_length={} budget={} retry_budget={} max_tokens={}",
                  *context_length, service.input_token_budget, service.input_token_budget_retry, service.max_tokens);
}

}  // namespace

void follow_chat_model_context_length(LlmService& service, const std::stop_token& stop) {
  if (!service.input_token_budget_follows_model) return;
  follow_context_length(service, chat_model_context_length(service, stop));
}

void follow_known_chat_model_context_length(LlmService& service) {
  if (!service.input_token_budget_follows_model) return;
  KnownLengths& known = known_lengths();
  std::optional<std::uint64_t> context_length;
  {
    std::lock_guard lock(known.mutex);
    if (auto found = known.lengths.find(length_key(service.chat)); found != known.lengths.end()) context_length = found->second;
  }
  follow_context_length(service, context_length);
}

}  // namespace ostrel::llm
