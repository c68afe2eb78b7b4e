/*
 * Reads Gemini answers: streamed payloads, whole chat answers, usage, plain text and embeddings.
 * For a stream, handle_gemini_stream_payload is called payload by payload with the same state; it
 * adds text, refines tool calls and returns what is new as progress. The whole-answer path fills a
 * state in one go through the same small helpers, so both agree on what counts as a thought, a
 * call or a finish reason. Pointers from these helpers point into the parsed answer and must not
 * outlive it.
 */
#include "llm/gemini/gemini_responses.hpp"

#include <algorithm>
#include <limits>

#include <fmt/core.h>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "llm/openai/openai_stream_parser.hpp"
#include "llm/transport/provider_error_text.hpp"
#include "llm/transport/stream_errors.hpp"

namespace ostrel::llm {
namespace {

using infra::Json;

// Further candidates are ignored. A missing, non-array or empty list gives null, which the
// functions built on this one treat as no content.
const Json* first_candidate(const Json& answer) {
  const Json* candidates = infra::json_member(answer, "candidates");
  if (!candidates || !candidates->is_array() || candidates->empty()) return nullptr;
  return &candidates->front();
}

const Json* first_candidate_parts(const Json& answer) {
  const Json* candidate = first_candidate(answer);
  const Json* content = candidate ? infra::json_member(*candidate, "content") : nullptr;
  const Json* parts = content ? infra::json_member(*content, "parts") : nullptr;
  return parts && parts->is_array() ? parts : nullptr;
}

// A flag that is not a JSON boolean counts as false, so its text is treated as part of the answer.
bool is_thought(const Json& part) {
  const Json* thought = infra::json_member(part, "thought");
  return thought && thought->is_boolean() && thought->get<bool>();
}

// Name and arguments of a function call: a non-blank name replaces the
// builder's; arguments ({} when absent) replace its own unless null. The
// part's thought signature is kept for the next request, which must carry it.
void refine_call(const Json& part, const Json& call, OpenAiToolCallBuilder& builder) {
  if (auto signature = infra::nonempty_text_member(part, "thoughtSignature")) builder.signature = std::move(signature);
  std::string name(infra::trim_whitespace(infra::text_member_or_empty(call, "name")));
  if (!name.empty()) builder.name = std::move(name);
  const Json* args = infra::json_member(call, "args");
  // A call without args becomes "{}", whereas an explicit null keeps what the builder has. Since
  // the text is replaced whole and not appended to, the scan state is reset with it.
  if (!args) {
    builder.arguments = "{}";
    builder.arguments_scan = {};
  } else if (!args->is_null()) {
    builder.arguments = infra::json_dump(*args);
    builder.arguments_scan = {};
  }
}

// Out-of-range values become infinities instead of an undefined conversion.
float narrow_to_float(double value) {
  // The largest float is about 3.4e38, so 1e39 becomes infinity and -1e39 negative infinity, while
  // 0.25 goes through the cast.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

// Applies one payload to the state. Cancellation, a parse error or an embedded error returns
// before the state is touched. A failure further down does not roll back: text and calls from
// earlier parts of the same payload stay in the state.
std::expected<GeminiPayloadProgress, std::string> handle_gemini_stream_payload(std::string_view payload,
                                                                               GeminiStreamState& state,
                                                                               std::stop_token cancel,
                                                                               bool emit_draft_text, std::uint32_t step) {
  if (auto ok = ensure_stream_not_cancelled(cancel); !ok) return std::unexpected(ok.error());
  auto parsed = infra::json_parse_within(payload, max_reply_tree_bytes);
  if (!parsed.value) return std::unexpected(std::move(parsed.error));
  const Json& answer = *parsed.value;
  if (auto error = embedded_error_words(answer))
    return std::unexpected(provider_stream_error_text(gemini_error_label, *error));

  ProviderUsage usage = provider_usage_from_gemini_response(answer);
  state.usage.usage_observed = state.usage.usage_observed || usage.usage_observed;
  // Counts are treated as running totals, not as increments: payloads saying 10, then 25, then
  // nothing give 25 and not 35. The maximum also keeps a payload without usage, which reads as 0,
  // from wiping an earlier count.
  state.usage.input_tokens = std::max(state.usage.input_tokens, usage.input_tokens);
  state.usage.output_tokens = std::max(state.usage.output_tokens, usage.output_tokens);
  state.usage.cache_read_input_tokens = std::max(state.usage.cache_read_input_tokens, usage.cache_read_input_tokens);
  state.usage.cache_creation_input_tokens =
      std::max(state.usage.cache_creation_input_tokens, usage.cache_creation_input_tokens);
  if (auto reason = extract_gemini_finish_reason(answer)) state.finish_reason = std::move(reason);
  if (auto blocked = extract_gemini_prompt_block_reason(answer)) state.prompt_block_reason = std::move(blocked);

  GeminiPayloadProgress progress;
  const Json* parts = first_candidate_parts(answer);
  if (!parts) return progress;
  // Taken before the parts are read, to tell below whether this payload brought the first tool
  // call.
  const std::size_t before = state.tool_order.size();
  for (std::uint64_t i = 0; i < parts->size(); ++i) {
    const Json& part = (*parts)[i];
    if (const std::string* text = infra::text_member(part, "text")) {
      const auto& delta = *text;
      if (!delta.empty()) {
        if (auto ok = ensure_stream_not_cancelled(cancel); !ok) return std::unexpected(ok.error());
        if (is_thought(part)) {
          // The limit is tested before the text is appended, here and for the answer text below,
          // so a piece that is refused does not get into the state.
          if (auto ok = check_step_text_growth("reasoning text", state.thinking.size(), delta.size()); !ok)
            return std::unexpected(ok.error());
          state.thinking += delta;
        } else {
          if (auto ok = check_step_text_growth("answer text", state.text.size(), delta.size()); !ok)
            return std::unexpected(ok.error());
          state.text += delta;
          if (emit_draft_text) progress.draft_texts.push_back(delta);
        }
      }
    }
    if (const Json* call = infra::json_member(part, "functionCall")) {
      if (i > max_stream_block_index) {
        return std::unexpected(fmt::format("Gemini stream: function call at part {} is out of range (at most {})", i,
                                           max_stream_block_index));
      }
      auto [slot, fresh] = state.index_ids.try_emplace(i);
      // Numbered by the calls known so far, not by part: with text at part 0 and the first call at
      // part 1, the call gets number 1.
      if (fresh) slot->second = make_pending_openai_tool_id(step, state.tool_order.size() + 1);
      const std::string& id = slot->second;
      auto [builder, created] = state.builders.try_emplace(id, OpenAiToolCallBuilder::for_key(id));
      if (created) state.tool_order.push_back(id);
      // refine_call can replace the arguments by longer or shorter text, so the size before is
      // kept and both sizes are handed to the count.
      const std::size_t arguments_before = builder->second.arguments.size();
      refine_call(part, *call, builder->second);
      if (auto ok = count_tool_arguments(state.sizes, arguments_before, builder->second.arguments.size()); !ok)
        return std::unexpected(ok.error());
      progress.tool_ids_touched.push_back(id);
    }
  }
  // With drafts off, the text gathered up to the first call, this payload's included, is handed
  // over once. A second call in a later payload finds a non-zero count from before and does not
  // repeat it.
  if (before == 0 && !state.tool_order.empty() && !emit_draft_text && !state.text.empty()) {
    progress.text_before_first_call = state.text;
  }
  return progress;
}

std::optional<std::string> gemini_bare_line_error(std::string_view line) {
  auto parsed = infra::json_parse_within(line, max_reply_tree_bytes);
  // A line that does not parse is not reported as a failure: the result is empty, as it is for
  // JSON with no error in it.
  if (!parsed.value) return std::nullopt;
  auto words = embedded_error_words(*parsed.value);
  if (!words) return std::nullopt;
  return provider_stream_error_text(gemini_error_label, *words);
}

GeminiResponseState extract_gemini_non_stream_response_state(const Json& answer, std::uint32_t step) {
  GeminiResponseState state;
  state.finish_reason = extract_gemini_finish_reason(answer);
  state.prompt_block_reason = extract_gemini_prompt_block_reason(answer);
  const Json* parts = first_candidate_parts(answer);
  if (!parts) return state;
  std::uint64_t n = 0;
  for (const Json& part : *parts) {
    ++n;
    if (const std::string* text = infra::text_member(part, "text")) {
      (is_thought(part) ? state.thinking : state.text) += *text;
    }
    if (const Json* call = infra::json_member(part, "functionCall")) {
      // n counts text parts too, so the ids are distinct but need not start at 1: text, call, call
      // gives the numbers 2 and 3.
      std::string id = make_pending_openai_tool_id(step, n);
      auto [builder, created] = state.builders.try_emplace(id, OpenAiToolCallBuilder::for_key(id));
      if (created) state.tool_order.push_back(id);
      refine_call(part, *call, builder->second);
    }
  }
  return state;
}

std::optional<std::string> extract_gemini_finish_reason(const Json& answer) {
  const Json* candidate = first_candidate(answer);
  const Json* reason = candidate ? infra::json_member(*candidate, "finishReason") : nullptr;
  if (!reason || !reason->is_string()) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(reason->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> extract_gemini_prompt_block_reason(const Json& answer) {
  const Json* feedback = infra::json_member(answer, "promptFeedback");
  if (!feedback) return std::nullopt;
  std::string reason = infra::trimmed_text_member(*feedback, "blockReason");
  if (reason.empty()) return std::nullopt;
  return reason;
}

ProviderUsage provider_usage_from_gemini_response(const Json& answer) {
  const Json* metadata = infra::json_member(answer, "usageMetadata");
  const Json& meta = metadata ? *metadata : answer;
  ProviderUsage usage;
  // An empty usageMetadata object still counts as observed, with zero tokens, so code that needs a
  // real count has to test for 0 as well. Without usageMetadata the counts are looked for at the
  // top level of the answer.
  usage.usage_observed = metadata != nullptr || infra::json_member(meta, "promptTokenCount") ||
                         infra::json_member(meta, "candidatesTokenCount") ||
                         infra::json_member(meta, "totalTokenCount");
  usage.input_tokens = infra::count_member(meta, "promptTokenCount").value_or(0);
  usage.output_tokens = infra::count_member(meta, "candidatesTokenCount").value_or(0);
  usage.cache_read_input_tokens = infra::count_member(meta, "cachedContentTokenCount").value_or(0);
  return usage;
}

std::optional<std::string> extract_gemini_generate_content_text(const Json& answer) {
  const Json* parts = first_candidate_parts(answer);
  if (!parts) return std::nullopt;
  std::string text;
  for (const Json& part : *parts) {
    if (is_thought(part)) continue;
    if (const std::string* piece = infra::text_member(part, "text")) text += *piece;
  }
  // Blank text gives no result, but text with content is returned with its outer whitespace
  // intact.
  if (infra::trim_whitespace(text).empty()) return std::nullopt;
  return text;
}

std::expected<std::vector<std::vector<float>>, std::string> extract_gemini_embeddings(const Json& answer,
                                                                                     std::size_t expected) {
  const Json* items = infra::json_member(answer, "embeddings");
  if (!items || !items->is_array()) items = infra::json_member(answer, "data");
  if (!items || !items->is_array()) {
    return std::unexpected(std::string("Gemini embedding API returned no embeddings array"));
  }
  std::vector<std::vector<float>> vectors;
  for (const Json& item : *items) {
    const Json* values = infra::json_member(item, "values");
    if (!values) {
      const Json* embedding = infra::json_member(item, "embedding");
      const Json* nested = embedding ? infra::json_member(*embedding, "values") : nullptr;
      // Three shapes are accepted: {"values": [...]}, {"embedding": {"values": [...]}} and
      // {"embedding": [...]}. The last one is used when the nested lookup gives null.
      values = nested ? nested : embedding;
    }
    if (!values || !values->is_array()) {
      return std::unexpected(std::string("Gemini embedding API returned an item without values"));
    }
    std::vector<float>& vector = vectors.emplace_back();
    vector.reserve(values->size());
    for (const Json& value : *values) {
      if (!value.is_number()) {
        return std::unexpected(std::string("Gemini embedding API returned a non-numeric vector value"));
      }
      vector.push_back(narrow_to_float(value.get<double>()));
    }
  }
  // The vectors are returned without input ids, so they can be matched to the inputs by position
  // alone; two vectors for three inputs are refused.
  if (vectors.size() != expected) {
    return std::unexpected(
        fmt::format("Gemini embedding API returned {} vectors for {} inputs", vectors.size(), expected));
  }
  return vectors;
}

}  // namespace ostrel::llm
