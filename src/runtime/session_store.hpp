#pragma once
// The live sessions: session id (exactly as given) -> its state, behind one
// lock. Only the session-access functions (`runtime/session_access.hpp`) open
// it, so every read and change of a live state follows the rules kept there.
// Not copyable: whoever shares it holds it by pointer.
#include <map>
#include <mutex>
#include <string>

#include "runtime/session_state.hpp"

namespace ostrel::runtime {

class SessionStore {
 public:
  SessionStore() = default;
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

 private:
  friend struct SessionStoreAccess;  // defined in session_access.cpp, nowhere else
  std::mutex mutex_;
  std::map<std::string, SessionState> sessions_;
};

}  // namespace ostrel::runtime
