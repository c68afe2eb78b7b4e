// Temporaries written beside their targets: whoever writes them (the atomic
// writer by path or by folder, a writer of its own that takes its name from
// the scheme), a writer killed with SIGKILL at any moment leaves at most a
// temporary of the scheme, and the next start's sweep removes every one of
// them, in every folder written to, and nothing else.
#include "infra/files/beside_target_temps.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/files/unique_fd.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace fs = std::filesystem;
using namespace ostrel::infra;

namespace {

class BesideTargetTemps : public ::testing::Test {
 protected:
  // Files of `folder` named like a temporary (".tmp-" in the name).
  static std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().filename().string().find(".tmp-") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  }

  ostrel::test::TempHome home;
  // The places of the files left behind before: the preferences, the MCP
  // state, a systemd unit, a session's file written by folder, and a
  // download's own writer.
  fs::path config = home.path() / ".ostrel" / "config.json";
  fs::path servers = home.user_data_root() / "mcp" / ".state" / "servers.json";
  fs::path unit = home.path() / ".config" / "systemd" / "user" / "ostrel-scheduler.timer";
  fs::path session = home.user_data_root() / "sessions" / "s1";
  fs::path download = home.user_data_root() / "sessions" / "s1" / "downloads" / "paper.pdf";
};

// One write of every kind, over and over, with contents of two sizes.
[[noreturn]] void write_forever(const std::vector<fs::path>& paths, const fs::path& session, const fs::path& download) {
  const std::string a(1 << 20, 'a');
  const std::string b(2 << 20, 'b');
  UniqueFd session_fd(::open(session.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0;; ++i) {
    const std::string& text = i % 2 ? a : b;
    for (const auto& path : paths) (void)write_file_atomic(path, text);
    (void)write_file_atomic_at(session_fd.get(), "notes.md", text);
    BesideTargetTemp temp(download);
    UniqueFd out(::open(temp.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out && ::write(out.get(), text.data(), text.size()) > 0 && ::fsync(out.get()) == 0)
      ::rename(temp.path().c_str(), download.c_str());
  }
}

TEST_F(BesideTargetTemps, NoTemporaryOfAKilledWriterSurvivesTheNextStart) {
  for (const fs::path& folder : {config.parent_path(), servers.parent_path(), unit.parent_path(), session,
                                 download.parent_path()})
    fs::create_directories(folder);
  // What the sweep never touches: another name, a name of the scheme deeper
  // down, and one in a folder no writer used.
  ostrel::test::write_text(session / "notes.md.tmp-draft", "mine");
  ostrel::test::write_text(session / "deeper" / ".notes.md.tmp-0123456789ab", "mine");
  ostrel::test::write_text(home.path() / "elsewhere" / ".x.json.tmp-0123456789ab", "mine");

  std::size_t left_behind = 0;
  for (int round = 0; round < 20; ++round) {
    const pid_t pid = ::fork();
    if (pid == 0) write_forever({config, servers, unit}, session, download);
    // Wait for the child's writes to begin, then kill it wherever it is.
    for (int waited = 0; waited < 2000 && !fs::exists(download); ++waited) ::usleep(1000);
    ::usleep(static_cast<useconds_t>(1000 * (round % 7 + 1)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    for (const fs::path& folder : {config.parent_path(), servers.parent_path(), unit.parent_path(), session,
                                   download.parent_path()})
      left_behind += temporaries(folder).size() - (folder == session ? 1 : 0);
  }
  EXPECT_GT(left_behind, 0u) << "no kill landed during a write: the test shows nothing";

  // The next start.
  remove_beside_target_temps();
  for (const fs::path& folder : {config.parent_path(), servers.parent_path(), unit.parent_path(),
                                 download.parent_path()})
    EXPECT_TRUE(temporaries(folder).empty()) << folder << ": " << ::testing::PrintToString(temporaries(folder));
  EXPECT_EQ(temporaries(session), std::vector<std::string>{"notes.md.tmp-draft"});
  EXPECT_TRUE(fs::exists(session / "deeper" / ".notes.md.tmp-0123456789ab"));
  EXPECT_TRUE(fs::exists(home.path() / "elsewhere" / ".x.json.tmp-0123456789ab"));
  for (const fs::path& target : {config, servers, unit, session / "notes.md", download}) {
    const auto size = fs::file_size(target);
    EXPECT_TRUE(size == (1u << 20) || size == (2u << 20)) << target << " is torn: " << size;
  }
}

// A temporary this process is writing while the sweep runs stays, and the
// folder stays named for the start after this one.
TEST_F(BesideTargetTemps, TheSweepKeepsWhatThisProcessIsWriting) {
  fs::create_directories(servers.parent_path());
  {
    BesideTargetTemp live(servers);
    ostrel::test::write_text(live.path(), "half");
    remove_beside_target_temps();
    EXPECT_TRUE(fs::exists(live.path()));
    // Left behind as a kill would leave it.
  }
  EXPECT_EQ(temporaries(servers.parent_path()).size(), 1u);
  remove_beside_target_temps();
  EXPECT_TRUE(temporaries(servers.parent_path()).empty());
}

// A long run writes in a new folder for every tool result and remembers only
// the latest folders it named: a folder it forgot and writes in again is named
// again, so every folder's leftovers are still swept.
TEST_F(BesideTargetTemps, EveryFolderOfALongRunIsSweptThoughOnlyTheLatestAreRemembered) {
  const fs::path results = home.user_data_root() / "sessions" / "s1" / "tool-results";
  auto leave_temporary_in = [&](int folder) {
    const fs::path target = results / std::to_string(folder) / "manifest.json";
    fs::create_directories(target.parent_path());
    BesideTargetTemp temp(target);
    ostrel::test::write_text(temp.path(), "half");  // as a kill would leave it
  };
  for (int folder = 0; folder < 200; ++folder) leave_temporary_in(folder);
  remove_beside_target_temps();
  for (int folder = 0; folder < 200; ++folder)
    EXPECT_TRUE(temporaries(results / std::to_string(folder)).empty()) << folder;

  for (int folder : {0, 199}) leave_temporary_in(folder);
  remove_beside_target_temps();
  for (int folder : {0, 199}) EXPECT_TRUE(temporaries(results / std::to_string(folder)).empty()) << folder;
}

TEST(BesideTargetTempNames, OneSchemeForEveryTarget) {
  const std::string name = beside_target_temp_name("servers.json");
  EXPECT_TRUE(name.starts_with(".servers.json.tmp-")) << name;
  EXPECT_TRUE(is_beside_target_temp_name(name, "servers.json"));
  EXPECT_TRUE(is_beside_target_temp_name(name));
  EXPECT_FALSE(is_beside_target_temp_name(name, "servers"));
  for (const char* other : {"servers.json", ".servers.json.tmp-", ".servers.json.tmp-0123456789AB",
                            ".servers.json.tmp-0123456789a", "servers.json.tmp-0123456789ab", "..tmp-0123456789ab"})
    EXPECT_FALSE(is_beside_target_temp_name(other)) << other;
}

}  // namespace
