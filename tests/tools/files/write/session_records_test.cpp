// The session's own records through the files tool: readable, but every
// change onto them (or a removal or move of a folder holding them) is refused
// and leaves them as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/files/files_tool_fixture.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using test::read_text;
using test::write_text;

// The records are reachable in three ways: by their own path, through a link, and through a folder
// handle whose root lies above the session. The calls in the test go through all three.
class SessionRecords : public test_support::FilesToolFixture {
 protected:
  // This does not call the base class's SetUp, so dir, session_dir and the @session handle all
  // have to be set here and must agree.
  void SetUp() override {
    // The session folder one level below a writable folder handle's root.
    dir = home.path() / "work" / "s1";
    fs::create_directories(dir);
    session.session_dir = dir;
    runtime::register_path_handle(session, "@session",
                                  runtime::PathHandleEntry{dir, runtime::PathHandleKind::session, true, true, false});
    write_text(dir / "chat.session.json", R"({"messages":[]})");
    write_text(dir / "chat.md", "# Chat");
    write_text(dir / "session.runtime.json", "{}");
    write_text(dir / "tool_results/tr_1/manifest.json", "{}");
    write_text(dir / "notes.txt", "notes");
    // The relative target resolves against the folder of the link, so a write to the harmless name
    // chat_link would land in chat.md.
    fs::create_symlink("chat.md", dir / "chat_link");
    // Through this handle the session folder is just part of home/work, so removing or moving work
    // would take the records along.
    runtime::register_path_handle(session, "@folder:home",
                                  runtime::PathHandleEntry{home.path(), runtime::PathHandleKind::mounted_folder, true,
                                                           true, false});
  }
};

TEST_F(SessionRecords, EveryChangeOntoARecordIsRefusedAndReadsStillWork) {
  // Some targets do not exist yet, such as tr_2/forged.json and turn_context_index.json: the
  // refusal depends on where a path lies, not on a file being there. A move is refused with a
  // record on either side.
  const Json calls[] = {
      {{"action", "write"}, {"path_ref", "@session/chat.session.json"}, {"content", "{}"}},
      {{"action", "write"}, {"path_ref", "@session/chat_link"}, {"content", "forged"}},
      {{"action", "append"}, {"path_ref", "@session/chat.md"}, {"content", "forged"}},
      {{"action", "begin_write"}, {"path_ref", "@session/session.runtime.json"}},
      {{"action", "write"}, {"path_ref", "@session/tool_results/tr_1/manifest.json"}, {"content", "{}"}},
      {{"action", "write"}, {"path_ref", "@session/tool_results/tr_2/forged.json"}, {"content", "{}"}},
      {{"action", "touch"}, {"path_ref", "@session/turn_context_index.json"}},
      {{"action", "mkdir"}, {"path_ref", "@session/tool_results/new"}},
      {{"action", "cp"}, {"path_ref", "@session/notes.txt"}, {"dest_ref", "@session/chat.session.json"}},
      {{"action", "mv"}, {"path_ref", "@session/notes.txt"}, {"dest_ref", "@session/chat.md"}},
      {{"action", "mv"}, {"path_ref", "@session/chat.session.json"}, {"dest_ref", "@session/moved.json"}},
      {{"action", "rm"}, {"path_ref", "@session/session.runtime.json"}},
      {{"action", "rm"}, {"path_ref", "@session/tool_results"}, {"recursive", true}},
      {{"action", "rm"}, {"path_ref", "@folder:home/work"}, {"recursive", true}},
      {{"action", "mv"}, {"path_ref", "@folder:home/work"}, {"dest_ref", "@folder:home/elsewhere"}},
  };
  for (const auto& call : calls) {
    auto result = files(call);
    ASSERT_FALSE(result) << call.dump() << " -> " << result->dump();
    // With position 0, rfind can match only at the start, so an unrelated error, such as one for a
    // missing file, does not pass as a refusal.
    EXPECT_EQ(result.error().rfind("SESSION_RECORD_READ_ONLY: ", 0), 0u) << call.dump() << " -> " << result.error();
  }
  EXPECT_EQ(read_text(dir / "chat.session.json"), R"({"messages":[]})");
  EXPECT_EQ(read_text(dir / "chat.md"), "# Chat");
  EXPECT_EQ(read_text(dir / "session.runtime.json"), "{}");
  EXPECT_EQ(read_text(dir / "tool_results/tr_1/manifest.json"), "{}");
  // A refused write must not leave even the parent folder it would have needed.
  EXPECT_FALSE(fs::exists(dir / "tool_results/tr_2"));
  EXPECT_FALSE(fs::exists(dir / "turn_context_index.json"));
  EXPECT_EQ(read_text(dir / "notes.txt"), "notes");
  // The refused begin_write must not leave an open transaction either.
  EXPECT_TRUE(session.pending_file_writes.empty());

  auto read = files({{"action", "cat"}, {"path_ref", "@session/chat.md"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)["content"], "# Chat");
  // Copying a record out is a read, and the session's other files stay changeable.
  ASSERT_TRUE(files({{"action", "cp"}, {"path_ref", "@session/chat.md"}, {"dest_ref", "@session/chat_copy.md"}}));
  // Removing the link is allowed because rm takes away the link itself, whereas a write through it
  // would change chat.md.
  ASSERT_TRUE(files({{"action", "rm"}, {"path_ref", "@session/chat_link"}}));
  EXPECT_EQ(read_text(dir / "chat.md"), "# Chat");
}

}  // namespace
}  // namespace ostrel::tools
