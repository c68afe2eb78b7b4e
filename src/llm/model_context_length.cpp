/*
 * Keeps what is known of a chat model's context window, per provider, base URL and model, and fits
 * a service's budgets to it. Knowledge comes from a GET to the endpoint, from refusals that state
 * a window, and from the server's counts of prompts it answered or refused. It all sits in one
 * process-wide table under one mutex, and window_of turns an entry into the ContextWindow callers
 * receive, a stated window going before a listed one. The follow functions carry that window into
 * the service and leave the service alone while no window is known.
 */
#include "llm/model_context_length.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "infra/config/slow_constants.hpp"
#include "infra/log/log.hpp"
#include "infra/net/http_client.hpp"
#include "infra/saturating.hpp"
#include "infra/text/utf8.hpp"
#include "llm/gemini/gemini_urls.hpp"
#include "llm/transport/endpoint_url.hpp"
#include "llm/transport/llm_request_headers.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {
namespace {

// The turn waits for this lookup before its first step, so it is kept short.
constexpr std::chrono::milliseconds kLookupTimeLimit{10000};

// The order of `names` is the order of preference. A zero, negative, fractional or non-numeric
// value does not end the search: {"context_length": 0, "max_model_len": 32768} gives 32768.
std::optional<std::uint64_t> first_positive(const infra::Json& object, std::initializer_list<std::string_view> names) {
  if (!object.is_object()) return std::nullopt;
  for (std::string_view name : names) {
    auto found = object.find(name);
    if (found == object.end()) continue;
    // Unsigned values are read first and as unsigned, so that one above the int64 range is not
    // forced through the signed read below.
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

// Percent-encodes byte by byte, so a model name stays one path segment: "org/model" becomes
// "org%2Fmodel", and a two-byte UTF-8 letter becomes two escapes.
std::string path_segment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (unreserved(c)) {
      out += c;
    } else {
      // Where char is signed, a byte from 0x80 up is negative and would index before the table;
      // the cast keeps both halves in 0..15. For "/" (0x2F) they are 2 and 15, giving "%2F".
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
      // The model's own record lives at the method URL without its ":method" ending, so the URL is
      // built for a method and then cut. One that does not end that way cannot be cut and gives no
      // lookup.
      const std::string suffix = ":" + std::string(kGeminiGenerateMethod);
      if (!method_url->ends_with(suffix)) return std::nullopt;
      method_url->resize(method_url->size() - suffix.size());
      return *method_url;
    }
  }
  return std::nullopt;
}

// The two members are independent: keep with no length means the endpoint has nothing to say and
// need not be asked again, while a default Lookup means nothing was learned.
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
  // A server error may pass, so it is not kept. Other statuses outside 200..299, such as a 404
  // from a server without a model listing, count as a lasting "says nothing", as does a body that
  // does not parse.
  if (response->status >= 500) return {};
  if (response->status < 200 || response->status > 299) return {.keep = true};
  auto body = infra::json_parse_within(response->body, max_reply_tree_bytes).value;
  if (!body) return {.keep = true};
  return {.context_length = chat.provider == LlmProvider::OpenAi
                                ? context_length_from_model_listing(*body, chat.model)
                                : context_length_from_model_record(*body, chat.provider),
          .keep = true};
}

using WindowKey = std::tuple<LlmProvider, std::string, std::string>;

// What is known of one endpoint's model.
struct KnownWindow {
  // While false, the next chat_model_context_window asks the endpoint. ask_listing_again clears it
  // but leaves `listed`, so the old answer still serves if the new lookup fails and can be
  // compared with the new one if it succeeds.
  bool looked_up = false;
  std::optional<std::uint64_t> listed;  // the lookup's answer
  std::optional<std::uint64_t> stated;  // a refusal's, until the server accepts more
  // Our estimate minus the server's count for the latest counted prompt, negative where we
  // estimated too low. It belongs with counted_estimate: the count itself is not stored but
  // recovered as counted_estimate - estimate_excess.
  std::optional<std::int64_t> estimate_excess;
  std::uint64_t counted_estimate = 0;
  std::uint64_t counted_fixed_estimate = 0;
  std::optional<CountedPrompt> earlier_count;
  // The largest count the server has answered since the last refusal that stated a window.
  std::uint64_t accepted_prompt_tokens = 0;
  // The server's count of the latest fixed part it was asked to count, and that part's fingerprint.
  std::optional<FixedPartCount> fixed_part;
  std::uint64_t fixed_part_fingerprint = 0;
};

// The mutex guards the map and the entries in it. Callers take copies out under the lock, and no
// reference to an entry may outlive it.
struct KnownWindows {
  std::mutex mutex;
  std::map<WindowKey, KnownWindow> windows;
};

// A function-local static is built on first use, safely even when several threads arrive at once,
// and lives until the process ends.
KnownWindows& known_windows() {
  static KnownWindows known;
  return known;
}

// The base URL goes in as it is spelled, so two spellings of one endpoint have separate entries;
// forget_endpoint_context_windows bridges them by comparing normalized URLs. The API key is no
// part of the key.
WindowKey window_key(const RoleConfig& chat) { return {chat.provider, chat.base_url, chat.model}; }

// What is known, for a later request than the one whose refusal stated a window.
std::optional<ContextWindow> window_of(const KnownWindow& known) {
  // A stated window hides the listed one without erasing it, so resetting `stated` is enough to
  // fall back to the listing.
  const std::optional<std::uint64_t> tokens = known.stated ? known.stated : known.listed;
  if (!tokens) return std::nullopt;
  return ContextWindow{.tokens = *tokens,
                       .estimate_excess = known.estimate_excess,
                       .counted_estimate = known.counted_estimate,
                       .counted_fixed_estimate = known.counted_fixed_estimate,
                       .earlier_count = known.earlier_count,
                       .accepted_prompt_tokens = known.accepted_prompt_tokens,
                       .from_earlier_refusal = known.stated.has_value()};
}

// The same base URL, however many slashes end it.
bool same_base_url(std::string_view a, std::string_view b) {
  return endpoint_url(infra::trim_whitespace(a), "") == endpoint_url(infra::trim_whitespace(b), "");
}

// Both sides are capped at the int64 maximum before the subtraction, so it cannot overflow. An
// estimate of 12000 against a count of 10000 gives 2000; 9000 against 10000 gives -1000.
std::int64_t excess_of(std::uint64_t estimated, std::uint64_t counted) {
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(estimated, most)) - static_cast<std::int64_t>(std::min(counted, most));
}

// The share of a counted prompt its conversation takes; none where its fixed part is not known.
std::optional<double> conversation_share(const CountedPrompt& prompt) {
  // An unknown fixed part (0), or one as large as the whole estimate, leaves no share to compute;
  // this also keeps the subtraction from wrapping and the divisor above zero. A prompt of 10000
  // with a fixed part of 4000 has a share of 0.6.
  if (prompt.fixed_estimated == 0 || prompt.fixed_estimated >= prompt.estimated) return std::nullopt;
  return static_cast<double>(prompt.estimated - prompt.fixed_estimated) / static_cast<double>(prompt.estimated);
}

// A new count becomes the latest; of the latest before it and the earlier
// one, the one whose conversation's share is the further from the new one's
// stays beside it, so that the two tell the parts apart as well as they can.
void keep_count(KnownWindow& window, const CountedPrompt& count) {
  std::optional<CountedPrompt> latest;
  // Rebuilds the latest count from the stored excess before the fields are overwritten at the end:
  // an estimate of 12000 with an excess of 2000 was a count of 10000. A result of zero or less is
  // not taken as a count.
  if (window.estimate_excess && window.counted_estimate > 0) {
    const auto counted = static_cast<std::int64_t>(window.counted_estimate) - *window.estimate_excess;
    if (counted > 0)
      latest = CountedPrompt{.estimated = window.counted_estimate,
                             .fixed_estimated = window.counted_fixed_estimate,
                             .counted = static_cast<std::uint64_t>(counted)};
  }
  const std::optional<double> share = conversation_share(count);
  // -1 marks a pair that cannot be compared and loses to every real distance, which is at least 0.
  // With a new share of 0.9, a latest of 0.85 and an earlier of 0.4, the distances are 0.05 and
  // 0.5, and the earlier count stays.
  auto distance = [&](const std::optional<CountedPrompt>& other) {
    const std::optional<double> theirs = other ? conversation_share(*other) : std::nullopt;
    return share && theirs ? std::abs(*share - *theirs) : -1.0;
  };
  // A prompt of the counted fixed part that counts less than that part: the server counts otherwise now.
  if (window.fixed_part && window.fixed_part->estimated == count.fixed_estimated &&
      count.counted < window.fixed_part->counted)
    window.fixed_part.reset();
  // On a tie the latest count wins, being the fresher; that includes the first counts, when
  // neither side can be compared.
  if (distance(latest) >= distance(window.earlier_count)) window.earlier_count = latest;
  // A new count without a share cannot be set against another one, so no second count is kept
  // beside it.
  if (!conversation_share(count)) window.earlier_count.reset();
  window.estimate_excess = excess_of(count.estimated, count.counted);
  window.counted_estimate = count.estimated;
  window.counted_fixed_estimate = count.fixed_estimated;
}

}  // namespace

// With 200 input tokens, 9000 read from the cache and 800 written to it, an Anthropic prompt
// counts 10000. For the other providers input_tokens is taken as the whole prompt. The additions
// stop at the maximum instead of wrapping.
std::uint64_t counted_prompt_tokens(const ProviderUsage& usage, LlmProvider provider) {
  if (provider != LlmProvider::Anthropic) return usage.input_tokens;
  return infra::saturating_add(usage.input_tokens,
                               infra::saturating_add(usage.cache_read_input_tokens, usage.cache_creation_input_tokens));
}

std::optional<std::uint64_t> context_length_from_model_listing(const infra::Json& listing, std::string_view model) {
  if (!listing.is_object()) return std::nullopt;
  auto data = listing.find("data");
  if (data == listing.end() || !data->is_array()) return std::nullopt;
  for (const infra::Json& entry : *data) {
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    // The id must match exactly, case included. The first match decides: if it holds no usable
    // length the answer is none, and a later entry with the same id is not looked at.
    if (id == entry.end() || !id->is_string() || id->get<std::string>() != model) continue;
    return first_positive(entry, {"context_length", "max_model_len", "context_window", "max_context_length"});
  }
  return std::nullopt;
}

std::optional<std::uint64_t> context_length_from_model_record(const infra::Json& record, LlmProvider provider) {
  switch (provider) {
    case LlmProvider::Anthropic: return first_positive(record, {"max_input_tokens", "context_window"});
    case LlmProvider::Gemini: return first_positive(record, {"inputTokenLimit"});
    // OpenAI-compatible endpoints are read through their listing, so a single record says nothing
    // here.
    case LlmProvider::OpenAi: return std::nullopt;
  }
  return std::nullopt;
}


std::optional<ContextWindow> chat_model_context_window(const LlmService& service, const std::stop_token& stop) {
  KnownWindows& known = known_windows();
  const WindowKey key = window_key(service.chat);
  {
    // The lock covers just the table read and is released before the request, which may last until
    // the time limit; other threads can use the table meanwhile.
    std::lock_guard lock(known.mutex);
    if (auto found = known.windows.find(key); found != known.windows.end() && found->second.looked_up)
      return window_of(found->second);
  }
  const Lookup lookup = ask_endpoint(service.chat, stop);
  std::lock_guard lock(known.mutex);
  // A failed lookup is asked again next time; what a refusal or an answer
  // taught meanwhile stays beside the lookup's answer.
  KnownWindow& window = known.windows[key];
  // Two threads may have asked at the same time, and the first kept answer stands. A lookup that
  // is not kept leaves looked_up false, and the result is then whatever the entry already holds.
  if (lookup.keep && !window.looked_up) {
    window.looked_up = true;
    // Reached with an old `listed` just after ask_listing_again. If the listing went from 8192 to
    // 32768, or now gives no length (logged as 0), the window stated under the old listing is
    // dropped too. An unchanged listing leaves it in force.
    if (window.listed && window.listed != lookup.context_length) {
      infra::log_args("INFO", "[llm] the endpoint now lists a context window of {} tokens for model {} (was {})",
                      lookup.context_length.value_or(0), service.chat.model, *window.listed);
      window.stated.reset();
    }
    window.listed = lookup.context_length;
  }
  return window_of(window);
}

ContextWindow remember_refused_prompt(const RoleConfig& chat, std::uint64_t window_tokens,
                                      std::optional<std::uint64_t> counted_tokens, std::uint64_t estimated_tokens,
                                      std::uint64_t fixed_estimated_tokens) {
  KnownWindows& known = known_windows();
  std::lock_guard lock(known.mutex);
  KnownWindow& window = known.windows[window_key(chat)];
  window.stated = window_tokens;
  // What the server accepted before may have been in a larger window it no longer has.
  window.accepted_prompt_tokens = 0;
  // Without both a count and an estimate there is nothing to compare, and the earlier counts stay
  // as they were.
  if (counted_tokens && estimated_tokens > 0)
    keep_count(window, {.estimated = estimated_tokens, .fixed_estimated = fixed_estimated_tokens,
                        .counted = *counted_tokens});
  infra::log_args("INFO",
                  "[llm] the endpoint stated a context window of {} tokens for model {} (counted_prompt_tokens={} "
                  "estimated_tokens={})",
                  window_tokens, chat.model, counted_tokens.value_or(0), estimated_tokens);
  // The dereference relies on `stated` having been set above under the same lock, so window_of
  // cannot come back empty.
  ContextWindow stated = *window_of(window);
  stated.from_earlier_refusal = false;  // this request's own
  return stated;
}

void forget_refused_window(const RoleConfig& chat) {
  KnownWindows& known = known_windows();
  std::lock_guard lock(known.mutex);
  // find is used rather than [], so that forgetting does not create an entry for a model nothing
  // is known of. The listed window and the counts remain.
  if (auto found = known.windows.find(window_key(chat)); found != known.windows.end()) found->second.stated.reset();
}

void ask_listing_again(const RoleConfig& chat) {
  KnownWindows& known = known_windows();
  std::lock_guard lock(known.mutex);
  if (auto found = known.windows.find(window_key(chat)); found != known.windows.end()) found->second.looked_up = false;
}

void forget_endpoint_context_windows(std::string_view base_url) {
  KnownWindows& known = known_windows();
  std::lock_guard lock(known.mutex);
  // Walks the whole table because base URL spellings differ between keys; entries of every
  // provider and model at that endpoint go.
  const std::size_t forgotten = std::erase_if(
      known.windows, [&](const auto& entry) { return same_base_url(std::get<1>(entry.first), base_url); });
  if (forgotten > 0)
    infra::log_args("INFO", "[llm] forgot what was known of the context windows of {} model(s) at the endpoint",
                    forgotten);
}

void remember_answered_prompt(const RoleConfig& chat, const ProviderUsage& usage, std::uint64_t estimated_tokens,
                              std::uint64_t fixed_estimated_tokens) {
  const std::uint64_t counted = counted_prompt_tokens(usage, chat.provider);
  // A usage that was not observed, or that counts zero, is no measurement; keeping it would
  // distort the excess later prompts are measured by.
  if (!usage.usage_observed || counted == 0 || estimated_tokens == 0) return;
  KnownWindows& known = known_windows();
  std::lock_guard lock(known.mutex);
  KnownWindow& window = known.windows[window_key(chat)];
  keep_count(window, {.estimated = estimated_tokens, .fixed_estimated = fixed_estimated_tokens, .counted = counted});
  window.accepted_prompt_tokens = std::max(window.accepted_prompt_tokens, counted);
  // Prompt and answer share the window, so their sum is the test: 8000 counted plus 300 of output
  // disproves a stated 8192. A sum exactly equal to the window does not.
  if (window.stated && infra::saturating_add(counted, usage.output_tokens) > *window.stated) {
    infra::log_args("INFO",
                    "[llm] model {} answered a prompt of {} tokens with {} more, past the context window of {} "
                    "tokens its endpoint stated; that window no longer holds",
                    chat.model, counted, usage.output_tokens, *window.stated);
    window.stated.reset();
  }
}

std::optional<FixedPartCount> known_fixed_part_count(const RoleConfig& chat, std::uint64_t fingerprint) {
  KnownWindows& known = known_windows();
  std::lock_guard lock(known.mutex);
  auto found = known.windows.find(window_key(chat));
  // An entry that never had a count, or whose count keep_count has dropped, also yields none,
  // because fixed_part itself is then empty.
  if (found == known.windows.end() || found->second.fixed_part_fingerprint != fingerprint) return std::nullopt;
  return found->second.fixed_part;
}

void remember_fixed_part_count(const RoleConfig& chat, std::uint64_t fingerprint, FixedPartCount count) {
  KnownWindows& known = known_windows();
  std::lock_guard lock(known.mutex);
  KnownWindow& window = known.windows[window_key(chat)];
  // Count and fingerprint are replaced together under one lock, so a reader cannot pair a count
  // with another part's fingerprint. One fixed part is remembered per model.
  window.fixed_part = count;
  window.fixed_part_fingerprint = fingerprint;
  infra::log_args("INFO", "[llm] the server counts the fixed part of model {} at {} tokens (estimated_tokens={})",
                  chat.model, count.counted, count.estimated);
}

void fit_to_context_window(LlmService& service, const ContextWindow& window) {
  // The order matters: the input budget is worked out from max_tokens as it came in, before that
  // is replaced by the answer's reserve below, and the retry budget is halved from the new input
  // budget.
  service.input_token_budget = input_budget_in_window(window, service.max_tokens);
  if (service.input_token_budget_retry_is_half)
    service.input_token_budget_retry = half_input_token_budget(service.input_token_budget);
  service.max_tokens = static_cast<std::uint32_t>(answer_reserve(window.tokens, service.max_tokens));
  service.chat_context_window = window;
}

namespace {

void follow_context_window(LlmService& service, const std::optional<ContextWindow>& window) {
  if (!window) return;
  // The budgets are compared before and after so that the log gets a line when they change, not at
  // each step. The window itself is stored in the service either way.
  const auto before = std::tuple(service.input_token_budget, service.input_token_budget_retry, service.max_tokens);
  fit_to_context_window(service, *window);
  if (before == std::tuple(service.input_token_budget, service.input_token_budget_retry, service.max_tokens)) return;
  infra::log_args("INFO",
                  "[llm] input budget follows the model: context_length={} estimate_excess={} budget={} "
                  "retry_budget={} max_tokens={}",
                  window->tokens, window->estimate_excess.value_or(0), service.input_token_budget,
                  service.input_token_budget_retry, service.max_tokens);
}

}  // namespace

void follow_chat_model_context_length(LlmService& service, const std::stop_token& stop) {
  // The flag is tested before the lookup, so a service with a fixed budget costs no request.
  if (!service.input_token_budget_follows_model) return;
  follow_context_window(service, chat_model_context_window(service, stop));
}

void follow_known_chat_model_context_length(LlmService& service) {
  if (!service.input_token_budget_follows_model) return;
  KnownWindows& known = known_windows();
  std::optional<ContextWindow> window;
  {
    // The window is copied out under the lock and applied after it is released; a model with no
    // entry leaves the service unchanged.
    std::lock_guard lock(known.mutex);
    if (auto found = known.windows.find(window_key(service.chat)); found != known.windows.end())
      window = window_of(found->second);
  }
  follow_context_window(service, window);
}

}  // namespace ostrel::llm
