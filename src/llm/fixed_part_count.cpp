/*
 * Finds out how many tokens the unchanging part of a request takes by sending a tiny real request
 * and reading the count from the reply. probe_request builds the URL and body for the provider,
 * ask_fixed_part_count posts them under the step's cancel token, and answered_count reads the
 * usage of a success. A failure is logged and gives an empty result. The fingerprint is computed
 * apart from this and sends nothing.
 */
#include "llm/fixed_part_count.hpp"

#include <functional>
#include <string>
#include <vector>

#include "infra/log/log.hpp"
#include "llm/anthropic/anthropic_stream_events.hpp"
#include "llm/anthropic/anthropic_streamed_step.hpp"
#include "llm/gemini/gemini_payloads.hpp"
#include "llm/gemini/gemini_responses.hpp"
#include "llm/gemini/gemini_urls.hpp"
#include "llm/llm_settings.hpp"
#include "llm/model_context_length.hpp"
#include "llm/openai/openai_error_classes.hpp"
#include "llm/openai/openai_messages.hpp"
#include "llm/openai/openai_stream_parser.hpp"
#include "llm/openai/openai_streamed_step.hpp"
#include "llm/transport/non_stream_post.hpp"
#include "llm/transport/replay_race.hpp"

namespace ostrel::llm {
namespace {

// The one word beside the fixed part: the templates render a user turn, as every request has one.
constexpr std::string_view kProbeMessage = "Hi";

struct ProbeRequest {
  std::string url;
  infra::Json body;
};

// The fixed part as the wire sends it, beside the one-word message, with a one-token answer and no stream.
std::expected<ProbeRequest, std::string> probe_request(const StreamStepRequest& request,
                                                       const infra::Json& wire_tools) {
  const RoleConfig& role = request.service.chat;
  const std::vector<AnthropicMessage> messages = {{"user", {TextBlock{std::string(kProbeMessage)}}}};
  switch (role.provider) {
    case LlmProvider::OpenAi: {
      // The builder gets no tools; wire_tools are set on the body afterwards, so the server counts
      // the definitions in the form a real step sends. The 1 is the answer limit.
      infra::Json body = build_openai_chat_body(
          role.model, 1, convert_to_openai_messages_with_options(request.system_prompt, messages, false), {}, false,
          false);
      body["tools"] = wire_tools;
      body["stream"] = false;
      return ProbeRequest{openai_chat_completions_url(role.base_url), std::move(body)};
    }
    case LlmProvider::Anthropic: {
      infra::Json body = build_anthropic_chat_body(role.model, 1, request.system_prompt, messages, request.tools);
      body["tools"] = wire_tools;
      body["stream"] = false;
      return ProbeRequest{anthropic_messages_url(role.base_url), std::move(body)};
    }
    case LlmProvider::Gemini: {
      auto url = build_gemini_model_method_url(role.base_url, role.model, kGeminiGenerateMethod, false);
      if (!url) return std::unexpected(url.error());
      // The tools passed here are replaced below, but a non-empty list also makes the builder add
      // toolConfig, which stays in the body. No stream field is set, since Gemini picks streaming
      // by the method in the URL.
      infra::Json body = build_gemini_chat_payload(request.system_prompt, messages, request.tools, 1, {});
      body["tools"] = wire_tools;
      return ProbeRequest{std::move(*url), std::move(body)};
    }
  }
  return std::unexpected(std::string("unknown wire format"));
}

// The prompt's count in an answer's usage; none where it has none.
std::optional<std::uint64_t> answered_count(LlmProvider provider, const infra::Json& answer) {
  ProviderUsage usage;
  switch (provider) {
    case LlmProvider::OpenAi: usage = provider_usage_from_openai_response(answer); break;
    case LlmProvider::Anthropic: usage = provider_usage_from_anthropic_response(answer); break;
    case LlmProvider::Gemini: usage = provider_usage_from_gemini_response(answer); break;
  }
  const std::uint64_t counted = counted_prompt_tokens(usage, provider);
  // Usage can be present and still hold no prompt count, which reads as 0. The probe always has a
  // message, so 0 means no count rather than a real one.
  if (!usage.usage_observed || counted == 0) return std::nullopt;
  return counted;
}

}  // namespace

std::uint64_t fixed_part_fingerprint(std::string_view system_prompt, const infra::Json& wire_tools) {
  // std::hash is stable within one run of the program but not promised across runs, so a
  // fingerprint must not be stored and compared by a later process.
  const std::size_t prompt = std::hash<std::string_view>{}(system_prompt);
  const std::size_t tools = std::hash<std::string>{}(infra::json_dump(wire_tools));
  // The multiplication binds before the xor and treats the two hashes unequally: with a plain xor,
  // equal hashes would cancel to 0 and swapped ones would give the same result.
  return static_cast<std::uint64_t>(prompt) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(tools);
}

std::optional<std::uint64_t> ask_fixed_part_count(const StreamStepRequest& request, const infra::Json& wire_tools) {
  const RoleConfig& role = request.service.chat;
  auto probe = probe_request(request, wire_tools);
  if (!probe) {
    infra::log_args("INFO", "[llm] the fixed part's count cannot be asked: {}", probe.error());
    return std::nullopt;
  }
  const std::string result_id(request.session_id);
  auto answer = replay_non_stream_or_cancel<ReplayAnswer>(
      [role, result_id, probe = std::move(*probe)](std::stop_token stop) {
        return post_non_stream_replay(role.provider, probe.url, role, result_id, probe.body, stop);
      },
      request.token, initial_stream_chunk_timeout());
  if (!answer) {
    infra::log_args("INFO", "[llm] the fixed part's count was not answered: {}", answer.error());
    return std::nullopt;
  }
  std::optional<std::uint64_t> counted;
  // A success whose body does not parse, or has no usage, leaves the count empty. A refusal is
  // read only when it is classed as input too long; other statuses give no count.
  if (answer->is_success()) {
    if (auto parsed = replay_answer_json(*answer)) counted = answered_count(role.provider, *parsed);
  } else if (is_input_too_long_error(status_code_of(answer->status), answer->text)) {
    counted = prompt_tokens_from_error(answer->text);
  }
  infra::log_args("INFO", "[llm] provider={} asked the count of the fixed part: status={} counted_tokens={}",
                  provider_text(role.provider), answer->status, counted.value_or(0));
  return counted;
}

}  // namespace ostrel::llm
