#pragma once
// The request's attachments published as path handles: uploads, images,
// mounted folders and the skill package of a repair flow. Nothing to
// register yet.
#include <optional>
#include <vector>

#include "app/chat_request.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

void register_upload_handles_for_user_messages(runtime::SessionState& session,
                                               std::vector<app::ChatMessageInput>& messages);
void register_folder_mounts_for_latest_user_message(runtime::SessionState& session,
                                                    std::vector<app::ChatMessageInput>& messages);
void register_package_handle_for_repair_flow(runtime::SessionState& session,
                                             const std::vector<app::ChatMessageInput>& messages,
                                             const std::optional<app::ChatFlowContext>& flow_context);

}  // namespace ostrel::chat
