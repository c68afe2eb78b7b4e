#pragma once
// A session with its folder registered as "@session" in a temporary home, and
// one way to make a files call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "infra/text/json.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_state.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/files/transactional_writes.hpp"

namespace ostrel::tools::test_support {

class FilesSession : public ::testing::Test {
 protected:
  FilesSession() {
    session.id = "s1";
    session.session_dir = home.path() / "sessions" / "s1";
    std::filesystem::create_directories(session.session_dir);
    register_handle("@session", session.session_dir, runtime::PathHandleKind::session, true);
  }

  void register_handle(const std::string& token, const std::filesystem::path& root, runtime::PathHandleKind kind,
                       bool writable) {
    runtime::register_path_handle(session, token, runtime::PathHandleEntry{root, kind, true, writable, false});
  }

  // One call of the files tool with the session.
  std::expected<infra::Json, std::string> files(infra::Json input) {
    expire_stale_file_writes(session);
    const std::string action = input.value("action", "");
    if (action == "begin_write") return begin_write(session, input);
    if (action == "append" && input.contains("write_id")) return transactional_append(session, input);
    if (action == "finish_write") return finish_write(session, input);
    if (action == "abort_write") return abort_write(session, input);
    return std::unexpected("not routed: " + action);
  }

  std::filesystem::path in_session(const std::string& relative) const { return session.session_dir / relative; }

  ostrel::test::TempHome home;
  runtime::SessionState session;
};

}  // namespace ostrel::tools::test_support
