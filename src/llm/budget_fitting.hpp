#pragma once
// Fitting a step's conversation into the chat role's input budget, from the
// trigger on and down to the budget itself: old messages cut to their heads,
// oldest first, the oldest dropped (never splitting a tool call from its
// result, never touching context messages nor the protected tail, except that
// a turn's own older tool pairs go, the newest staying, and then the exchange
// before the user's newest message), the tool results still sent cut to their
// heads and the handles that read the rest, largest first, and as a last
// resort every message but the user's newest shrunk in bounded rounds. Works on the caller's copy; keeps no state; fails only when
// the newest message cannot fit beside the tool schemas, or in a model's
// window when what is fitted as far as it goes is still past it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "llm/context_window.hpp"
#include "llm/conversation.hpp"
#include "llm/kept_message_form.hpp"
#include "llm/message_refs.hpp"
#include "llm/token_estimate.hpp"

namespace ostrel::llm {

struct PreparedBudgetMessages {
  std::vector<AnthropicMessage> messages;  // the messages as fitted
  // The messages as they were handed over, kept when asked for, for a refit
  // (`take_unfitted_messages`): none is copied; each one the fit or
  // `replace_fitted_messages` shrinks, drops or replaces is moved here, at
  // its place among those handed over, and each of `messages` still as
  // handed over keeps its place there.
  struct Unfitted {
    bool kept = false;     // asked for
    bool changed = false;  // the fields below are set once the first change began
    std::vector<std::optional<AnthropicMessage>> moved_out;  // one each of those handed over
    std::vector<std::size_t> origin;  // one each of `messages`: its place, or npos for one made here
    std::vector<KeptMessageForm*> forms;  // the kept forms as handed over, one each or none
  };
  Unfitted unfitted;
  // measure_message of each of `messages` as the fit left them; a caller that
  // changes `messages` afterwards clears it (a list of another length is measured again).
  std::vector<MessageMeasure> message_measures;
  // The kept form of the conversation message each of `messages` still is,
  // null for one the fit shrank; empty when none were given. A caller that
  // changes `messages` keeps it aligned or clears it.
  std::vector<KeptMessageForm*> kept_forms;
  // One each of `messages` once the fit began to change them: shrunk by the
  // fit. A caller that changes `messages` keeps it aligned or clears it.
  std::vector<bool> shortened;
  std::string autocompact_status = "none";  // "none", "success", "fallback", "failed"
  std::uint64_t estimated_tokens_before = 0;
  std::uint64_t estimated_tokens_after = 0;
  std::uint64_t estimated_total_tokens_before = 0;
  std::uint64_t estimated_total_tokens_after = 0;
  std::uint64_t tool_schema_estimated_tokens = 0;
  // The system prompt and the tool schemas: what every request of the turn carries alike.
  std::uint64_t fixed_estimated_tokens = 0;
  std::uint64_t budget_tokens = 0;
  std::uint64_t trigger_tokens = 0;
  std::uint64_t dropped_oldest = 0;
  bool retry_mode = false;
  bool autocompact_triggered = false;
  bool ratio_fallback_used = false;
  // Past the budget this prompt was fitted to (in a model's window, moved to its own fixed part).
  bool total_prompt_over_budget = false;
  // The prompt's tokens as the server counted them in a refusal this retry answers.
  std::optional<std::uint64_t> server_prompt_tokens;
  // That refused prompt held nothing beside its fixed part but the user's
  // newest message and the notes sent beside it (holds_only_newest_message).
  bool server_counted_newest_alone = false;
};

// An assistant message's tool calls answered (at least one id) by the next user message.
bool messages_form_tool_pair(const AnthropicMessage& earlier, const AnthropicMessage& later);

// A user message of context payload blocks alone, such as a step's runtime layer.
bool is_context_payload_message(const AnthropicMessage& message);

// Where the exchange the model answers begins, the part of a step's request
// it reads last: the newest tool pair (the assistant's calls and the results
// that answer them), else the newest user message with any assistant message
// after it. The end when the messages end in neither (none, or context alone).
// A step's context layers stand right before it.
std::size_t newest_exchange_start(MessageRefs messages);

// Trailing messages kept out of shrinking of old messages and never dropped:
// the trailing tool pairs, else the last exchange around the latest user text.
// Context messages right before the exchange the model answers (a step's
// layers) are in the tail, which is then the exchange around the latest user
// text over the other messages, the turn's own tool pairs with it.
std::size_t dynamic_protected_tail_len(const std::vector<AnthropicMessage>& messages);

// The user's newest message of their own (not a context message, a tool
// result or a runtime recovery note): never dropped nor shortened.
std::optional<std::size_t> newest_user_message_index(MessageRefs messages);

// The messages hold the user's newest message and, beside it, only the notes
// the agent sends with it (context packs, memory, payloads such as the
// transcript note, recovery notes): no other text of the user's, no answer,
// no tool exchange.
bool holds_only_newest_message(MessageRefs messages);

// User messages carrying a context pack, long-term memory or the registry payload.
bool is_compaction_exempt_context_message(const AnthropicMessage& message);

// A copy with its texts and its tool results cut to `ratio` of their characters.
AnthropicMessage truncate_message_blocks_with_ratio(const AnthropicMessage& message, double ratio);

// Cuts the long messages in front of the protected tail to what the target
// needs of them, oldest first, none below its head (128 tokens).
void compact_messages_to_target(std::vector<AnthropicMessage>& messages, std::string_view system_prompt,
                                std::uint64_t target, std::size_t protected_tail);

// At most 8 rounds; true when the estimate went down.
bool compact_messages_with_ratio_to_target(std::vector<AnthropicMessage>& messages, std::string_view system_prompt,
                                           std::uint64_t target);

// `measures` and `kept_forms`, when given one each of `messages`, are taken
// instead of measuring each message again, and followed through the fit.
// `keep_unfitted`: the messages as handed over stay at hand for a refit
// (`take_unfitted_messages`), never copied.
PreparedBudgetMessages prepare_messages_for_budget(std::string_view system_prompt,
                                                   std::vector<AnthropicMessage> messages,
                                                   std::uint32_t budget_tokens, bool retry_mode,
                                                   std::uint32_t autocompact_pct,
                                                   std::span<const MessageMeasure> measures = {},
                                                   std::span<KeptMessageForm* const> kept_forms = {},
                                                   bool keep_unfitted = false);

// Puts `messages` in place of `prepared.messages`, keeping the ones replaced
// when they are still as handed over and are to be kept.
void replace_fitted_messages(PreparedBudgetMessages& prepared, std::vector<AnthropicMessage> messages);

// The messages as handed over to the fit that kept them, taken out of `prepared`.
std::vector<AnthropicMessage> take_unfitted_messages(PreparedBudgetMessages& prepared);

// Hands each message of `prepared` that is still the conversation message
// of its kept form back to that form (hand_back_unchanged_messages): the
// fitted ones, and those kept for a refit.
void hand_back_unchanged_messages(PreparedBudgetMessages& prepared);

// Once a step's send is over, however it ended: hands the step's unchanged
// messages back to their kept forms, for the turn's next request.
class UnchangedMessagesHandBack {
 public:
  explicit UnchangedMessagesHandBack(PreparedBudgetMessages& prepared) : prepared_(prepared) {}
  UnchangedMessagesHandBack(const UnchangedMessagesHandBack&) = delete;
  UnchangedMessagesHandBack& operator=(const UnchangedMessagesHandBack&) = delete;
  ~UnchangedMessagesHandBack() { hand_back_unchanged_messages(prepared_); }

 private:
  PreparedBudgetMessages& prepared_;
};

// Adds the tool schemas to the totals and shrinks or drops older messages
// further so that messages and schemas fit together, then counts the
// transcript note's tool pairs again from what is sent. Fails, with a text for
// the user, when the user's newest message does not fit beside the system
// prompt and the schemas (never on a retry after a refusal): against
// LLM_INPUT_TOKEN_BUDGET, or where the budget was fitted to the model's
// context window (`context_window`), against the window as the server's count
// of an earlier prompt measures it (nothing is refused before the server
// counted one, nor a prompt as large as one it accepted, nor by a window an
// earlier request's refusal stated). With a window, a system prompt and
// schemas that alone exceed it (at the least the server's counts allow them)
// fail on a retry too, and so does a prompt fitted as far as it goes that is
// still past the window, naming what did not fit: the user's newest message
// where it is most of what the request carries beside them (its size, its
// count and the room the window leaves it), else the tool results, else the
// conversation.
std::expected<void, std::string> populate_total_prompt_metrics(
    PreparedBudgetMessages& prepared, const infra::Json& tool_definitions, std::string_view system_prompt,
    const std::optional<ContextWindow>& context_window = std::nullopt);

// The check populate_total_prompt_metrics ends with, of a prompt it fitted,
// against a window that knows more (the server's count of the fixed part).
std::expected<void, std::string> prompt_fits_window(const PreparedBudgetMessages& prepared,
                                                    const std::optional<ContextWindow>& context_window);

}  // namespace ostrel::llm
