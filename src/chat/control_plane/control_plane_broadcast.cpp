#include "chat/control_plane/control_plane_broadcast.hpp"

namespace ostrel::chat {

void broadcast_control_plane_snapshot(const ChatApp& app) {
  if (app.broadcast_control_plane) app.broadcast_control_plane();
}

}  // namespace ostrel::chat
