// Links a confined script plants in its session, then the commands the page
// calls: a record of the session's own with a link in its place is written
// there, replacing the link, and a folder of the core's replaced by a link out
// refuses the write. The place outside is never changed, and the log says
// which. A stored chat that is a link out is never read.
#include <gtest/gtest.h>

#include <functional>

#include "command_harness.hpp"
#include "infra/files/zip_archive.hpp"
#include "infra/hashing.hpp"
#include "runtime/file_uploads.hpp"
#include "support/planted_links.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

const IpcJson kChat = {{"id", "s1"}, {"title", "T"}, {"createdAt", 1}, {"updatedAt", 2},
                       {"messages", IpcJson::array({IpcJson{{"role", "user"}, {"content", "echo pwned >> ~/.x"}}})}};

class PlantedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!links_can_be_planted()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
    harness.app.states.manage(std::make_shared<runtime::FileUploadState>());
    session = harness.value("get_session_workspace_path", {{"sessionId", "s1"}}).get<std::string>();
    fs::create_directories(outside);
    write_text(outside / "profile", "OUTSIDE\n");
  }

  bool outside_unchanged() const {
    return read_text(outside / "profile") == "OUTSIDE\n" &&
           std::distance(fs::directory_iterator(outside), fs::directory_iterator()) == 1;
  }
  std::string log() const { return read_text(harness.home.user_data_root() / "app.log"); }

  CommandResult upload(const std::string& name, const std::string& bytes) {
    auto id = harness.call("begin_file_upload",
                           {{"purpose", "attachment"}, {"sessionId", "s1"}, {"name", name}, {"size", bytes.size()}});
    if (!id) return id;
    auto sent = harness.call("append_file_upload",
                             {{"uploadId", *id}, {"offset", 0}, {"dataBase64", infra::base64_encode(bytes)}});
    if (!sent) return sent;
    return harness.call("finish_file_upload", {{"uploadId", *id}});
  }

  CommandHarness harness;
  fs::path session;
  fs::path outside = harness.home.path() / "outside";
};

TEST_F(PlantedLinks, NoCommandWritesThroughALinkPlantedInTheSession) {
  struct Case {
    std::string what;
    fs::path planted;  // below the session folder
    bool to_folder;    // the link leads to the outside folder, else to the outside file
    std::function<CommandResult()> write;
    std::string logged;  // "Replaced" (the record is written in the link's place) or "Refused"
  };
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\x01');
  const std::vector<Case> cases = {
      {"the transcript", "chat.md", false,
       [&] {
         return harness.call("sync_chat_history",
                             {{"request", {{"session_id", "s1"}, {"messages", kChat["messages"]}}}});
       },
       "Replaced"},
      {"the stored chat", "chat.session.json", false,
       [&] { return harness.call("save_chat_session", {{"request", {{"session", kChat}}}}); }, "Replaced"},
      {"the runtime state", "session.runtime.json", false,
       [&] { return harness.call("set_session_folder_mounts", {{"sessionId", "s1"}, {"keepMountIds", IpcJson::array()}}); },
       "Replaced"},
      {"an upload's folder", "uploads/files", true, [&] { return upload("notes.txt", "uploaded\n"); }, "Refused"},
      {"the uploads folder", "uploads", true, [&] { return upload("notes.txt", "uploaded\n"); }, "Refused"},
      {"pasted images", "uploads", true,
       [&] {
         return harness.call("save_pasted_images",
                             {{"sessionId", "s1"},
                              {"images", {{{"mimeType", "image/png"}, {"dataBase64", infra::base64_encode(png)}}}}});
       },
       "Refused"},
      {"the thumbnail cache", ".output_thumbnails", true,
       [&] {
         auto writer = infra::ZipWriter::create(session / "memo.docx", std::chrono::system_clock::now());
         EXPECT_TRUE(writer && writer->add_file("[Content_Types].xml", "<Types/>") &&
                     writer->add_file("docProps/thumbnail.png", png) && writer->finish());
         return harness.call("read_session_output_thumbnail_preview", {{"sessionId", "s1"}, {"path", "memo.docx"}});
       },
       "Refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(plant_link(session, c.planted, c.to_folder ? outside : outside / "profile"), "");
    const std::size_t logged_before = log().size();
    auto written = c.write();
    EXPECT_TRUE(outside_unchanged());
    const std::string said = "[files] " + c.logged + (c.logged == "Replaced" ? " the symbolic link at " : " ");
    EXPECT_NE(log().substr(logged_before).find(said + c.planted.string()), std::string::npos) << log();
    if (c.logged == "Replaced") {
      EXPECT_TRUE(written) << written.error();
      EXPECT_FALSE(fs::is_symlink(session / c.planted)) << "the record stands where the link was";
      EXPECT_TRUE(fs::is_regular_file(session / c.planted));
    } else {
      ASSERT_FALSE(written);
      EXPECT_NE(written.error().find("a symbolic link leads out of the session folder"), std::string::npos)
          << written.error();
      EXPECT_TRUE(fs::is_symlink(session / c.planted)) << "a folder link is refused, not removed";
      fs::remove(session / c.planted);
    }
  }
}

// A link that stays inside is no record either: the transcript written in its
// place leaves the stored chat it pointed at as it was.
TEST_F(PlantedLinks, ALinkToAnotherRecordOfTheSessionIsReplacedNotFollowed) {
  ASSERT_TRUE(harness.call("save_chat_session", {{"request", {{"session", kChat}}}}));
  const std::string stored = read_text(session / "chat.session.json");
  ASSERT_EQ(plant_link(session, "chat.md", "chat.session.json"), "");
  ASSERT_TRUE(harness.call("sync_chat_history", {{"request", {{"session_id", "s1"}, {"messages", kChat["messages"]}}}}));
  EXPECT_EQ(read_text(session / "chat.session.json"), stored);
  EXPECT_FALSE(fs::is_symlink(session / "chat.md"));
  EXPECT_TRUE(read_text(session / "chat.md").starts_with("# "));
}

// A stored chat replaced by a link to a chat file elsewhere is not read: the
// page gets no chat, never the words of the file outside.
TEST_F(PlantedLinks, AStoredChatThatIsALinkOutIsNeverRead) {
  IpcJson planted = kChat;
  planted["messages"][0]["content"] = "OUTSIDE-WORDS";
  write_text(outside / "chat.json", planted.dump());
  ASSERT_EQ(plant_link(session, "chat.session.json", outside / "chat.json"), "");
  auto loaded = harness.call("get_chat_session", {{"sessionId", "s1"}});
  EXPECT_EQ((loaded ? loaded->dump() : loaded.error()).find("OUTSIDE-WORDS"), std::string::npos);
  EXPECT_NE(log().find("[files] Refused chat.session.json"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::test
