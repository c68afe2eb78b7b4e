#pragma once
// The one handle the chat code names: the session store plus the chat state,
// each part reference-counted behind its own lock. Copying a manager copies
// the references, so every copy sees the same data.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "chat/session_title_service.hpp"
#include "runtime/session_store.hpp"

namespace ostrel::chat {

template <typename T>
struct Locked {
  std::mutex mutex;
  T value;
};

// Session id (trimmed) -> approval keys the user chose to remember.
using SessionApprovals = std::map<std::string, std::set<std::string>>;

struct ChatManager {
  std::shared_ptr<runtime::SessionStore> sessions = std::make_shared<runtime::SessionStore>();
  std::shared_ptr<Locked<SessionApprovals>> session_approvals = std::make_shared<Locked<SessionApprovals>>();
  std::shared_ptr<SessionTitleServiceSlot> session_title_service = std::make_shared<SessionTitleServiceSlot>();

  // Drops the cached session-title service, so the next title is made with a
  // service built from the settings as they are then.
  void clear_session_title_llm_service() const {
    std::lock_guard lock(session_title_service->mutex);
    session_title_service->cached.reset();
  }
};

}  // namespace ostrel::chat
