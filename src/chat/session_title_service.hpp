#pragma once
// The cached LLM service that writes session titles. The title command builds
// it from the LLM settings on first use and keeps it here; a change of those
// settings drops it, so the next title is made with a service built from the
// settings as they are then.
#include <mutex>
#include <optional>

#include "llm/llm_service.hpp"

namespace ostrel::chat {

struct SessionTitleService {
  llm::LlmService service;
};

struct SessionTitleServiceSlot {
  std::mutex mutex;
  std::optional<SessionTitleService> cached;
};

}  // namespace ostrel::chat
