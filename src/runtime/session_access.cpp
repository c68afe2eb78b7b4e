#include "runtime/session_access.hpp"

#include <algorithm>
#include <utility>

namespace ostrel::runtime {
namespace {

// Keeps a stored mission's newer revision or progress in the incoming state.
void protect_stored_mission(const SessionMission& stored, SessionState& incoming) {
  if (!incoming.mission || incoming.mission->revision < stored.revision) {
    incoming.mission = stored;
    return;
  }
  SessionMission& mission = *incoming.mission;
  if (mission.revision == stored.revision &&
      mission.progress_update_seq < stored.progress_update_seq) {
    mission.progress = stored.progress;
    mission.progress_revision = stored.progress_revision;
    mission.progress_update_seq = stored.progress_update_seq;
    mission.updated_at_ms = std::max(mission.updated_at_ms, stored.updated_at_ms);
  }
}

}  // namespace

SessionState build_session_state_with_runtime(std::string session_id, std::string folder_name,
                                              std::filesystem::path session_dir,
                                              std::optional<std::string> title) {
  SessionState state;
  state.id = std::move(session_id);
  state.folder_name = std::move(folder_name);
  state.session_dir = std::move(session_dir);
  state.title = std::move(title);
  return state;
}

void update_session_state(const ChatManager& manager, const std::string& session_id,
                          SessionState state) {
  std::lock_guard lock(manager.sessions->mutex);
  auto& map = manager.sessions->value;
  auto found = map.find(session_id);
  if (found != map.end() && found->second.mission) {
    protect_stored_mission(*found->second.mission, state);
  }
  map.insert_or_assign(session_id, std::move(state));
}

}  // namespace ostrel::runtime
