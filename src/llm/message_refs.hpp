#pragma once
// A read-only view of messages held elsewhere: a whole list or a run of it,
// or some of its messages picked by pointer. A step's builds keep the messages they choose as
// pointers into the transcript instead of copying them at every build; the
// view lets the readers take either form. It holds no messages: the list it
// was made from must outlive it.
#include <cstddef>
#include <iterator>
#include <span>
#include <vector>

#include "llm/conversation.hpp"

namespace ostrel::llm {

class MessageRefs {
 public:
  // Implicit, so a reader's callers pass either list as it stands.
  MessageRefs() = default;
  MessageRefs(const std::vector<AnthropicMessage>& messages) : whole_(messages) {}
  MessageRefs(std::span<const AnthropicMessage> messages) : whole_(messages) {}
  MessageRefs(const std::vector<const AnthropicMessage*>& messages) : picked_(&messages) {}

  std::size_t size() const { return picked_ ? picked_->size() : whole_.size(); }
  bool empty() const { return size() == 0; }
  const AnthropicMessage& operator[](std::size_t i) const { return picked_ ? *(*picked_)[i] : whole_[i]; }

  class iterator {
   public:
    using value_type = AnthropicMessage;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const MessageRefs* refs, std::size_t at) : refs_(refs), at_(at) {}
    const AnthropicMessage& operator*() const { return (*refs_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    const MessageRefs* refs_ = nullptr;
    std::size_t at_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  std::span<const AnthropicMessage> whole_;
  const std::vector<const AnthropicMessage*>* picked_ = nullptr;
};

inline std::vector<AnthropicMessage> copy_messages(MessageRefs messages) {
  std::vector<AnthropicMessage> copies;
  copies.reserve(messages.size());
  for (const AnthropicMessage& message : messages) copies.push_back(message);
  return copies;
}

}  // namespace ostrel::llm
