/*
 * Builds a directory tree, registers its paths as handles in a session state, and removes the tree
 * again when the object is destroyed. The folders are made and the state's id and folder set
 * before any handle is registered.
 */
#pragma once
// A session in a fresh temporary folder with "@session", a mounted folder
// "@folder:m" and the workspace of a loaded skill "demo" ("@skillws:demo"),
// for the python tool's tests.
#include <filesystem>
#include <string>

#include "runtime/path_handle_records.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_state.hpp"
#include "support/temp_home.hpp"

namespace ostrel::tools::python_test {

struct PythonSessionFixture {
  // Canonical needs an existing path, and it resolves links so that later path comparisons see one
  // spelling. The other paths derive from root, so root must stay declared first.
  std::filesystem::path root = std::filesystem::canonical(test::make_temp_dir("ostrel-python-"));
  std::filesystem::path session_dir = root / "session";
  std::filesystem::path mount_dir = root / "mounted";
  std::filesystem::path skill_workspace = session_dir / "demo";
  runtime::SessionState state;

  PythonSessionFixture() {
    std::filesystem::create_directories(session_dir);
    std::filesystem::create_directories(mount_dir);
    std::filesystem::create_directories(skill_workspace);
    state.id = "s1";
    state.session_dir = session_dir;
    runtime::sync_session_path_handles(state);
    register_handle("@folder:m", mount_dir, runtime::PathHandleKind::mounted_folder, true);
    register_handle("@skillws:demo", skill_workspace, runtime::PathHandleKind::skill_workspace, true);
  }
  ~PythonSessionFixture() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // A copy would delete the same root a second time.
  PythonSessionFixture(const PythonSessionFixture&) = delete;
  PythonSessionFixture& operator=(const PythonSessionFixture&) = delete;

  void register_handle(const std::string& token, const std::filesystem::path& path, runtime::PathHandleKind kind,
                       bool writable) {
    runtime::register_path_handle(state, token, runtime::PathHandleEntry{path, kind, true, writable, false});
  }
};

}  // namespace ostrel::tools::python_test
