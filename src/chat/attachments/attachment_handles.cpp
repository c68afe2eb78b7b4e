#include "chat/attachments/attachment_handles.hpp"

namespace ostrel::chat {

void register_upload_handles_for_user_messages(runtime::SessionState&, std::vector<app::ChatMessageInput>&) {}
void register_folder_mounts_for_latest_user_message(runtime::SessionState&, std::vector<app::ChatMessageInput>&) {}
void register_package_handle_for_repair_flow(runtime::SessionState&, const std::vector<app::ChatMessageInput>&,
                                             const std::optional<app::ChatFlowContext>&) {}

}  // namespace ostrel::chat
