#pragma once
// The scheduler store as the request lifecycle sees it: whether a scheduled
// run named by a request is still live. Read only: it reads `tasks.json` and
// the run record under the application-data folder's `scheduler` folder and
// writes nothing (the scheduler replaces those files by rename, so a read
// never sees half a file).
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
