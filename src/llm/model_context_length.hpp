#pragma once
// The chat model's context window as its endpoint reports it or a refusal
// states it, what the server's counts of our prompts said, and the input
// budget that follows. OpenAI-compatible servers put the length in their
// model listing under names of their own; Anthropic and Gemini give it in the
// model's own record. Where nothing says, the budget stays at its default.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "infra/text/json.hpp"
#include "llm/context_window.hpp"
#include "llm/llm_service.hpp"
#include "llm/step_result.hpp"

namespace ostrel::llm {

// The context length of `model` in an OpenAI-compatible listing ({"data": [...]}):
// the entry's "context_length", "max_model_len", "context_window" or
// "max_context_length", the first positive integer of these.
std::optional<std::uint64_t> context_length_from_model_listing(const infra::Json& listing, std::string_view model);

// The input limit of an Anthropic ("max_input_tokens", "context_window") or
// Gemini ("inputTokenLimit") model record.
std::optional<std::uint64_t> context_length_from_model_record(const infra::Json& record, LlmProvider provider);

// The chat role's context window: the one a refusal stated, while the
// server accepts no more, else the length its endpoint reports (asked once
// per endpoint and model while the process runs, and again after a request
// was refused for its window; answers that say nothing are kept too, a
// failed request is asked again next time), with what the
// server's counts of earlier prompts said. Nothing when neither says or the
// endpoint cannot be asked within a short time.
std::optional<ContextWindow> chat_model_context_window(const LlmService& service, const std::stop_token& stop);

// A refusal that stated the model's window, and where it did, its count of
// the refused prompt, which we estimated at `estimated_tokens`, its fixed part
// (instructions and tool definitions) at `fixed_estimated_tokens` (0: not
// known): kept for the chat role's endpoint and model in place of what the
// lookup found, until the server accepts more, the count beside the one
// before it that best tells the parts apart. Returns what is known now, for
// this request's retry (later requests see it as from an earlier refusal).
ContextWindow remember_refused_prompt(const RoleConfig& chat, std::uint64_t window_tokens,
                                      std::optional<std::uint64_t> counted_tokens, std::uint64_t estimated_tokens,
                                      std::uint64_t fixed_estimated_tokens = 0);

// Forgets the window a refusal stated for the chat role's endpoint and model:
// one that cannot hold even the agent's instructions and tool definitions is
// not applied to later requests, which go to the server as if it were not
// known (it may have been given a larger window since).
void forget_refused_window(const RoleConfig& chat);

// A request of the chat role was refused for the model's window, by its
// server or here by a window the endpoint listed: the next turn asks the
// listing again before it fits a request to it (the user may have started
// the server with a larger window, as the refusal advises). A listing that
// then says otherwise also ends the window an earlier refusal stated.
void ask_listing_again(const RoleConfig& chat);

// Forgets everything learned of the models at `base_url` (their listed and
// stated windows, the server's counts): the endpoint was saved or its models
// fetched again, so its server may have changed. The next turn asks again.
void forget_endpoint_context_windows(std::string_view base_url);

// An answer's usage, the server's count of a prompt we estimated at
// `estimated_tokens` (its fixed part at `fixed_estimated_tokens`, 0: not
// known): later prompts are measured by it, as remember_refused_prompt keeps
// a count, a prompt this large is never refused here, and a stated window the
// answer outgrew lapses. Nothing is kept without a count or an estimate.
void remember_answered_prompt(const RoleConfig& chat, const ProviderUsage& usage, std::uint64_t estimated_tokens,
                              std::uint64_t fixed_estimated_tokens = 0);

// The server's count of a prompt's fixed part (the agent's instructions and
// tool definitions), kept for the chat role's endpoint and model beside its
// window: the one learned for the fixed part `fingerprint` names (its text
// as the wire sends it), none for another. It is forgotten with the
// endpoint's windows (forget_endpoint_context_windows), and where a prompt
// of that part counts less than it (the server counts otherwise now).
std::optional<FixedPartCount> known_fixed_part_count(const RoleConfig& chat, std::uint64_t fingerprint);
void remember_fixed_part_count(const RoleConfig& chat, std::uint64_t fingerprint, FixedPartCount count);

// The whole prompt of an answer as the server counted it: an Anthropic count
// leaves out what the prompt cache held, which is added.
std::uint64_t counted_prompt_tokens(const ProviderUsage& usage, LlmProvider provider);

// Fits the budgets of `service` to a context window: the input budget, the
// retry budget where it is half the budget, and the answer's limit, which
// gets the answer's reserve, so that prompt and answer fit together.
void fit_to_context_window(LlmService& service, const ContextWindow& window);

// Fits the input budget (and the retry budget, where it is half the budget) to
// the chat model's context window when no setting or remote selection fixed
// it and the endpoint says how large the window is.
void follow_chat_model_context_length(LlmService& service, const std::stop_token& stop);

// The same with what is known already (a lookup's answer, a window a refusal
// stated, the server's counts); never asks the endpoint.
void follow_known_chat_model_context_length(LlmService& service);

}  // namespace ostrel::llm
