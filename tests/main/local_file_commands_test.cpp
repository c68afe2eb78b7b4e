// The commands that act on local files and ask the user through the native
// pickers, run through the desktop stand-ins: a picker script answers the
// dialogs and a recording program stands in for the system opener.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_harness.hpp"
#include "runtime/local_path_resolution.hpp"

namespace ostrel::test {

using infra::IpcJson;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the local file commands on real files in a temporary home and checks their answers, their
// error texts and what reaches the system opener. SetUp points the environment at a picker script
// and at a small shell program that logs its arguments. Tests append dialog answers before the
// command that asks for them, and read the opener's log by polling, because the opener is a
// separate process that may write after the command has returned.
class LocalFileCommands : public ::testing::Test {
 protected:
  CommandHarness harness;
  // Members are initialised in the order they are declared, so harness must stay above home, and
  // home above the two paths built from it. The canonical form matters because tests compare paths
  // as plain strings, and a link in the temporary folder's path would make equal places look
  // different.
  fs::path home = fs::canonical(harness.home.path());
  fs::path script = home / "picker.jsonl";
  fs::path opener_log = home / "opener.log";

  void SetUp() override {
    harness.home.set_env("HOME", home.string());
    harness.home.set_env("OSTREL_PICKER_SCRIPT", script.string());
    fs::path opener = home / "opener.sh";
    // "$*" joins the arguments of one call into one line, so a line in the log stands for a call.
    // Appending keeps the lines of earlier calls.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENER_LOG\"\n";
    // A file made by a stream has no execute permission, and without it the opener could not be
    // started.
    fs::permissions(opener, fs::perms::owner_all);
    harness.home.set_env("OSTREL_OPENER_PROGRAM", opener.string());
    harness.home.set_env("OPENER_LOG", opener_log.string());
  }

  fs::path file(const std::string& name, const std::string& text) {
    fs::create_directories((home / name).parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is handed back.
    std::ofstream(home / name, std::ios::binary) << text;
    return home / name;
  }

  // Adds one line for one dialog; appending lets a test queue several answers in the order the
  // dialogs will come.
  void picker_answers(const std::string& json_line) { std::ofstream(script, std::ios::app) << json_line << "\n"; }

  // The opener's calls once `count` have arrived (the limit only catches hangs).
  std::vector<std::string> opened(std::size_t count) {
    auto give_up = std::chrono::steady_clock::now() + 20s;
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < give_up) {
      // The log is read again from its start each time, so the lines of the last pass must go
      // first or they would be counted twice. On a timeout the lines found so far are returned,
      // and the caller has to check the count.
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

  // The type follows the file name, not the content: this text is reported as image/png. Its 16
  // bytes become 24 base64 characters, the last two of them padding.
  file("docs/dot.png", "not really a png");
  auto preview =
      harness.value("read_local_image_preview", {{"path", "dot.png"}, {"baseDir", (home / "docs").string()}});
  EXPECT_EQ(preview, (IpcJson{{"mimeType", "image/png"},
                              {"dataUrl", "data:image/png;base64,bm90IHJlYWxseSBhIHBuZw=="},
                              {"sizeBytes", 16}}));
}

TEST_F(LocalFileCommands, ReadersTakeOnlyRegularFilesAndNeverWaitOnThem) {
  // A FIFO without a writer would block the main executor for good; /dev/zero never ends.
  ASSERT_EQ(::mkfifo((home / "pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((home / "pipe.png").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", home / "zero.txt");
  fs::create_symlink("/dev/zero", home / "zero.png");
  fs::create_directories(home / "folder.png");
  struct Case { std::string command; std::string path; std::string error; };
  const std::vector<Case> cases = {
      {"read_file_content", "pipe.txt", "Failed to read file: not a regular file"},
      {"read_file_content", "zero.txt", "Failed to read file: not a regular file"},
      {"read_file_content", "folder.png", "Failed to read file: Is a directory"},
      {"read_local_image_preview", "pipe.png", "Failed to read image: not a regular file"},
      {"read_local_image_preview", "zero.png", "Failed to read image: not a regular file"},
      {"read_local_image_preview", "folder.png", "Failed to read image: Is a directory"},
  };
  for (const auto& c : cases) {
    auto result = harness.call(c.command, {{"path", (home / c.path).string()}});
    ASSERT_FALSE(result) << c.command << " " << c.path;
    EXPECT_EQ(result.error(), c.error) << c.command << " " << c.path;
  }

  // A link to a regular file is followed.
  fs::create_symlink(file("real.txt", "text"), home / "link.txt");
  EXPECT_EQ(harness.value("read_file_content", {{"path", (home / "link.txt").string()}}), "text");
}

TEST_F(LocalFileCommands, ThePreviewSearchBelowAFolderIsBounded) {
  // The fallback search finds a moved image below the given folder, down to twelve levels.
  fs::path workspace = home / "ws";
  fs::path shallow = workspace;
  for (int i = 1; i <= 10; ++i) shallow /= "d" + std::to_string(i);
  // Counted from ws, d10 is level 10, pics 11 and near.png 12, the last level searched. The extra
  // d11 puts far.png on level 13, just out of reach.
  file((shallow / "pics/near.png").lexically_relative(home).string(), "png");
  file((shallow / "d11/pics/far.png").lexically_relative(home).string(), "png");
  auto near = harness.call("read_local_image_preview", {{"path", "pics/near.png"}, {"baseDir", workspace.string()}});
  EXPECT_TRUE(near) << near.error();
  auto far = harness.call("read_local_image_preview", {{"path", "pics/far.png"}, {"baseDir", workspace.string()}});
  ASSERT_FALSE(far);
  EXPECT_TRUE(far.error().starts_with("File not found: pics/far.png")) << far.error();

  // Past the entry bound the search gives up instead of answering a guess.
  fs::path crowded = home / "crowded";
  file("crowded/moved/pics/only.png", "png");
  // The image lies only three levels down, so depth cannot hide it; the number of entries must.
  // These files alone reach the bound, and "moved" and what it holds go past it. Folder order is
  // unspecified, so the image may be met early, and the answer must still be "not found".
  for (std::size_t i = 0; i < runtime::kFallbackSearchMaxEntries; ++i) {
    std::ofstream(crowded / ("f" + std::to_string(i)));
  }
  auto only = harness.call("read_local_image_preview", {{"path", "pics/only.png"}, {"baseDir", crowded.string()}});
  ASSERT_FALSE(only);
  EXPECT_TRUE(only.error().starts_with("File not found: pics/only.png")) << only.error();

  // The whole file system as the folder ends quickly with the same answer.
  auto anywhere = harness.call("read_local_image_preview", {{"path", "no-such/image.png"}, {"baseDir", "/"}});
  ASSERT_FALSE(anywhere);
  EXPECT_TRUE(anywhere.error().starts_with("File not found: no-such/image.png")) << anywhere.error();
}

TEST_F(LocalFileCommands, PathsWithNulAreRefused) {
  fs::path notes = file("notes.txt", "private");
  // The length is given because a string built from "\0" alone would stop at the NUL and be empty,
  // leaving the paths below valid.
  std::string nul("\0", 1);
  const std::string refused = "Invalid path: contains a NUL character";
  // The calls cover "path", "baseDir", "baseDirs" and "baseRefs" as well as both opener commands.
  // In the first, the whole text ends in .png, but a C call would stop at notes.txt, so a check of
  // the suffix and the open would mean different files.
  const std::vector<std::pair<std::string, IpcJson>> calls = {
      {"read_local_image_preview", {{"path", "~/notes.txt" + nul + ".png"}}},
      {"read_file_content", {{"path", notes.string() + nul + "x"}}},
      {"read_file_content", {{"path", "notes.txt"}, {"baseDir", home.string() + nul}}},
      {"read_file_content", {{"path", "notes.txt"}, {"baseDirs", IpcJson::array({home.string() + nul})}}},
      {"read_file_content", {{"path", "notes.txt"}, {"baseRefs", IpcJson::array({notes.string() + nul})}}},
      {"open_file_in_default_app", {{"path", notes.string() + nul}}},
      {"reveal_path_in_file_manager", {{"path", notes.string() + nul}}},
  };
  for (const auto& [command, args] : calls) {
    auto result = harness.call(command, args);
    ASSERT_FALSE(result) << command << " " << args.dump();
    EXPECT_EQ(result.error(), refused) << command << " " << args.dump();
  }
}

TEST_F(LocalFileCommands, OpenAndRevealStartTheOpenerOnlyForAnExistingFile) {
  // A blank session id brings no error of its own; the missing file is what gets reported.
  auto missing = harness.call("open_file_in_default_app", {{"path", "nowhere/x.txt"}, {"sessionId", "  "}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "File not found: nowhere/x.txt");

  fs::path report = file("out/report.txt", "r");
  // A null answer means success; what was really opened shows only in the log.
  EXPECT_EQ(harness.value("open_file_in_default_app", {{"path", report.string()}}), IpcJson());
  EXPECT_EQ(harness.value("reveal_path_in_file_manager", {{"path", report.string()}}), IpcJson());
  EXPECT_EQ(harness.value("open_workspace_folder", IpcJson::object()), IpcJson());
  auto calls = opened(3);
  ASSERT_EQ(calls.size(), 3u);
  // The openers run independently and may log in another order than they were started, so both
  // lists are sorted before they are compared.
  std::sort(calls.begin(), calls.end());
  // Revealing a file opens its folder, hence "out" next to the report itself. An opener started
  // for the missing file would add a line that does not belong here.
  std::vector<std::string> expected = {report.string(), (home / "out").string(),
                                       fs::canonical(harness.home.user_data_root()).string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls, expected);
}

TEST_F(LocalFileCommands, TheOpenerGetsTheUsersVariablesWithoutTheApplicationsSecrets) {
  fs::path env_dump = home / "opener.env";
  fs::path opener = home / "env-opener.sh";
  // The dump is written under another name and then renamed, so once env_dump exists it is
  // complete, and the wait below need only look for the file.
  std::ofstream(opener) << "#!/bin/sh\nenv > \"$ENV_DUMP.tmp\" && mv \"$ENV_DUMP.tmp\" \"$ENV_DUMP\"\n";
  fs::permissions(opener, fs::perms::owner_all);
  // Replaces the logging opener from SetUp, so it has to come before the command.
  harness.home.set_env("OSTREL_OPENER_PROGRAM", opener.string());
  harness.home.set_env("ENV_DUMP", env_dump.string());
  struct Case { std::string name; bool passed; };
  // The ending of a name does not decide: GITHUB_TOKEN is the user's and passes,
  // OSTREL_BRIDGE_TOKEN does not. Nor does the LLM_ prefix: LLM_CHAT_MODEL passes,
  // LLM_CHAT_API_KEY does not.
  const std::vector<Case> cases = {
      {"LLM_API_KEY", false},
      {"LLM_CHAT_API_KEY", false},
      {"OPENAI_API_KEY", false},
      {"ANTHROPIC_API_KEY", false},
      {"GEMINI_API_KEY", false},
      {"OSTREL_BRIDGE_TOKEN", false},
      {"OSTREL_REGION_US_AUTH_CLIENT_SECRET", false},
      {"OSTREL_LOG_PROFILE", false},
      {"AGENT_SERVICE_PASSWORD", false},
      {"LLM_CHAT_MODEL", true},
      {"LLM_MAX_TOKENS", true},
      {"GITHUB_TOKEN", true},
      {"MY_PROJECT_SETTING", true},
  };
  for (const auto& c : cases) harness.home.set_env(c.name, "value-of-" + c.name);

  fs::path report = file("report.txt", "r");
  EXPECT_EQ(harness.value("open_file_in_default_app", {{"path", report.string()}}), IpcJson());
  auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(env_dump) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
  std::ifstream in(env_dump);
  std::stringstream seen;
  seen << in.rdbuf();
  for (const auto& c : cases) {
    // The line breaks on both sides keep a longer name or value from matching. The first line of
    // the dump has no break before it, so it needs the second test.
    bool present = seen.str().find("\n" + c.name + "=value-of-" + c.name + "\n") != std::string::npos ||
                   seen.str().starts_with(c.name + "=value-of-" + c.name + "\n");
    EXPECT_EQ(present, c.passed) << c.name;
  }
  EXPECT_NE(seen.str().find("HOME=" + home.string()), std::string::npos);
}

TEST_F(LocalFileCommands, PastedImagesAreSavedInTheSession) {
  auto empty = harness.call("save_pasted_images", {{"sessionId", "s1"}, {"images", IpcJson::array()}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), R"({"code":"EMPTY_IMAGES","message":"No pasted images were provided."})");

  // One image as an object, one in positional form (name, mimeType, dataBase64).
  IpcJson images = IpcJson::array({IpcJson{{"name", "a.png"}, {"mimeType", "image/png"}, {"dataBase64", "QUJD"}},
                                   IpcJson::array({nullptr, "image/png", "data:image/png;base64,REVG"})});
  // The second image has no name and carries its data behind a data URL prefix; both forms must be
  // accepted in one call.
  auto saved = harness.value("save_pasted_images", {{"sessionId", "s1"}, {"images", images}});
  ASSERT_EQ(saved.size(), 2u);
  std::vector<std::string> keys;
  // The order of the keys is part of what is checked, so they are gathered as they come and not
  // looked up by name.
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
  // Each dialog takes the next line, so these four must match the order of the pick calls below:
  // files, folders, skill package, mounts.
  picker_answers(IpcJson::array({attachment.string()}).dump());
  picker_answers(IpcJson::array({folder.string()}).dump());
  picker_answers(R"("cancel")");
  picker_answers(IpcJson::array({folder.string()}).dump());

  EXPECT_EQ(harness.value("pick_chat_files"),
            IpcJson::array({IpcJson{{"name", "a.txt"}, {"path", attachment.string()}, {"size", 3}}}));
  auto folders = harness.value("pick_chat_folders");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0]["path"], folder.string());
  // A cancelled dialog is an ordinary null answer, not an error.
  EXPECT_EQ(harness.value("pick_skill_package"), IpcJson());

  auto mounts = harness.value("pick_and_add_session_folder_mounts", {{"sessionId", "s1"}});
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0]["root_path"], folder.string());
  // Reading the mounts back gives the same list, so the pick has stored them for the session and
  // not just returned them.
  EXPECT_EQ(harness.value("get_session_folder_mounts", {{"sessionId", "s1"}}), mounts);
}

}  // namespace
}  // namespace ostrel::test
