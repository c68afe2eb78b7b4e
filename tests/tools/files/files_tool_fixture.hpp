#pragma once
// A session for files-tool tests: a temporary home, a session folder that
// "@session" names (read and write) and a read-only mounted folder
// "@folder:ro", with one way to call the files tool.
#include <gtest/gtest.h>

#include <expected>
#include <filesystem>

#include "tools/files/office/office_text_readers.hpp"
#include <string>

#include "infra/text/json.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_state.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/files/tool_fs.hpp"

namespace ostrel::tools::test_support {

struct FilesToolFixture : ::testing::Test {
  test::TempHome home;
  std::filesystem::path dir = home.path() / "session";
  std::filesystem::path mount = home.path() / "mounted";
  runtime::SessionState session;

  FilesToolFixture() {
    // The document text reads Office files with the files tool's own readers, as the program does.
    runtime::set_office_text_readers(tools::office_text_readers());
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(mount);
    session.id = "s1";
    session.session_dir = dir;
    runtime::register_path_handle(session, "@session",
                                  runtime::PathHandleEntry{dir, runtime::PathHandleKind::session, true, true, false});
    runtime::register_path_handle(
        session, "@folder:ro", runtime::PathHandleEntry{mount, runtime::PathHandleKind::mounted_folder, true, false, false});
  }

  // One call of the files tool with the session.
  std::expected<infra::Json, std::string> files(infra::Json input) { return tool_fs(session, input); }

};

}  // namespace ostrel::tools::test_support
