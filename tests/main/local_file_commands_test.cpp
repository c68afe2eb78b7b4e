// The commands that act on local files and ask the user through the native
// pickers, run through the desktop stand-ins: a picker script answers the
// dialogs and a recording program stands in for the system opener.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_harness.hpp"

namespace ostrel::test {

using infra::IpcJson;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LocalFileCommands : public ::testing::Test {
 protected:
  CommandHarness harness;
  fs::path home = fs::canonical(harness.home.path());
  fs::path script = home / "picker.jsonl";
  fs::path opener_log = home / "opener.log";

  void SetUp() override {
    harness.home.set_env("HOME", home.string());
    harness.home.set_env("OSTREL_PICKER_SCRIPT", script.string());
    fs::path opener = home / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENER_LOG\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    harness.home.set_env("OSTREL_OPENER_PROGRAM", opener.string());
    harness.home.set_env("OPENER_LOG", opener_log.string());
  }

  fs::path file(const std::string& name, const std::string& text) {
    fs::create_directories((home / name).parent_path());
    std::ofstream(home / name, std::ios::binary) << text;
    return home / name;
  }

  void picker_answers(const std::string& json_line) { std::ofstream(script, std::ios::app) << json_line << "\n"; }

  // The opener's calls once `count` have arrived (the limit only catches hangs).
  std::vector<std::string> opened(std::size_t count) {
    auto give_up = std::chrono::steady_clock::now() + 20s;
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < give_up) {
      lines.clear();
      std::ifstream in(opener_log);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  }
};

TEST_F(LocalFileCommands, ReadAndPreviewResolveAgainstTheGivenFolders) {
  fs::path notes = file("docs/notes.txt", "line one\n");
  EXPECT_EQ(harness.value("read_file_content", {{"path", notes.string()}}), "line one\n");
  EXPECT_EQ(harness.value("read_file_content",
                          {{"path", "notes.txt"},
                           {"baseDir", nullptr},
                           {"baseDirs", IpcJson::array({(home / "docs").string()})}}),
            "line one\n");

  file("docs/dot.png", "not really a png");
  auto preview =
      harness.value("read_local_image_preview", {{"path", "dot.png"}, {"baseDir", (home / "docs").string()}});
  EXPECT_EQ(preview, (IpcJson{{"mimeType", "image/png"},
                              {"dataUrl", "data:image/png;base64,bm90IHJlYWxseSBhIHBuZw=="},
                              {"sizeBytes", 16}}));
}

TEST_F(LocalFileCommands, OpenAndRevealStartTheOpenerOnlyForAnExistingFile) {
  auto missing = harness.call("open_file_in_default_app", {{"path", "nowhere/x.txt"}, {"sessionId", "  "}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "File not found: nowhere/x.txt");

  fs::path report = file("out/report.txt", "r");
  EXPECT_EQ(harness.value("open_file_in_default_app", {{"path", report.string()}}), IpcJson());
  EXPECT_EQ(harness.value("reveal_path_in_file_manager", {{"path", report.string()}}), IpcJson());
  EXPECT_EQ(harness.value("open_workspace_folder", IpcJson::object()), IpcJson());
  auto calls = opened(3);
  ASSERT_EQ(calls.size(), 3u);
  std::sort(calls.begin(), calls.end());
  std::vector<std::string> expected = {report.string(), (home / "out").string(),
                                       fs::canonical(harness.home.user_data_root()).string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls, expected);
}

TEST_F(LocalFileCommands, PastedImagesAreSavedInTheSession) {
  auto empty = harness.call("save_pasted_images", {{"sessionId", "s1"}, {"images", IpcJson::array()}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), R"({"code":"EMPTY_IMAGES","message":"No pasted images were provided."})");

  // One image as an object, one in positional form (name, mimeType, dataBase64).
  IpcJson images = IpcJson::array({IpcJson{{"name", "a.png"}, {"mimeType", "image/png"}, {"dataBase64", "QUJD"}},
                                   IpcJson::array({nullptr, "image/png", "data:image/png;base64,REVG"})});
  auto saved = harness.value("save_pasted_images", {{"sessionId", "s1"}, {"images", images}});
  ASSERT_EQ(saved.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size", "mimeType"}));
  EXPECT_EQ(saved[0]["size"], 3);
  EXPECT_TRUE(fs::is_regular_file(saved[1]["path"].get<std::string>()));

  EXPECT_TRUE(harness.value("get_session_image_assets", {{"sessionId", "s1"}}).is_array());
}

TEST_F(LocalFileCommands, PickersAnswerWhatTheUserChose) {
  fs::path attachment = file("in/a.txt", "abc");
  fs::path folder = home / "project";
  fs::create_directories(folder);
  picker_answers(IpcJson::array({attachment.string()}).dump());
  picker_answers(IpcJson::array({folder.string()}).dump());
  picker_answers(R"("cancel")");
  picker_answers(IpcJson::array({folder.string()}).dump());

  EXPECT_EQ(harness.value("pick_chat_files"),
            IpcJson::array({IpcJson{{"name", "a.txt"}, {"path", attachment.string()}, {"size", 3}}}));
  auto folders = harness.value("pick_chat_folders");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0]["path"], folder.string());
  EXPECT_EQ(harness.value("pick_skill_package"), IpcJson());

  auto mounts = harness.value("pick_and_add_session_folder_mounts", {{"sessionId", "s1"}});
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0]["root_path"], folder.string());
  EXPECT_EQ(harness.value("get_session_folder_mounts", {{"sessionId", "s1"}}), mounts);
}

}  // namespace
}  // namespace ostrel::test
