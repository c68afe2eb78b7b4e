#include "chat/preflight/core_path_handles.hpp"

#include "infra/files/user_data_paths.hpp"
#include "runtime/path_handles.hpp"

namespace ostrel::chat {

void register_core_path_handles(ChatApp&, runtime::SessionState& state) {
  using Kind = runtime::PathHandleKind;
  std::erase_if(state.path_handles, [](const auto& item) {
    auto kind = item.second.kind;
    return kind == Kind::skill_workspace || kind == Kind::skill || kind == Kind::script_dir;
  });
  runtime::sync_session_path_handles(state);
  if (auto root = infra::user_data_root_dir())
    runtime::register_path_handle(state, "@ostrel_rules",
                                  {*root / "OSTREL.md", Kind::persistent_file, true, true, false});
  // The skills' own "@skillfs:" source handles are registered again by the
  // skill registry once it is part of the turn.
}

}  // namespace ostrel::chat
