#pragma once
// What one message of a turn's conversation is prepared as for a request,
// kept from step to step while the message stays as it is: its measure, and
// its wire text once a request in a format was built with it. A request's
// messages point at the kept form of the conversation message each is (null
// for one made or changed for this request: a runtime layer, a message budget
// fitting shrank); whatever a kept form gives is what preparing the message
// afresh gives.
#include <optional>
#include <string>

#include "llm/token_estimate.hpp"

namespace ostrel::llm {

struct KeptMessageForm {
  MessageMeasure measure;  // measure_message of the message
  // The message's OpenAI-compatible chat messages as compact JSON texts
  // joined by commas (empty when it converts to none), made with the
  // reasoning fallback flag beside it.
  std::optional<std::string> openai_text;
  bool openai_reasoning_fallback = false;
};

}  // namespace ostrel::llm
