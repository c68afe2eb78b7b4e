#pragma once
// The chat model's context length as its endpoint reports it, and the input
// budget that follows from it. OpenAI-compatible servers put the length in
// their model listing under names of their own; Anthropic and Gemini give it
// in the model's own record. Where nothing says, the budget stays at its
// default.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/llm_service.hpp"

namespace ostrel::llm {

// The context length of `model` in an OpenAI-compatible listing ({"data": [...]}):
// the entry's "context_length", "max_model_len", "context_window" or
// "max_context_length", the first positive integer of these.
std::optional<std::uint64_t> context_length_from_model_listing(const infra::Json& listing, std::string_view model);

// The input limit of an Anthropic ("max_input_tokens", "context_window") or
// Gemini ("inputTokenLimit") model record.
std::optional<std::uint64_t> context_length_from_model_record(const infra::Json& record, LlmProvider provider);

// The chat role's context length, asked of its endpoint once per endpoint and
// model while the process runs (answers that say nothing are kept too; a
// failed request is asked again next time). Nothing when the endpoint does
// not say or cannot be asked within a short time.
std::optional<std::uint64_t> chat_model_context_length(const LlmService& service, const std::stop_token& stop);

// Keeps a context window that the endpoint stated in a refusal for the chat
// role's endpoint and model, in place of what the lookup found; later turns fit
// their requests to it.
void remember_chat_model_context_length(const RoleConfig& chat, std::uint64_t context_length);

// The budget for a context length: the length less the answer's reserve
// (`max_tokens`, at most half the length), at least 1.
std::uint32_t input_token_budget_for_context(std::uint64_t context_length, std::uint32_t max_tokens);

// Fits the budgets of `service` to a context length: the input budget, the
// retry budget where it is half the budget, and the answer's limit, which
// gets what the input budget leaves, so that prompt and answer fit together.
void fit_to_context_length(LlmService& service, std::uint64_t context_length);

// Fits the input budget (and the retry budget, where it is half the budget) to
// the chat model's context length when no setting or remote selection fixed
// it and the endpoint says how large the context is.
void follow_chat_model_context_length(LlmService& service, const std::stop_token& stop);

// The same with what is known already (a lookup's answer or a window a refusal
// stated); never asks the endpoint.
void follow_known_chat_model_context_length(LlmService& service);

}  // namespace ostrel::llm
