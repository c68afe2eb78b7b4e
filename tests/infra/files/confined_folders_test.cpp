// The core's own file calls beneath a session folder, against links a
// confined child planted there: a link at the file written is replaced (the
// outside file untouched), a folder on the way that leads out refuses the
// call, a link that stays inside is followed by reads only, and the log says
// which. FIFOs, sockets, devices and folders planted where a file is read or
// written never hold a call: a read is refused, a write replaces them (a
// folder only at a record). Paths outside the sessions folder keep the plain
// calls.
#include "infra/files/confined_folders.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "support/planted_links.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace fs = std::filesystem;
using namespace ostrel::infra;
namespace test = ostrel::test;

namespace {

using Call = std::function<bool(const fs::path&)>;

struct Writer {
  std::string name;
  Call write;  // writes "RECORD" (or appends it) at the path
};

std::vector<Writer> writers() {
  return {
      {"write_file_atomic", [](const fs::path& p) { return write_file_atomic(p, "RECORD").has_value(); }},
      {"write_file_atomic_unsynced",
       [](const fs::path& p) { return write_file_atomic_unsynced(p, "RECORD").has_value(); }},
      {"write_file_atomic_after_files",
       [](const fs::path& p) {
         return write_file_atomic_after_files(p.parent_path(), {}, p.filename().string(), "RECORD").has_value();
       }},
      {"write_file_in_place", [](const fs::path& p) { return write_file_in_place(p, "RECORD").has_value(); }},
      {"append_json_line", [](const fs::path& p) { return append_json_line(p, Json("RECORD")).has_value(); }},
      {"append_file_synced", [](const fs::path& p) { return append_file_synced(p, "RECORD").has_value(); }},
      {"open_for_writing",
       [](const fs::path& p) {
         auto fd = open_for_writing(p, O_WRONLY | O_CREAT | O_TRUNC);
         return fd && ::write(fd->get(), "RECORD", 6) == 6;
       }},
      {"rename_entry",
       [](const fs::path& p) {
         const fs::path staged = p.parent_path().parent_path() / "staged";
         if (!write_file_atomic(staged, "RECORD")) return false;
         return rename_entry(staged, p).has_value();
       }},
  };
}

class ConfinedFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::links_can_be_planted()) GTEST_SKIP() << "this kernel offers no Landlock confinement";
    fs::create_directories(session);
    fs::create_directories(outside);
    test::write_text(outside_file, "OUTSIDE\n");
    test::write_text(outside / "index.json", "OUTSIDE-INDEX\n");
  }

  void plant(const fs::path& relative, const fs::path& target) {
    ASSERT_EQ(test::plant_link(session, relative, target), "");
  }
  std::string log() const { return test::read_text(home.user_data_root() / "app.log"); }
  bool outside_unchanged() const {
    return test::read_text(outside_file) == "OUTSIDE\n" && test::read_text(outside / "index.json") == "OUTSIDE-INDEX\n" &&
           std::distance(fs::directory_iterator(outside), fs::directory_iterator()) == 2;
  }

  test::TempHome home;
  fs::path session = *sessions_path() / "s1";
  fs::path outside = home.path() / "outside";
  fs::path outside_file = outside / "victim.txt";
};

TEST(ConfinedPlace, NamesTheSessionFolderAndThePathBelowIt) {
  test::TempHome home;
  const fs::path sessions = *sessions_path();
  auto place = confined_place_of(sessions / "s1" / "downloads" / ".." / "chat.md");
  ASSERT_TRUE(place);
  EXPECT_EQ(place->root, sessions / "s1");
  EXPECT_EQ(place->relative, "chat.md");
  EXPECT_FALSE(confined_place_of(sessions / "s1")) << "the session folder itself is an entry of the sessions folder";
  EXPECT_FALSE(confined_place_of(sessions / "sessions.index.json"));
  EXPECT_FALSE(confined_place_of(sessions / "s1" / ".." / ".." / "config.json"));
  EXPECT_FALSE(confined_place_of(home.path() / "notes.txt"));

  // Named with its links resolved, the folder is found too.
  fs::create_directories(sessions / "s1");
  fs::create_directory_symlink(home.user_data_root(), home.path() / "alias");
  std::error_code ec;
  const fs::path resolved = fs::canonical(sessions, ec) / "s1" / "chat.md";
  ASSERT_FALSE(ec);
  ASSERT_TRUE(confined_place_of(resolved));
  EXPECT_FALSE(confined_place_of(home.path() / "alias" / "sessions" / "s1" / "chat.md"))
      << "an alias of its own is not looked through";
}

// Every writer, against a link at the file it writes leading out, one at a
// folder on the way leading out, and one at the file leading to another file
// of the session.
TEST_F(ConfinedFolders, NoWriterWritesThroughAPlantedLink) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.name);
    fs::remove_all(session);
    fs::create_directories(session);

    plant("chat.md", outside_file);
    EXPECT_TRUE(writer.write(session / "chat.md"));
    EXPECT_TRUE(outside_unchanged());
    EXPECT_FALSE(fs::is_symlink(session / "chat.md")) << "the link is replaced by the file";
    EXPECT_NE(test::read_text(session / "chat.md").find("RECORD"), std::string::npos);
    EXPECT_NE(log().find("Replaced the symbolic link at chat.md"), std::string::npos);

    plant("downloads", outside);
    EXPECT_FALSE(writer.write(session / "downloads" / "index.json"));
    EXPECT_TRUE(outside_unchanged());
    EXPECT_TRUE(fs::is_symlink(session / "downloads")) << "a folder link is refused, not removed";
    EXPECT_NE(log().find("Refused downloads/index.json"), std::string::npos);

    test::write_text(session / "chat.session.json", "STORED\n");
    plant("session.runtime.json", "chat.session.json");
    EXPECT_TRUE(writer.write(session / "session.runtime.json"));
    EXPECT_EQ(test::read_text(session / "chat.session.json"), "STORED\n") << "another record is never written over";
    EXPECT_FALSE(fs::is_symlink(session / "session.runtime.json"));
  }
}

TEST_F(ConfinedFolders, ReadsFollowOnlyLinksThatStayInside) {
  test::write_text(session / "chat.session.json", "STORED\n");
  plant("inside.json", "chat.session.json");
  plant("outside.json", outside_file);
  plant("tool_results", outside);

  auto inside = read_file_bytes(session / "inside.json");
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, "STORED\n");
  auto out = read_file_bytes(session / "outside.json");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), EXDEV);
  auto through = read_file_to_string(session / "tool_results" / "index.json");
  ASSERT_FALSE(through);
  EXPECT_NE(through.error().find("a symbolic link leads out of the session folder"), std::string::npos)
      << through.error();
  EXPECT_FALSE(open_for_reading(session / "tool_results", O_RDONLY | O_DIRECTORY)) << "nor is it listed";
  EXPECT_NE(log().find("Refused outside.json"), std::string::npos);

  // Resolved for a program that follows links itself: inside, or refused.
  EXPECT_EQ(canonical_beneath(session / "inside.json"), fs::canonical(session) / "chat.session.json");
  EXPECT_EQ(canonical_beneath(session / "outside.json"), std::unexpected(EXDEV));
  EXPECT_EQ(canonical_beneath(session / "tool_results" / "victim.txt"), std::unexpected(EXDEV));
  EXPECT_EQ(canonical_beneath(session / "missing.json"), std::unexpected(ENOENT));
}

TEST_F(ConfinedFolders, FoldersAreMadeAndRemovedBeneathTheSessionFolder) {
  plant("uploads", outside);
  EXPECT_FALSE(ensure_dir(session / "uploads" / "files"));
  EXPECT_TRUE(outside_unchanged());
  plant("outputs", "uploads");  // inside, and on to the outside
  EXPECT_FALSE(ensure_dir(session / "outputs" / "made"));
  EXPECT_TRUE(outside_unchanged());

  fs::create_directories(session / "real");
  plant("images", "real");
  ASSERT_TRUE(ensure_dir(session / "images" / "made"));
  EXPECT_TRUE(fs::is_directory(session / "real" / "made")) << "a link that stays inside is followed";
  struct stat info {};
  ASSERT_EQ(::stat((session / "real" / "made").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // Removing a folder removes the links in it, never what they lead to.
  fs::create_directories(session / "tool_results" / "tr_1");
  plant("tool_results/tr_1/out", outside);
  plant("tool_results/tr_1/file", outside_file);
  ASSERT_TRUE(remove_tree(session / "tool_results"));
  EXPECT_FALSE(fs::exists(session / "tool_results"));
  EXPECT_FALSE(remove_tree(session / "uploads" / "victim.txt")) << "nor through a link on the way";
  ASSERT_TRUE(remove_tree(session / "uploads"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(session / "uploads")));
  EXPECT_TRUE(outside_unchanged());
  EXPECT_TRUE(remove_tree(session / "missing"));
}

// Each kind of thing planted at a record and at another file of the session,
// then every writer and reader: none waits on it, a write puts a regular file
// in its place (a folder is replaced only at a record, and refuses a write
// elsewhere), a read is refused in words, and the log says which.
TEST_F(ConfinedFolders, NothingPlantedHoldsACallOrIsTakenForAFile) {
  struct Reader {
    std::string name;
    std::function<std::expected<std::string, std::string>(const fs::path&)> read;
  };
  const std::vector<Reader> readers = {
      {"read_file_to_string", [](const fs::path& p) { return read_file_to_string(p); }},
      {"open_for_reading",
       [](const fs::path& p) -> std::expected<std::string, std::string> {
         auto fd = open_for_reading(p, O_RDONLY);
         if (!fd) return std::unexpected(file_error_text(fd.error()));
         auto bytes = read_fd_bytes(fd->get());
         if (!bytes) return std::unexpected(file_error_text(bytes.error()));
         return *bytes;
       }},
      {"read_file_bytes_at",
       [this](const fs::path& p) -> std::expected<std::string, std::string> {
         auto folder = open_for_reading(session, O_RDONLY | O_DIRECTORY);
         if (!folder) return std::unexpected(file_error_text(folder.error()));
         auto bytes = read_file_bytes_at(folder->get(), p.lexically_relative(session).c_str());
         if (!bytes) return std::unexpected(file_error_text(bytes.error()));
         return *bytes;
       }},
  };
  for (test::PlantedKind kind : test::plantable_kinds()) {
    const std::string kind_name(test::planted_kind_name(kind));
    for (const fs::path& place : {fs::path("chat.session.json"), fs::path("tool_results/tr_1/manifest.json"),
                                 fs::path("notes.txt")}) {
      const bool record = place != "notes.txt";
      for (const Writer& writer : writers()) {
        SCOPED_TRACE(kind_name + " at " + place.string() + ", " + writer.name);
        ASSERT_EQ(test::plant_entry(session, place, kind), "");
        const std::size_t logged_before = log().size();
        bool written = false;
        test::returns_within(writer.name, [&] { written = writer.write(session / place); });
        const std::string said = log().substr(logged_before);
        if (kind == test::PlantedKind::folder && !record) {
          EXPECT_FALSE(written) << "a folder of the session's own stays";
          EXPECT_EQ(test::read_text(session / place / "inner"), "kept\n");
          EXPECT_EQ(said.find("[files] Replaced"), std::string::npos) << said;
        } else {
          EXPECT_TRUE(written);
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(session / place)));
          EXPECT_NE(test::read_text(session / place).find("RECORD"), std::string::npos);
          EXPECT_NE(said.find("[files] Replaced the " + kind_name + " at " + place.string()), std::string::npos)
              << said;
        }
      }
      for (const Reader& reader : readers) {
        SCOPED_TRACE(kind_name + " at " + place.string() + ", " + reader.name);
        ASSERT_EQ(test::plant_entry(session, place, kind), "");
        const std::size_t logged_before = log().size();
        std::expected<std::string, std::string> read;
        test::returns_within(reader.name, [&] { read = reader.read(session / place); });
        ASSERT_FALSE(read) << "read " << read->size() << " bytes";
        const bool folder = kind == test::PlantedKind::folder;
        EXPECT_NE(read.error().find(folder ? "Is a directory" : "not a regular file"), std::string::npos)
            << read.error();
        if (reader.name != "read_file_bytes_at") {
          EXPECT_NE(log().substr(logged_before).find("[files] Refused " + place.string() + " in folder "),
                    std::string::npos);
        }
      }
    }
  }
}

// Outside the session folders the calls are the plain ones: the user's own
// links are written through, as always.
TEST_F(ConfinedFolders, ThePlainCallsStayElsewhere) {
  const fs::path link = home.path() / "config.json";
  fs::create_symlink(outside_file, link);
  ASSERT_TRUE(write_file_atomic(link, "USER\n"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::read_text(outside_file), "USER\n");
  auto fd = open_for_writing(link, O_WRONLY | O_APPEND);
  ASSERT_TRUE(fd);
  EXPECT_EQ(log().find("[files]"), std::string::npos);
}

// A session folder is made by the session store alone: once it is gone (its
// session deleted), no call that makes folders or writes beneath it makes it
// again, in either form of its name, whereas beneath one that exists they
// make what is missing; and folders elsewhere are made as ever.
TEST(SessionFolders, NoCallMakesASessionFolderItself) {
  test::TempHome home;
  const fs::path sessions = *sessions_path();
  fs::create_directories(sessions);
  const fs::path resolved_sessions = fs::canonical(sessions);
  const std::vector<std::pair<std::string, Call>> makers = {
      {"ensure_dir", [](const fs::path& p) { return ensure_dir(p).has_value(); }},
      {"ensure_private_dir", [](const fs::path& p) { return ensure_private_dir(p).has_value(); }},
      {"create_folders", [](const fs::path& p) { return create_folders(p).has_value(); }},
      {"make_folders_beneath",
       [&](const fs::path& p) { return make_folders_beneath({p.parent_path(), p.filename()}).has_value(); }},
      {"open_entry_folder",
       [](const fs::path& p) { return open_entry_folder(p / "record.json", LinkAtEntry::replace, true).has_value(); }},
  };
  for (const fs::path& folders : {sessions, resolved_sessions}) {
    for (const auto& [name, make] : makers) {
      SCOPED_TRACE(name + " in " + folders.string());
      EXPECT_FALSE(make(folders / "gone" / "tool_results"));
      EXPECT_FALSE(make(folders / "gone" / "tool_bundles" / "r1"));
      EXPECT_FALSE(fs::exists(sessions / "gone"));
      fs::create_directories(sessions / "here");
      EXPECT_TRUE(make(folders / "here" / "tool_results" / "r1"));
      EXPECT_TRUE(fs::is_directory(sessions / "here" / "tool_results" / "r1"));
      fs::remove_all(sessions / "here");
    }
  }
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.name);
    EXPECT_FALSE(writer.write(sessions / "gone" / "session.runtime.json"));
    EXPECT_FALSE(fs::exists(sessions / "gone"));
  }
  for (const fs::path& session_folder : {sessions / "gone", resolved_sessions / "gone", sessions / "gone" / ""})
    EXPECT_TRUE(is_session_folder(session_folder)) << session_folder;
  for (const fs::path& other : {sessions, sessions / "gone" / "chat.md", home.path() / "gone", fs::path("gone")})
    EXPECT_FALSE(is_session_folder(other)) << other;

  EXPECT_TRUE(ensure_dir(sessions / ".." / "workspaces" / "w1"));
  EXPECT_TRUE(create_folders(home.path() / "elsewhere" / "made"));
  EXPECT_TRUE(fs::is_directory(home.path() / "elsewhere" / "made"));
}

}  // namespace
