#pragma once
// What a chat turn takes of the application: the emitter that reaches every
// window and the core's own listeners, the handlers the features contribute,
// from which each turn builds its tool registry, and the features registered
// with the turn (their hooks run at the turn's fixed points). Tools that need
// more of the application widen this record when they arrive.
#include <functional>
#include <memory>

#include "chat/tool_calls/tool_registry.hpp"
#include "chat/turn/turn_feature.hpp"
#include "infra/ipc/event_emitter.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::chat {

struct ChatApp {
  infra::EventEmitter& events;
  std::shared_ptr<const ToolHandlers> tool_handlers = nullptr;  // null: no tool has a handler
  std::shared_ptr<const TurnFeatures> turn_features = nullptr;  // null: no feature has a hook
  // The application's skill list, rescanned after a skill changes; null: none registered.
  std::shared_ptr<const skills::SkillService> skill_service = nullptr;
  // Builds the control-plane snapshot and sends it as "control-plane-updated"
  // (filled in src/main; see `broadcast_control_plane_snapshot`); empty: no broadcast.
  std::function<void()> broadcast_control_plane = nullptr;
};

// The same application behind another emitter (a relay that holds back or
// forwards events): every other part carried over.
inline ChatApp with_events(const ChatApp& app, infra::EventEmitter& events) {
  return ChatApp{events, app.tool_handlers, app.turn_features, app.skill_service, app.broadcast_control_plane};
}

}  // namespace ostrel::chat
