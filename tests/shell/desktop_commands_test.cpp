// The interface's picker and open commands, run through the shell stand-ins:
// a picker script gives the dialogs' answers and a recording program stands
// in for xdg-open.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "infra/text/json.hpp"
#include "runtime/credential_store.hpp"
#include "runtime/file_pickers.hpp"
#include "runtime/local_file_commands.hpp"
#include "runtime/session_access.hpp"
#include "runtime/user_preferences.hpp"
#include "shell/linux_desktop_shell.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ostrel::runtime;

// The file's bytes; empty while it does not exist yet.
std::string text_so_far(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // If the file could not be opened, no characters are inserted and str() stays empty, so no check
  // for existence is needed.
  text << in.rdbuf();
  return text.str();
}

// A final line break adds no empty entry: "a\nb\n" and "a\nb" both give two lines, and empty text
// gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives each test a home folder and session store of its own. The shell is built before SetUp sets
// the variables, and some tests change them later, so it has to look them up when it is used and
// not when it is built.
class DesktopCommands : public ::testing::Test {
 protected:
  ostrel::test::TempHome home;
  // Resolves symbolic links in the temporary path, because the tests compare whole path strings.
  // It is declared before script and opener_log, which are built from it.
  fs::path h = fs::canonical(home.path());
  fs::path script = h / "picker.jsonl";
  fs::path opener_log = h / "opener.log";
  ostrel::shell::LinuxDesktopShell shell;
  SessionStore store;

  void SetUp() override {
    home.set_env("HOME", h.string());
    home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    home.set_env("OSTREL_PICKER_SCRIPT", script.string());
    fs::path opener = h / "opener.sh";
    // The script joins its arguments with spaces and appends them to the log as one line per
    // start. The stream is a temporary, so the file is complete and closed before it is made
    // executable and started.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENER_LOG\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    home.set_env("OSTREL_OPENER_PROGRAM", opener.string());
    home.set_env("OPENER_LOG", opener_log.string());
  }

  // Queues the answer for one dialog; lines are used up in the order they were added. The stream
  // closes at the end of the statement, so the line is on disk before a picker looks for it.
  void answer(const std::string& json_line) { std::ofstream(script, std::ios::app) << json_line << "\n"; }

  // Creates missing parent folders as well. The default text is three bytes long, and the attach
  // test relies on that size.
  fs::path file(const std::string& name, const std::string& text = "abc") {
    fs::create_directories((h / name).parent_path());
    std::ofstream(h / name, std::ios::binary) << text;
    return h / name;
  }

  // The dialogs shown so far, as recorded by the picker script.
  std::vector<ostrel::infra::Json> asked() {
    // The record grows over the whole test, so indexes count from the first dialog shown; it is
    // empty if none was.
    std::vector<ostrel::infra::Json> dialogs;
    for (const auto& line : lines_of(text_so_far(script.string() + ".asked"))) dialogs.push_back(*ostrel::infra::json_parse(line));
    return dialogs;
  }

  // What the opener was started with, once `count` calls have arrived (the
  // limit only catches hangs). Each call is a detached process of its own, so
  // the lines come in the order the processes happened to run.
  std::vector<std::string> opened(std::size_t count) {
    // Returns as soon as at least count lines are there. On a timeout it returns a marker that
    // equals no expected path, so the comparison fails and shows the reason.
    auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
      auto lines = lines_of(text_so_far(opener_log));
      if (lines.size() >= count) return lines;
      std::this_thread::sleep_for(10ms);
    }
    return {"<timed out>"};
  }

  // Loaded anew on each call, so it shows what was really saved; value() throws if the preferences
  // cannot be read.
  std::optional<std::string> remembered_dir() { return load_user_preferences().value().last_chat_attachment_dir; }
};

TEST_F(DesktopCommands, AttachPickerReturnsFilesAndRemembersTheFirstFolder) {
  fs::path one = file("in/one.pdf", "12345");
  fs::path two = file("other/two.md");
  // The adjacent literals join to the word cancel in double quotes, which is a JSON string.
  answer(R"(")" "cancel" R"(")");
  // One entry is a plain path and the other a file URL naming localhost; both must come out as
  // local paths.
  answer("[\"" + one.string() + "\", \"file://localhost" + two.string() + "\"]");

  auto cancelled = pick_chat_files_impl(shell);
  ASSERT_TRUE(cancelled.has_value());
  // Cancelling is a success with an empty list, not an error, and it writes no preferences.
  EXPECT_TRUE(cancelled->empty());
  EXPECT_FALSE(fs::exists(h / ".ostrel/config.json"));

  auto files = pick_chat_files_impl(shell);
  ASSERT_TRUE(files.has_value()) << files.error();
  // The sizes are byte counts: 5 for "12345" and 3 for the default text.
  EXPECT_EQ(*files, (std::vector<PickedChatFile>{{"one.pdf", one.string(), 5}, {"two.md", two.string(), 3}}));
  EXPECT_EQ(ostrel::infra::json_dump(picked_chat_file_to_json(files->front())),
            R"({"name":"one.pdf","path":")" + one.string() + R"(","size":5})");
  // Only the first file's folder is kept: "in", and not "other".
  EXPECT_EQ(remembered_dir(), (h / "in").string());

  auto dialogs = asked();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0]["title"], "Select file(s) to attach");
  EXPECT_EQ(dialogs[0]["start_dir"], (h / "Documents").string());
  EXPECT_EQ(dialogs[0]["mode"], "several_files");
  EXPECT_EQ(dialogs[0]["filter"]["name"], "Supported Files");
  EXPECT_EQ(dialogs[0]["filter"]["extensions"],
            ostrel::infra::Json::parse(R"(["pdf","xlsx","xls","docx","png","jpg","jpeg","gif","webp","svg","txt","csv","json","md","zip","skill","pptx","ppt"])"));

  // The next picker starts in the remembered folder, or in Documents once it is gone.
  answer(R"("cancel")");
  answer(R"("cancel")");
  ASSERT_TRUE(pick_chat_files_impl(shell));
  // The pick before this one was cancelled, so "in" is still the remembered folder when it is
  // deleted here; dialogs 2 and 3 below show the start folder before and after.
  fs::remove_all(h / "in");
  ASSERT_TRUE(pick_chat_files_impl(shell));
  dialogs = asked();
  EXPECT_EQ(dialogs[2]["start_dir"], (h / "in").string());
  EXPECT_EQ(dialogs[3]["start_dir"], (h / "Documents").string());
}

TEST_F(DesktopCommands, PickerFailuresEndThePickAndRememberNothing) {
  fs::path ok = file("ok.txt");
  // The answers are used in the order of the five picks below. The second and third begin with a
  // good file, so they show that one bad entry fails the whole pick.
  answer(R"("closed")");
  answer("[\"" + ok.string() + "\", \"https://example.com/x.txt\"]");
  answer("[\"" + ok.string() + "\", \"" + (h / "missing.txt").string() + "\"]");
  answer(R"("closed")");
  answer(R"("closed")");

  EXPECT_EQ(pick_chat_files_impl(shell).error(), "File picker closed unexpectedly");
  EXPECT_EQ(pick_chat_files_impl(shell).error(), "Selected URL is not a local file path: https://example.com/x.txt");
  EXPECT_EQ(pick_chat_files_impl(shell).error(), "No such file or directory");
  EXPECT_EQ(pick_chat_folders_impl(shell).error(), "Folder picker closed unexpectedly");
  EXPECT_EQ(pick_skill_package_impl(shell).error(), "File picker closed unexpectedly");
  // The good file's folder was not saved either, so the folder is remembered only after every
  // entry has been accepted.
  EXPECT_FALSE(fs::exists(h / ".ostrel/config.json"));
}

TEST_F(DesktopCommands, WithoutADisplayThePickersSaySo) {
  home.set_env("OSTREL_PICKER_SCRIPT", "");
  home.set_env("DISPLAY", "");
  home.set_env("WAYLAND_DISPLAY", "");
  const std::string no_display =
      "No file chooser can be shown: the core runs without a display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  EXPECT_EQ(pick_chat_files_impl(shell).error(), no_display);
  EXPECT_EQ(pick_chat_folders_impl(shell).error(), no_display);
  EXPECT_EQ(pick_skill_package_impl(shell).error(), no_display);

  // Nothing is started that could not appear; an opener of the setting's own still runs.
  fs::path notes = file("notes.txt");
  home.set_env("OSTREL_OPENER_PROGRAM", "");
  EXPECT_EQ(shell.open_path(notes).error(),
            "Nothing can be opened on the core's desktop: the core runs without a display (neither DISPLAY nor "
            "WAYLAND_DISPLAY is set)");
  // Revealing needs a display just as opening does.
  EXPECT_FALSE(shell.reveal_path(notes).has_value());
}

TEST_F(DesktopCommands, DialogUrlsAndNamesThatAreNotUtf8) {
  struct Case {
    std::string url;
    std::optional<std::string> path;  // none: refused
  };
  // Escapes are decoded, scheme and host are matched without regard to case, a single slash after
  // the scheme is enough, and query and fragment are dropped. Refused are another host, a URL
  // without a path, an escaped zero byte, which would cut the path short in a system call, and any
  // scheme but file.
  const Case cases[] = {
      {"file:///a/b%20c.txt", "/a/b c.txt"},
      {"FILE://LocalHost/a/b", "/a/b"},
      {"file:/a/b?query#frag", "/a/b"},
      {"file://server/a/b", std::nullopt},
      {"file://", std::nullopt},
      {"file:///a/%00b", std::nullopt},
      {"http://localhost/a", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = resolve_dialog_file_path(DialogUrl{c.url});
    if (c.path) {
      EXPECT_EQ(got, fs::path(*c.path)) << c.url;
    } else {
      EXPECT_EQ(got.error(), "Selected URL is not a local file path: " + c.url) << c.url;
    }
  }

  fs::create_directories(h / "odd");
  // The byte 0xff never occurs in valid UTF-8, but Linux allows it in a file name; the URL below
  // carries it as %FF.
  std::ofstream(h / "odd" / "bad\xff.txt") << "zz";
  answer("[\"file://" + (h / "odd").string() + "/bad%FF.txt\"]");
  auto files = pick_chat_files_impl(shell);
  ASSERT_TRUE(files.has_value()) << files.error();
  ASSERT_EQ(files->size(), 1u);
  // A name that is not UTF-8 is given as "file", and in the path the bad byte becomes U+FFFD, the
  // bytes ef bf bd. The size of 2 shows that the file was still found by its real name.
  EXPECT_EQ((*files)[0].name, "file");
  EXPECT_EQ((*files)[0].path, (h / "odd").string() + "/bad\xef\xbf\xbd.txt");
  EXPECT_EQ((*files)[0].size, 2u);
}

TEST_F(DesktopCommands, FolderAndSkillPackagePickers) {
  fs::create_directories(h / "Проекты" / "a");
  fs::create_directories(h / "b");
  answer("[\"" + (h / "Проекты/a").string() + "\", \"" + (h / "b").string() + "\"]");
  auto folders = pick_chat_folders_impl(shell);
  ASSERT_TRUE(folders.has_value());
  EXPECT_EQ(*folders, (std::vector<PickedChatFolder>{{"a", (h / "Проекты/a").string()}, {"b", (h / "b").string()}}));
  EXPECT_EQ(remembered_dir(), (h / "Проекты/a").string());

  fs::path package = file("pkgs/tool.skill", "PK");
  answer(R"("cancel")");
  answer("[\"" + package.string() + "\"]");
  auto none = pick_skill_package_impl(shell);
  ASSERT_TRUE(none.has_value());
  // The outer value says that the pick did not fail and the empty inner one that nothing was
  // chosen, so a cancel can be told from an error.
  EXPECT_EQ(*none, std::nullopt);
  auto picked = pick_skill_package_impl(shell);
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(*picked, (PickedChatFile{"tool.skill", package.string(), 2}));
  // The skill package picker neither reads nor writes the remembered folder.
  EXPECT_EQ(remembered_dir(), (h / "Проекты/a").string());

  auto dialogs = asked();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0]["title"], "Select folder(s) to mount");
  // Folders have no extensions to filter by, so the dialog is given null.
  EXPECT_EQ(dialogs[0]["filter"], nullptr);
  EXPECT_EQ(dialogs[0]["mode"], "several_folders");
  EXPECT_EQ(dialogs[1]["title"], "Select a skill package");
  EXPECT_EQ(dialogs[1]["start_dir"], (h / "Documents").string());
  EXPECT_EQ(dialogs[1]["mode"], "one_file");
  EXPECT_EQ(dialogs[1]["filter"], ostrel::infra::Json::parse(R"({"name":"Skill Packages","extensions":["skill","zip"]})"));
}

TEST_F(DesktopCommands, PickAndAddMountsFolders) {
  fs::create_directories(h / "a");
  fs::create_directories(h / "b");
  answer(R"("cancel")");
  answer("[\"" + (h / "a").string() + "\"]");
  // Names a folder that is already mounted, after a new one. The result must keep "a" first and
  // unchanged and add only "b", whatever order the dialog gave.
  answer("[\"" + (h / "b").string() + "\", \"" + (h / "a").string() + "\"]");
  answer("[\"" + (h / "a").string() + "\"]");

  auto none = pick_and_add_session_folder_mounts_impl(store, shell, "s1");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  fs::path runtime_file = get_session_state(store, "s1").value().session_dir / "session.runtime.json";
  EXPECT_FALSE(fs::exists(runtime_file));  // cancelled: nothing saved

  auto first = pick_and_add_session_folder_mounts_impl(store, shell, "s1");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].handle, "@folder:a");
  auto both = pick_and_add_session_folder_mounts_impl(store, shell, "s1");
  ASSERT_TRUE(both.has_value());
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0], (*first)[0]);
  EXPECT_EQ((*both)[1].handle, "@folder:b");
  // Picking a mounted folder again changes nothing and returns the same two mounts.
  EXPECT_EQ(pick_and_add_session_folder_mounts_impl(store, shell, "s1"), *both);

  // Checks the saved file and, below, the session in memory, since the mounts must reach both.
  auto restored = read_session_runtime_state(runtime_file);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->folder_mounts.size(), 2u);
  EXPECT_TRUE(get_session_state(store, "s1").value().path_handles.contains("@folder:b"));
}

TEST_F(DesktopCommands, OpenAndRevealStartTheOpener) {
  fs::path doc = file("Documents/Ostrel/report.md");
  // A bare name without a session or base folders is found in Documents/Ostrel.
  ASSERT_TRUE(open_file_in_default_app_impl(store, shell, "report.md", {}, std::nullopt));
  // Revealing hands the opener the folder that holds the file, not the file itself.
  ASSERT_TRUE(reveal_path_in_file_manager_impl(store, shell, doc.string(), {}, std::nullopt));
  LocalPathBases bases;
  bases.base_dir = (h / "Documents/Ostrel").string();
  // The session id is blank, so the @session handle is resolved against base_dir.
  ASSERT_TRUE(reveal_path_in_file_manager_impl(store, shell, "@session/report.md", bases, "  "));
  ASSERT_TRUE(open_workspace_folder_impl(store, shell, std::nullopt));
  ASSERT_TRUE(open_workspace_folder_impl(store, shell, "s1"));
  fs::path session_dir = get_session_state(store, "s1").value().session_dir;
  // Three of the five entries are the same folder: two reveals and the workspace folder opened
  // without a session. The matcher pairs entries one to one, so it also checks that count.
  EXPECT_THAT(opened(5), ::testing::UnorderedElementsAre(doc.string(), doc.parent_path().string(),
                                                         doc.parent_path().string(), (h / "Documents/Ostrel").string(),
                                                         session_dir.string()));

  EXPECT_EQ(open_file_in_default_app_impl(store, shell, "@upload:x/none.md", {}, "s1").error(),
            "File not found: @upload:x/none.md");
  EXPECT_EQ(reveal_path_in_file_manager_impl(store, shell, "nowhere.md", {}, std::nullopt).error(),
            "File not found: nowhere.md");

  // A program that cannot be found must be reported to the caller, even though the opener runs
  // detached.
  home.set_env("OSTREL_OPENER_PROGRAM", "no-such-opener-for-ostrel");
  EXPECT_EQ(open_file_in_default_app_impl(store, shell, doc.string(), {}, std::nullopt).error(),
            "Failed to start \"no-such-opener-for-ostrel\": program not found");
}

TEST_F(DesktopCommands, RelativePathsReachTheOpenerAbsolute) {
  // An absolute path starts with a slash, so the opener cannot take the leading dash for an
  // option. The file does not exist, which the shell itself does not mind.
  ASSERT_TRUE(shell.open_path("-looks-like-an-option.txt"));
  // The trailing slash must be ignored: parent_path() of "/a/b/" alone would give "/a/b", not
  // "/a".
  ASSERT_TRUE(shell.reveal_path("/a/b/"));
  EXPECT_THAT(opened(2),
              ::testing::UnorderedElementsAre((fs::current_path() / "-looks-like-an-option.txt").string(), "/a"));
}

TEST_F(DesktopCommands, OpenWorkspaceFolderCreatesTheUserDataRoot) {
  // Makes sure that the folder found afterwards was created by the command and not by the set-up.
  EXPECT_FALSE(fs::exists(h / "Documents/Ostrel"));
  ASSERT_TRUE(open_workspace_folder_impl(store, shell, std::nullopt));
  EXPECT_TRUE(fs::is_directory(h / "Documents/Ostrel"));
  EXPECT_EQ(opened(1), (std::vector<std::string>{(h / "Documents/Ostrel").string()}));
}

TEST_F(DesktopCommands, ReadFileContentKeepsToTheLimitAndToUtf8) {
  // The limit is inclusive: a file of exactly 5242880 bytes is read, and one byte more is refused.
  std::string limit(kReadFileContentMaxBytes, 'a');
  file("big/exact.txt", limit);
  file("big/over.txt", limit + "b");
  // 0xe9 is é in Latin-1, but in UTF-8 it opens a sequence of three bytes, and here nothing
  // follows it.
  file("big/latin1.txt", "caf\xe9");
  fs::create_directories(h / "big/folder");
  LocalPathBases bases;
  bases.base_dirs = {(h / "big").string()};

  auto exact = read_file_content_impl(store, "exact.txt", bases, std::nullopt);
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(exact->size(), limit.size());
  EXPECT_EQ(read_file_content_impl(store, "over.txt", bases, std::nullopt).error(),
            "File too large for preview (5242881 bytes > 5242880 bytes)");
  EXPECT_EQ(read_file_content_impl(store, "latin1.txt", bases, std::nullopt).error(),
            "Failed to read file: the file is not valid UTF-8 text");
  EXPECT_EQ(read_file_content_impl(store, "folder", bases, std::nullopt).error(),
            "Failed to read file: Is a directory");
  // With neither a session nor a base folder the handle has nothing to stand for, so the error
  // names the missing workspace and not a missing file.
  EXPECT_EQ(read_file_content_impl(store, "@session/none.txt", {}, std::nullopt).error(),
            "Session handle '@session/none.txt' requires a session workspace");
}

}  // namespace
