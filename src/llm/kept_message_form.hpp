#pragma once
// What one message of a turn's conversation is prepared as for a request,
// kept from step to step while the message stays as it is: its measure, and
// its wire text once a request in a format was built with it. A request's
// messages point at the kept form of the conversation message each is (null
// for one made or changed for this request: a runtime layer, a message budget
// fitting shrank); whatever a kept form gives is what preparing the message
// afresh gives. A request's unchanged messages go back to their forms after
// the send, so the next request moves them in instead of copying the
// conversation's again.
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "llm/conversation.hpp"
#include "llm/token_estimate.hpp"

namespace ostrel::llm {

struct KeptMessageForm {
  MessageMeasure measure;  // measure_message of the message
  // The message's OpenAI-compatible chat messages as compact JSON texts
  // joined by commas (empty when it converts to none), made with the
  // reasoning fallback flag beside it.
  std::optional<std::string> openai_text;
  bool openai_reasoning_fallback = false;
  // A copy of the message itself, handed back by the request that sent it
  // unchanged, for the next request to take instead of copying it again.
  std::optional<AnthropicMessage> spare_copy;
};
// A turn's forms are held in a growing list, which must move them, not copy them.
static_assert(std::is_nothrow_move_constructible_v<KeptMessageForm>);

// Hands each of `messages` that still is the conversation message of the
// form beside it back to that form; the others stay. `forms` is one each of
// `messages` or nothing is handed back.
inline void hand_back_unchanged_messages(std::vector<AnthropicMessage>& messages,
                                         std::span<KeptMessageForm* const> forms) {
  if (forms.size() != messages.size()) return;
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (forms[i]) forms[i]->spare_copy = std::move(messages[i]);
}

// A copy of `message`, the conversation message of `form`: the spare the
// form was handed back when it has one, else made here.
inline AnthropicMessage copy_of_conversation_message(const AnthropicMessage& message, KeptMessageForm* form) {
  if (!form || !form->spare_copy) return message;
  AnthropicMessage copy = std::move(*form->spare_copy);
  form->spare_copy.reset();
  return copy;
}

}  // namespace ostrel::llm
