// The upload commands as the page calls them: an attachment lands in the
// session workspace's uploads folder, a skill package where staged packages
// are previewed from and the package commands take it; a purpose the core does
// not know is refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "command_harness.hpp"
#include "infra/hashing.hpp"
#include "runtime/file_uploads.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

class FileUploadCommands : public ::testing::Test {
 protected:
  CommandHarness harness;

  void SetUp() override { harness.app.states.manage(std::make_shared<runtime::FileUploadState>()); }

  // Sends the bytes in two chunks and answers the saved file.
  IpcJson upload(IpcJson begin, const std::string& bytes) {
    const std::string id = harness.value("begin_file_upload", std::move(begin));
    const std::size_t half = bytes.size() / 2;
    EXPECT_EQ(harness.value("append_file_upload", {{"uploadId", id}, {"offset", 0},
                                                   {"dataBase64", infra::base64_encode(bytes.substr(0, half))}}),
              half);
    EXPECT_EQ(harness.value("append_file_upload", {{"uploadId", id}, {"offset", half},
                                                   {"dataBase64", infra::base64_encode(bytes.substr(half))}}),
              bytes.size());
    return harness.value("finish_file_upload", {{"uploadId", id}});
  }
};

TEST_F(FileUploadCommands, AnAttachmentLandsInTheSessionsUploadsFolder) {
  const std::string pdf = "%PDF-1.4\nbody\n%%EOF\n";
  IpcJson saved = upload({{"purpose", "attachment"}, {"sessionId", "s-upload"}, {"name", "scan.pdf"}, {"size", pdf.size()}}, pdf);
  auto state = runtime::get_session_state(*harness.app.states.find<chat::ChatManager>()->sessions, "s-upload");
  ASSERT_TRUE(state) << state.error();
  const fs::path path = saved["path"].get<std::string>();
  EXPECT_EQ(path.parent_path().parent_path(), fs::path(state->session_dir) / "uploads" / "files");
  EXPECT_EQ(saved["name"], "scan.pdf");
  EXPECT_EQ(saved["size"], pdf.size());
  EXPECT_EQ(read_text(path), pdf);
}

TEST_F(FileUploadCommands, ASkillPackageLandsWhereStagedPackagesArePreviewed) {
  IpcJson saved = upload({{"purpose", "skill_package"}, {"name", "notes.skill"}, {"size", 4}}, "PK\x03\x04");
  const fs::path path = saved["path"].get<std::string>();
  EXPECT_EQ(path.parent_path().parent_path(), harness.home.user_data_root() / "cache" / "skill-imports");
  // The package commands take it as a picked file: this one is no archive and says so.
  auto preview = harness.call("skill_preview_package", {{"packagePath", path.string()}});
  ASSERT_FALSE(preview);
  EXPECT_FALSE(preview.error().empty());

  EXPECT_EQ(harness.call("begin_file_upload", {{"purpose", "skill_package"}, {"name", "big.zip"}, {"size", 21 * 1024 * 1024}})
                .error(),
            "UPLOAD_TOO_LARGE: 'big.zip' is 21.0 MB; a skill package can be at most 20.0 MB");
  EXPECT_EQ(harness.call("begin_file_upload", {{"purpose", "avatar"}, {"name", "me.png"}, {"size", 3}}).error(),
            "UPLOAD_PURPOSE_INVALID: 'avatar' is not an upload purpose (attachment or skill_package)");
  EXPECT_EQ(harness.value("cancel_file_upload", {{"uploadId", "gone"}}), nullptr);
}

}  // namespace
}  // namespace ostrel::test
