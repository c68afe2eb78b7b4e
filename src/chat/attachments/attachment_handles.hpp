#pragma once
// The request's attachments published as path handles at the start of a
// turn, and listed for the model in the text of the user's messages:
// uploads ("@upload:..."), images ("@image:..." session image assets), files
// the user typed as paths, the session's mounted folders, and the skill
// package of a repair flow ("@package"). Every user message of the request is
// handled on every turn, so the same handles come back under the same names.
// Works only on the turn's own session state and messages; reports nothing:
// what cannot be read simply gets no handle.
#include <optional>
#include <vector>

#include "app/chat_request.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::chat {

// Appends "Attached images" and "Attached file handles" blocks to each user message.
void register_upload_handles_for_user_messages(runtime::SessionState& session,
                                               std::vector<app::ChatMessageInput>& messages);

// Appends a "Selected folders" block to the latest user message when a mount is available.
void register_folder_mounts_for_latest_user_message(runtime::SessionState& session,
                                                    std::vector<app::ChatMessageInput>& messages);

// In a package repair flow: "@package" for the attached package (or the flow's own path).
void register_package_handle_for_repair_flow(runtime::SessionState& session,
                                             const std::vector<app::ChatMessageInput>& messages,
                                             const std::optional<app::ChatFlowContext>& flow_context);

}  // namespace ostrel::chat
