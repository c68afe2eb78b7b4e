#pragma once
// One chat turn of one request, from its first check to its last effect:
// preflight (model, limits, session, tools, MCP visibility, reply language,
// path handles), the early answers of its own (an upload of images only, a
// scheduling request, a failed explicit skill preload), the turn setup, the
// agent steps up to the step limit, and the final answer with its
// after-effects. It emits "chat:progress" and, on every road that succeeds,
// exactly one "chat:done"; it never emits "chat:error": an error text is
// returned for the chat worker to report ("E_REQUEST_CANCELLED" for a stop).
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/chat_request.hpp"
#include "chat/chat_app.hpp"
#include "chat/chat_manager.hpp"

namespace ostrel::chat {

// The addendum of both system prompts in a verified unattended scheduled run.
inline constexpr std::string_view unattended_scheduled_run_addendum =
    "<execution_context>\n"
    "mode: unattended_scheduled_run\n"
    "user_availability: unavailable\n"
    "- Continue without asking the user; choose a reasonable path from the task instructions and available "
    "context.\n"
    "- Do not create, modify, or schedule automation tasks from this unattended run.\n"
    "- Use approvals only as internal audit records; do not wait for foreground user confirmation.\n"
    "</execution_context>";

std::expected<void, std::string> process_chat(ChatApp& app, ChatManager& manager, std::string_view request_id,
                                              const std::stop_token& token, const app::ChatRequest& request);

}  // namespace ostrel::chat
