/*
 * Checks that files are replaced whole, appended line by line and read within limits. Atomic
 * writes go to a temporary file beside the target, which is then renamed over it, so most write
 * tests look at the target's contents and mode and at leftover .tmp- names. Crash tests do the
 * writing in forked children and let the parent inspect what remains. The read tests use files
 * that change size, claim huge sizes or are not regular files, and check the exact bytes or error
 * code.
 */
#include "infra/files/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "infra/files/confined_open.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/text/byte_size_text.hpp"
#include "support/temp_home.hpp"
#include "support/modes_bind_root.hpp"
#include "support/planted_links.hpp"
#include "support/text_files.hpp"

namespace fs = std::filesystem;
using namespace ostrel::infra;

namespace {

class AtomicFile : public ::testing::Test {
 protected:
  // The hook is not part of the fixture, so it is cleared here to keep a fault from firing in a
  // later test's writes.
  void TearDown() override { set_atomic_write_fault_hook_for_tests({}); }

  fs::path dir() const { return home_.path(); }

  // A failed read marks the test as failed but still returns empty text, so the caller goes on to
  // its own comparison.
  static std::string slurp(const fs::path& path) {
    auto contents = read_file_to_string(path);
    EXPECT_TRUE(contents) << (contents ? "" : contents.error());
    return contents.value_or("");
  }

  // The mask drops the file type and keeps the permission and special bits. stat follows links, so
  // asking about a link gives the mode of its target.
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  // Names in `folder` that look like our temporary files.
  static std::vector<std::string> temp_files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name.find(".tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  ostrel::test::TempHome home_;
};

TEST_F(AtomicFile, WritesNewAndReplacesExistingFiles) {
  fs::path path = dir() / "state.json";
  ASSERT_TRUE(write_file_atomic(path, "first"));
  EXPECT_EQ(slurp(path), "first");
  // The explicit length of 7 keeps the NUL byte and what follows it; built from the literal alone,
  // the string would end after "sec".
  ASSERT_TRUE(write_file_atomic(path, std::string("sec\0ond", 7)));
  EXPECT_EQ(slurp(path), std::string("sec\0ond", 7));
  ASSERT_TRUE(write_file_atomic(path, ""));
  EXPECT_EQ(slurp(path), "");
  EXPECT_TRUE(temp_files(dir()).empty());
}

TEST_F(AtomicFile, KeepsTheExistingModeAndAppliesNewFileModes) {
  fs::path existing = dir() / "existing.json";
  ASSERT_TRUE(write_file_atomic(existing, "old"));
  // A mode that neither default would give on its own, so finding it again proves it was copied
  // from the old file.
  ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
  // The mode for new files is ignored when the file exists.
  ASSERT_TRUE(write_file_atomic(existing, "new", fs::perms::owner_read | fs::perms::owner_write));
  EXPECT_EQ(mode_of(existing), 0640u);
  EXPECT_EQ(slurp(existing), "new");

  fs::path secret = dir() / "secret.json";
  ASSERT_TRUE(write_file_atomic(secret, "x", fs::perms::owner_read | fs::perms::owner_write));
  EXPECT_EQ(mode_of(secret), 0600u);

  // The application's own files are private unless asked otherwise; a tool's
  // write into an open folder of the user's gets what the umask gives.
  mode_t old_umask = ::umask(027);
  fs::path own = dir() / "own.json";
  auto written = write_file_atomic(own, "x");
  auto appended = append_json_line(dir() / "own.jsonl", Json{{"a", 1}});
  UniqueFd folder(::open(dir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // No mode is passed, so the umask decides: 0666 without the bits of 027 is 0640. The two writes
  // above stay at 0600 under the same umask.
  auto tool_written = write_file_atomic_at(folder.get(), "tool.txt", "x");
  ::umask(old_umask);
  // The results are checked only now because a failing ASSERT leaves the test at once, and the
  // umask, which belongs to the whole process, would then stay changed.
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(appended) << appended.error();
  ASSERT_TRUE(tool_written);
  EXPECT_EQ(mode_of(own), 0600u);
  EXPECT_EQ(mode_of(dir() / "own.jsonl"), 0600u);
  EXPECT_EQ(mode_of(dir() / "tool.txt"), 0640u);

  // A link replaced in a folder is no file whose mode to keep: a link's own is 0777.
  fs::create_symlink("own.json", dir() / "report.html");
  ASSERT_TRUE(write_file_atomic_at(folder.get(), "report.html", "page", fs::perms::owner_read | fs::perms::owner_write));
  // The write relative to a folder replaces the link itself, unlike write_file_atomic, which
  // follows links to the file behind them.
  EXPECT_FALSE(fs::is_symlink(dir() / "report.html"));
  EXPECT_EQ(mode_of(dir() / "report.html"), 0600u);
}

TEST_F(AtomicFile, WritesThroughSymbolicLinks) {
  fs::create_directories(dir() / "real");
  fs::path real = dir() / "real" / "config.json";
  ASSERT_TRUE(write_file_atomic(real, "old"));
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  fs::path link = dir() / "link.json";
  fs::path chain = dir() / "chain.json";
  fs::create_symlink("real/config.json", link);  // relative to the link's folder
  fs::create_symlink(link, chain);               // absolute, one more hop

  // The write resolves chain.json to link.json and then to real/config.json, and replaces only
  // that last file. Renaming over either link would turn it into a regular file and cut it off
  // from the real one.
  ASSERT_TRUE(write_file_atomic(chain, "through the chain"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(chain));
  EXPECT_EQ(fs::read_symlink(link), "real/config.json");
  EXPECT_EQ(slurp(real), "through the chain");
  EXPECT_EQ(mode_of(real), 0600u);
  EXPECT_TRUE(temp_files(dir()).empty());
  // The real file's folder is checked too, since a rename is atomic only within one file system
  // and the temporary file therefore belongs beside the resolved target.
  EXPECT_TRUE(temp_files(dir() / "real").empty());

  // A dangling link creates its target.
  fs::path dangling = dir() / "dangling.json";
  fs::create_symlink("real/created.json", dangling);
  ASSERT_TRUE(write_file_atomic(dangling, "created"));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(slurp(dir() / "real" / "created.json"), "created");

  // A link loop is an error, not a hang.
  fs::create_symlink("loop-b", dir() / "loop-a");
  fs::create_symlink("loop-a", dir() / "loop-b");
  EXPECT_FALSE(write_file_atomic(dir() / "loop-a", "x"));
}

TEST_F(AtomicFile, FailsClearlyWithoutLeavingFiles) {
  fs::path missing_parent = dir() / "no" / "such" / "folder" / "state.json";
  auto written = write_file_atomic(missing_parent, "x");
  ASSERT_FALSE(written);
  // The message has to name the path the caller gave and the system's reason.
  EXPECT_NE(written.error().find(missing_parent.string()), std::string::npos) << written.error();
  EXPECT_NE(written.error().find("No such file or directory"), std::string::npos) << written.error();
  // Missing parent folders are not created on the way, not even the first of them.
  EXPECT_FALSE(fs::exists(dir() / "no"));

  fs::create_directories(dir() / "a-folder");
  // A folder in the target's place makes the write fail, and the temporary file must be gone by
  // then as well.
  EXPECT_FALSE(write_file_atomic(dir() / "a-folder", "x"));
  EXPECT_TRUE(fs::is_directory(dir() / "a-folder"));
  EXPECT_TRUE(temp_files(dir()).empty());

  auto read = read_file_to_string(dir() / "absent.json");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("absent.json"), std::string::npos) << read.error();
  EXPECT_FALSE(read_file_to_string(dir() / "a-folder"));
}

TEST_F(AtomicFile, ReadOnlyFolderFailsAndKeepsTheOldFile) {
  const ostrel::test::ModesBindRoot modes_bind{};
  fs::path folder = dir() / "locked";
  fs::create_directories(folder);
  fs::path path = folder / "state.json";
  ASSERT_TRUE(write_file_atomic(path, "old"));
  // Mode 0500 allows listing and entering but no new or renamed entries, so replacing fails even
  // though the file itself is writable: a rename needs write permission on the folder.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  EXPECT_FALSE(write_file_atomic(path, "new"));
  ::chmod(folder.c_str(), 0700);
  // The folder got its write bit back just before this, since its contents could not be deleted
  // afterwards without it.
  EXPECT_EQ(slurp(path), "old");
}

// Runs `body` in a forked child and returns its wait status.
template <typename Body>
int run_in_child(Body body) {
  // The child ends by _exit or a signal and never returns into the test. A normal return would run
  // the fixture's teardown in the child and take away files the parent still uses.
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(3);  // the write returned: the fault did not happen
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

TEST_F(AtomicFile, CrashBetweenWriteAndRenameKeepsTheOldFile) {
  fs::path path = dir() / "sessions.index.json";
  // The distinct ending makes a shortened old file visible, not only one mixed with new bytes.
  const std::string old_contents = std::string(100'000, 'o') + "end-of-old";
  ASSERT_TRUE(write_file_atomic(path, old_contents));
  const std::string new_contents(8 << 20, 'n');

  // The two crashes differ in how the parent sees them: a normal exit with status 0, or death by a
  // signal. `killed` selects which of the two to expect.
  struct Fault { const char* name; void (*crash)(); bool killed; };
  const Fault faults[] = {
      {"_exit", [] { ::_exit(0); }, false},
      {"SIGKILL", [] { ::raise(SIGKILL); }, true},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    int status = run_in_child([&] {
      // Set inside the child, so the parent's own writes never meet the fault. The hook runs once
      // the temporary file is complete and before the rename.
      set_atomic_write_fault_hook_for_tests([&](const fs::path&) { fault.crash(); });
      (void)write_file_atomic(path, new_contents);
    });
    if (fault.killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      // Status 0 comes from the hook; 3 would mean that the write finished without reaching it.
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(slurp(path), old_contents);
    // The crashed writer's temporary file stays behind, complete and hidden;
    // it never takes the target's name.
    auto leftovers = temp_files(dir());
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(leftovers[0].rfind(".sessions.index.json.tmp-", 0), 0u) << leftovers[0];
    EXPECT_EQ(fs::file_size(dir() / leftovers[0]), new_contents.size());
    // Removed so that the next fault again finds exactly one leftover.
    fs::remove(dir() / leftovers[0]);
  }
  // Writing still works afterwards.
  ASSERT_TRUE(write_file_atomic(path, "after"));
  EXPECT_EQ(slurp(path), "after");
}

TEST_F(AtomicFile, KilledWriterNeverLeavesATornFile) {
  fs::path path = dir() / "chat.session.json";
  const std::string a(2 << 20, 'a');
  const std::string b(3 << 20, 'b');
  ASSERT_TRUE(write_file_atomic(path, a));
  // Each round waits up to about 200 ms for a temporary file to appear, then 2 ms longer than the
  // round before, from 2 ms to 10 ms. The kill thus lands at different points of a write.
  for (int round = 0; round < 5; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Never ends by itself, so only the kill stops the child. It starts with b because the file
      // holds a, and then alternates.
      for (int i = 0;; ++i) (void)write_file_atomic(path, i % 2 ? a : b);
    }
    // Let the child get some writes in, then kill it wherever it is.
    for (int waited = 0; waited < 200 && temp_files(dir()).empty(); ++waited) ::usleep(1000);
    ::usleep(static_cast<useconds_t>(2000 * (round + 1)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::string contents = slurp(path);
    // The two contents differ in both length and letter, so a cut or mixed file equals neither.
    EXPECT_TRUE(contents == a || contents == b) << "torn file of " << contents.size() << " bytes";
    // A killed writer cannot clean up after itself. Leftovers would also end the next round's wait
    // at once, before its child has written anything.
    for (const auto& name : temp_files(dir())) fs::remove(dir() / name);
  }
}

// The unsynced replace gives up only durability across a power loss: a killed
// writer still leaves the old or the new file, the mode and links are kept.
TEST_F(AtomicFile, UnsyncedReplaceKeepsModeLinksAndWholeFiles) {
  fs::path real = dir() / "summary.json";
  fs::path link = dir() / "link.json";
  ASSERT_TRUE(write_file_atomic(real, "old", fs::perms(0640)));
  fs::create_symlink(real, link);
  // Written through the link without a mode: the link must stay, and 0640 must come from the file
  // being replaced.
  ASSERT_TRUE(write_file_atomic_unsynced(link, "new"));
  EXPECT_EQ(slurp(real), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(mode_of(real), 0640u);

  const std::string a(2 << 20, 'a');
  const std::string b(3 << 20, 'b');
  ASSERT_TRUE(write_file_atomic_unsynced(real, a));
  for (int round = 0; round < 3; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The same alternation as for the synced write. Skipping the sync matters when the machine
      // goes down, not when a process is killed, because the kernel keeps the written pages.
      for (int i = 0;; ++i) (void)write_file_atomic_unsynced(real, i % 2 ? a : b);
    }
    for (int waited = 0; waited < 200 && temp_files(dir()).empty(); ++waited) ::usleep(1000);
    ::usleep(static_cast<useconds_t>(2000 * (round + 1)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::string contents = slurp(real);
    EXPECT_TRUE(contents == a || contents == b) << "torn file of " << contents.size() << " bytes";
    for (const auto& name : temp_files(dir())) fs::remove(dir() / name);
  }
}

TEST_F(AtomicFile, AFileWrittenAfterItsGroupNeedsEveryFileOfTheGroup) {
  ASSERT_TRUE(write_file_atomic_unsynced(dir() / "a.json", "a"));
  ASSERT_TRUE(write_file_atomic_unsynced(dir() / "b.json", "b"));
  const std::vector<std::string> written = {"a.json", "b.json"};
  EXPECT_TRUE(write_file_atomic_after_files(dir(), written, "manifest.json", "m1"));
  // An empty group has nothing that could be missing, so the file is simply written.
  EXPECT_TRUE(write_file_atomic_after_files(dir(), {}, "manifest.json", "m2"));
  EXPECT_EQ(slurp(dir() / "a.json"), "a");
  EXPECT_EQ(slurp(dir() / "manifest.json"), "m2");
  EXPECT_EQ(fs::status(dir() / "manifest.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The first name exists and the second does not, so a check that stopped after the first file
  // would let m3 through.
  const std::vector<std::string> with_missing = {"a.json", "gone.json"};
  auto missing = write_file_atomic_after_files(dir(), with_missing, "manifest.json", "m3");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("gone.json"), std::string::npos) << missing.error();
  EXPECT_EQ(slurp(dir() / "manifest.json"), "m2");  // the file naming a missing one is not written
  auto no_folder = write_file_atomic_after_files(dir() / "absent", written, "manifest.json", "m");
  ASSERT_FALSE(no_folder);
  EXPECT_NE(no_folder.error().find("absent"), std::string::npos) << no_folder.error();
  EXPECT_TRUE(temp_files(dir()).empty());
}

TEST_F(AtomicFile, ConcurrentWritersEachLeaveACompleteFile) {
  fs::path path = dir() / "registry.json";
  constexpr int kWriters = 8;
  std::vector<std::jthread> writers;
  // One slot for each writer, sized before the threads start, so each thread touches only its own
  // element and no lock is needed.
  std::vector<std::string> failures(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // Length and letter belong together: writer 0 writes 200,000 times A and writer 7 writes
      // 207,000 times H.
      const std::string contents(200'000 + 1000 * w, static_cast<char>('A' + w));
      for (int i = 0; i < 20; ++i) {
        if (auto written = write_file_atomic(path, contents); !written) failures[w] = written.error();
        std::string seen = slurp(path);
        // The first letter tells which length to expect, for example C means 202,000 bytes, and no
        // other letter may follow. A reader can therefore recognise a whole file without knowing
        // whose write came last.
        const bool whole = !seen.empty() && seen.size() == 200'000 + 1000 * std::size_t(seen[0] - 'A') &&
                           seen.find_first_not_of(seen[0]) == std::string::npos;
        if (!whole) failures[w] = "torn read";
      }
    });
  }
  // Destroying the jthreads joins them. Reading the failures or looking for temporary files before
  // that would race with writers still at work.
  writers.clear();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_TRUE(temp_files(dir()).empty());
}

// A read sizes its text by the status it is given, or asks for one, and
// reads to the end whatever the file did since: grown, shrunk, read from an
// offset; and where the kernel tells no size (/proc, a pipe).
TEST_F(AtomicFile, AnOpenFileIsReadToItsEndWhateverItsStatusSaid) {
  const std::string big(300'000, 'b');
  const fs::path file = dir() / "read.txt";
  // Truncates and rewrites the same file in place on purpose. An atomic replace would put a new
  // file at the path, and the descriptor opened earlier would go on reading the old one.
  auto write = [&](const std::string& text) {
    UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EXPECT_EQ(::write(out.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  struct Case {
    const char* label;
    std::string before;  // the file when its status is read
    std::string after;   // then, when not empty
    off_t offset;        // where the read starts
    std::string expected;
  };
  // In the grown case the status says 5 bytes and the read must return 300,005; in the shrunk case
  // it says 300,000 and only 9 are left. The size is thus a hint for the buffer, never the end of
  // the read.
  const std::vector<Case> cases = {
      {"empty", "", "", 0, ""},
      {"past the old stack buffer", big, "", 0, big},
      {"from an offset", "0123456789tail", "", 10, "tail"},
      {"grown since its status", "short", "short" + big, 0, "short" + big},
      {"shrunk since its status", big, "now short", 0, "now short"},
  };
  for (const auto& c : cases) {
    // With false the reader gets no status and has to ask for its own, which it can do only after
    // the change.
    for (bool given : {true, false}) {
      write(c.before);
      UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
      // Taken before the second write, so the status handed to the reader is out of date where the
      // case has an `after`.
      struct stat status {};
      ASSERT_EQ(::fstat(fd.get(), &status), 0);
      if (!c.after.empty()) write(c.after);
      ::lseek(fd.get(), c.offset, SEEK_SET);
      EXPECT_EQ(read_fd_bytes(fd.get(), kDefaultReadMaxBytes, given ? &status : nullptr), c.expected)
          << c.label << " " << given;
    }
  }
  UniqueFd proc(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  auto status_text = read_fd_bytes(proc.get());
  ASSERT_TRUE(status_text);
  EXPECT_TRUE(status_text->starts_with("Name:")) << *status_text;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd reader(ends[0]);
  {
    // Closed at the end of this block. A pipe reports its end only when no write end is open, so
    // the read below would otherwise wait forever.
    UniqueFd writer(ends[1]);
    ASSERT_EQ(::write(writer.get(), "piped", 5), 5);
  }
  EXPECT_EQ(read_fd_bytes(reader.get()), "piped");
}

TEST_F(AtomicFile, AppendsOneJsonLinePerRecord) {
  fs::path path = dir() / "events.jsonl";
  ASSERT_TRUE(append_json_line(path, Json{{"b", 1}, {"a", "x\ny"}}));
  OrderedJson ordered;
  ordered["z"] = 1;
  ordered["a"] = 2;
  ASSERT_TRUE(append_json_line(path, ordered));
  // Json writes its keys sorted, while OrderedJson keeps them as inserted. The newline inside the
  // value is escaped, so each record still takes one line.
  EXPECT_EQ(slurp(path), "{\"a\":\"x\\ny\",\"b\":1}\n{\"z\":1,\"a\":2}\n");
  EXPECT_FALSE(append_json_line(dir() / "missing" / "events.jsonl", Json::object()));
}

TEST_F(AtomicFile, ConcurrentAppendersNeverInterleave) {
  fs::path path = dir() / "queue.jsonl";
  constexpr int kThreads = 8, kLines = 200;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // The padding makes each record longer than 3,000 bytes, so a record written in several
        // pieces would have a good chance of being split by another thread.
        for (int i = 0; i < kLines; ++i) {
          (void)append_json_line(path, Json{{"t", t}, {"i", i}, {"pad", std::string(3000, 'p')}});
        }
      });
    }
  }
  // The block above has ended and its jthreads are joined, so the file is complete here.
  std::string contents = slurp(path);
  std::size_t lines = 0;
  for (std::size_t start = 0; start < contents.size(); ++lines) {
    std::size_t end = contents.find('\n', start);
    // Each record must end in a newline, the last one included; a missing one would also leave the
    // loop without a next start.
    ASSERT_NE(end, std::string::npos);
    auto record = json_parse(std::string_view(contents).substr(start, end - start));
    ASSERT_TRUE(record) << "line " << lines;
    start = end + 1;
  }
  // 8 threads with 200 lines each give 1,600, so a lost record is noticed as well as a damaged
  // one.
  EXPECT_EQ(lines, std::size_t{kThreads * kLines});
}

TEST_F(AtomicFile, ReadsStopAtTheirLimitWhateverTheFileClaims) {
  auto planted = ostrel::test::plant_sparse_file(dir(), "huge.json");
  ASSERT_TRUE(planted) << planted.error();
  ostrel::test::write_text(dir() / "sixteen", std::string(16, 'x'));
  ostrel::test::write_text(dir() / "seventeen", std::string(17, 'x'));
  UniqueFd folder(::open(dir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // /proc files tell no size: only the held limit stops their read.
  UniqueFd untold(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  UniqueFd offset(::open((dir() / "seventeen").c_str(), O_RDONLY | O_CLOEXEC));
  // Skips 5 of the 17 bytes, leaving 12, which is exactly the limit used for this descriptor
  // below. The limit counts the bytes read, not the size of the file.
  ASSERT_EQ(::lseek(offset.get(), 5, SEEK_SET), 5);
  struct Case {
    const char* what;
    std::function<std::expected<std::string, int>()> read;
    std::optional<std::size_t> bytes;  // none: kFileTooLarge
  };
  // The limit is inclusive: 16 bytes pass at 16 and 17 do not. With UINT64_MAX, a reader that asks
  // for one byte more than the limit must not let that sum wrap to 0.
  const std::vector<Case> cases = {
      {"a file at its limit", [&] { return read_file_bytes(dir() / "sixteen", 16); }, 16},
      {"one byte past", [&] { return read_file_bytes(dir() / "seventeen", 16); }, std::nullopt},
      {"the largest limit", [&] { return read_file_bytes(dir() / "seventeen", UINT64_MAX); }, 17},
      {"a sparse file", [&] { return read_file_bytes(dir() / "huge.json"); }, std::nullopt},
      {"a sparse file in a folder", [&] { return read_file_bytes_at(folder.get(), "huge.json"); }, std::nullopt},
      {"a size untold", [&] { return read_fd_bytes(untold.get(), 64); }, std::nullopt},
      {"the rest after an offset", [&] { return read_fd_bytes(offset.get(), 12); }, 12},
      {"into a kept buffer larger than the limit", [&]() -> std::expected<std::string, int> {
         // The buffer already has room for 1 MiB, so the 17 bytes would fit easily; the read still
         // has to fail because the limit counts and not the capacity.
         std::string kept(1 << 20, 'k');
         UniqueFd file(::open((dir() / "seventeen").c_str(), O_RDONLY | O_CLOEXEC));
         auto got = read_fd_bytes_into(file.get(), kept, 16);
         if (!got) return std::unexpected(got.error());
         // Copied into a string of its own before the buffer goes out of scope.
         return std::string(*got);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = c.read();
    if (c.bytes) {
      ASSERT_TRUE(got) << c.what << ": " << got.error();
      EXPECT_EQ(got->size(), *c.bytes) << c.what;
    } else {
      // A read that wrongly succeeds shows up as 0, so one comparison covers both a success and a
      // different error.
      EXPECT_EQ(got ? 0 : got.error(), kFileTooLarge) << c.what;
    }
  }
  auto said = read_file_to_string(dir() / "huge.json", 8u << 20);
  ASSERT_FALSE(said);
  EXPECT_EQ(said.error(), "failed to read " + (dir() / "huge.json").string() + ": larger than the 8 MiB limit");
  // The peak covers the whole life of the process and does not fall when memory is freed, so even
  // a short-lived buffer of the claimed size would show.
  auto peak = ostrel::test::peak_resident_bytes(::getpid());
  ASSERT_TRUE(peak);
  EXPECT_LT(*peak, *planted / 64) << "the reads took memory for the file's size";
  for (const auto& [bytes, text] : std::vector<std::pair<std::uint64_t, std::string>>{
           {512, "512 bytes"}, {64 << 10, "64 KiB"}, {256ull << 20, "256 MiB"}, {1536ull << 20, "1.5 GiB"}})
    EXPECT_EQ(byte_size_text(bytes), text);
}

// Whole-file reads never wait on what stands at the path and read regular
// files alone; the core's own records are read without following a link.
TEST_F(AtomicFile, ReadsTakeRegularFilesAloneAndOwnRecordsFollowNoLink) {
  ostrel::test::write_text(dir() / "record.json", "{}");
  ASSERT_EQ(::mkfifo((dir() / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir() / "zero.json");
  fs::create_symlink(dir() / "record.json", dir() / "link.json");
  fs::create_directory(dir() / "folder.json");
  // Expected results of the two readers, as 0 or an error code, with `own` for the one that
  // follows no link.
  struct Case {
    const char* name;
    int plain;  // 0: read
    int own;
  };
  // An ordinary open of the FIFO would wait for a writer, and /dev/zero never ends, so both must
  // be refused by type. For zero.json the plain read follows the link and finds a device, while
  // the own-record read already stops at the link with ELOOP.
  const std::vector<Case> cases = {
      {"record.json", 0, 0},
      {"fifo.json", kNotARegularFile, kNotARegularFile},
      {"zero.json", kNotARegularFile, ELOOP},
      {"link.json", 0, ELOOP},
      {"folder.json", EISDIR, EISDIR},
      {"missing.json", ENOENT, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = read_file_bytes(dir() / c.name);
    EXPECT_EQ(plain ? 0 : plain.error(), c.plain);
    if (plain) {
      EXPECT_EQ(*plain, "{}");
    }
    auto own = read_own_record_bytes(dir() / c.name);
    EXPECT_EQ(own ? 0 : own.error(), c.own);
  }
  // The same refusals in words: the ELOOP case speaks of the link itself, not of a loop, which is
  // what the system's text for that code would suggest.
  auto said = read_own_record_to_string(dir() / "link.json");
  ASSERT_FALSE(said);
  EXPECT_EQ(said.error(), "failed to read " + (dir() / "link.json").string() + ": a symbolic link, which is not followed");
  EXPECT_EQ(read_file_to_string(dir() / "fifo.json").error(),
            "failed to read " + (dir() / "fifo.json").string() + ": not a regular file");
}

}  // namespace
