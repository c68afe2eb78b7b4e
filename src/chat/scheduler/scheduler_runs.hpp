#pragma once
// Whether a scheduled run named by a request is still live, read through the
// scheduler store under its lock; writes nothing.
#include <expected>
#include <string>
#include <string_view>

#include "chat/chat_app.hpp"

namespace ostrel::chat {

// True only when the task exists, the session is "scheduled::<task id>", and
// the run record names the same task and run, has no finish time and is
// "queued" or "running". A file that cannot be read or parsed gives false.
std::expected<bool, std::string> scheduled_run_execution_context_is_valid(ChatApp& app, std::string_view task_id,
                                                                          std::string_view run_id,
                                                                          std::string_view session_id);

}  // namespace ostrel::chat
