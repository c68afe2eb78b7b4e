#pragma once
// How chat code tells the interface that skills changed: the application's
// control-plane broadcast, awaited here. It never fails towards the caller
// (a failed build is only logged) and sends nothing when the application
// gave no broadcast.
#include "chat/chat_app.hpp"

namespace ostrel::chat {

void broadcast_control_plane_snapshot(const ChatApp& app);

}  // namespace ostrel::chat
