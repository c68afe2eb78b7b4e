#pragma once
// A session whose folder is a fresh temporary folder, with "@session"
// registered, for the exec tool's tests.
#include <filesystem>
#include <string>

#include "runtime/path_handle_records.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_state.hpp"
#include "support/temp_home.hpp"

namespace ostrel::tools::exec_test {

inline runtime::SessionState make_exec_session(const std::filesystem::path& folder) {
  runtime::SessionState state;
  state.id = "s1";
  state.session_dir = std::filesystem::canonical(folder);
  runtime::sync_session_path_handles(state);
  return state;
}

inline void register_handle(runtime::SessionState& state, const std::string& token, const std::filesystem::path& path,
                            runtime::PathHandleKind kind, bool writable) {
  runtime::register_path_handle(state, token, runtime::PathHandleEntry{path, kind, true, writable, false});
}

}  // namespace ostrel::tools::exec_test
