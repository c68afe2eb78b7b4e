#include "chat/preflight/core_path_handles.hpp"

#include "skills/skill_manager.hpp"
#include "skills/skill_registry_handles.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/path_handles.hpp"

namespace ostrel::chat {

void register_core_path_handles(ChatApp&, runtime::SessionState& state) {
  using Kind = runtime::PathHandleKind;
  state.path_handles.erase_if([](const auto& item) {
    auto kind = item.second.kind;
    return kind == Kind::skill_workspace || kind == Kind::skill || kind == Kind::script_dir;
  });
  runtime::sync_session_path_handles(state);
  if (auto root = infra::user_data_root_dir())
    runtime::register_path_handle(state, "@ostrel_rules",
                                  {*root / "OSTREL.md", Kind::persistent_file, true, true, false});
  // A skill registry that cannot be built leaves the skills' source handles out this turn.
  if (auto skills = skills::SkillManager::create()) skills::reconcile_registry_handles(*skills, state);
}

}  // namespace ostrel::chat
