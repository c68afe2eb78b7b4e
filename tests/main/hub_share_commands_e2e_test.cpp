// The sharing commands through the real executable: a received package
// staged into the imports folder, and a session HTML file read for upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "infra/hashing.hpp"
#include "support/bridge_client.hpp"
#include "support/headless_app.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using infra::OrderedJson;

// Drives one staging round and one upload round through a running app. The test plants the
// session's HTML before launch, then sends a base64 package, checks where it landed and that its
// bytes are unchanged, and goes on to the refusals. The key helper returns names in iteration
// order, so the comparisons against it fix the order of the answer's fields as well as their
// presence.
std::vector<std::string> keys_of(const OrderedJson& value) {
  std::vector<std::string> keys;
  for (const auto& [key, item] : value.items()) keys.push_back(key);
  return keys;
}

TEST(HubShareCommands, StageAndPrepareOverTheBridge) {
  TempHome home;
  write_text(home.user_data_root() / "sessions" / "s1" / "report.html", "<html>r</html>");
  HeadlessApp app(HeadlessApp::Options{.home = home.path()});
  auto client = connect(app);

  const std::string package = make_zip({{"SKILL.md", "---\nname: demo\ndescription: Demo\n---\n"}});
  // Untidy but acceptable input: a media type in mixed case with a parameter, and a data URL
  // prefix before the base64 text.
  const OrderedJson request{{"share_code", "a b/c"},
                            {"filename", "../x (1).skill"},
                            {"content_type", "Application/Zip; charset=binary"},
                            {"data_base64", "data:application/zip;base64," + infra::base64_encode(package)}};
  BridgeAnswer staged = client->call("stage_shared_skill_package", {{"request", request}});
  ASSERT_TRUE(staged.ok) << staged.error;
  EXPECT_EQ(keys_of(staged.value), (std::vector<std::string>{"name", "path", "size"}));
  const fs::path path = staged.value["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), home.user_data_root() / "cache" / "skill-imports");
  // The space and the slash of "a b/c" each become a dash. Below, "x (1).skill" ends as
  // "x--1-.skill" by the same replacement, with its extension kept.
  EXPECT_TRUE(path.filename().string().starts_with("a-b-c-"));
  EXPECT_TRUE(path.filename().string().ends_with("-x--1-.skill"));
  EXPECT_EQ(read_text(path), package);
  // An identical request gets its own path, so staging twice does not reuse the first file's name.
  BridgeAnswer again = client->call("stage_shared_skill_package", {{"request", request}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_NE(again.value["path"], staged.value["path"]);
  // Only the data differs from the accepted request, so the refusal comes from the package, whose
  // second entry climbs out of the folder.
  OrderedJson unsafe = request;
  unsafe["data_base64"] = infra::base64_encode(make_zip({{"SKILL.md", "x"}, {"../../.bashrc", "x"}}));
  EXPECT_EQ(client->call("stage_shared_skill_package", {{"request", unsafe}}).error,
            "SHARED_RESOURCE_SKILL_PACKAGE_PATH_FORBIDDEN");

  // The share type is accepted despite its spaces and capitals, and @session stands for the folder
  // of the given session_id.
  BridgeAnswer prepared = client->call(
      "prepare_shared_resource_upload_file",
      {{"request", {{"share_type", " HTML "}, {"session_id", "s1"}, {"file_path", "@session/report.html"}}}});
  ASSERT_TRUE(prepared.ok) << prepared.error;
  EXPECT_EQ(keys_of(prepared.value), (std::vector<std::string>{"filename", "content_type", "file_size", "data_base64"}));
  EXPECT_EQ(*infra::base64_decode_checked(prepared.value["data_base64"].get<std::string>()), "<html>r</html>");
  BridgeAnswer no_path =
      client->call("prepare_shared_resource_upload_file", {{"request", {{"session_id", "s1"}}}});
  EXPECT_FALSE(no_path.ok);
  EXPECT_NE(no_path.error.find("file_path"), std::string::npos) << no_path.error;
  EXPECT_EQ(app.terminate(), 0);
}

}  // namespace
}  // namespace ostrel::test
