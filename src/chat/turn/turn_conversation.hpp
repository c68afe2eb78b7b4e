#pragma once
// The turn's conversation as the step loop grows it: messages are appended;
// any other change goes through `assign` and counts as a new revision, so
// the memo it keeps of what the steps read of its messages knows whether the
// messages it saw are still the same.
#include <cstdint>
#include <vector>

#include "chat/step_messages/step_messages_memo.hpp"
#include "llm/conversation.hpp"

namespace ostrel::chat {

class TurnConversation {
 public:
  const std::vector<llm::AnthropicMessage>& messages() const { return messages_; }
  std::uint64_t revision() const { return revision_; }
  // What the steps read of the messages so far, checked against the revision.
  StepMessagesMemo& memo() { return memo_; }

  void append(llm::AnthropicMessage message) { messages_.push_back(std::move(message)); }
  void append(std::vector<llm::AnthropicMessage> messages) {
    for (llm::AnthropicMessage& message : messages) messages_.push_back(std::move(message));
  }
  void assign(std::vector<llm::AnthropicMessage> messages) {
    messages_ = std::move(messages);
    ++revision_;
  }

 private:
  std::vector<llm::AnthropicMessage> messages_;
  std::uint64_t revision_ = 0;
  StepMessagesMemo memo_;
};

}  // namespace ostrel::chat
