/*
 * Checks how session ids map to folders on disk: cleaning an id into a folder name, matching names
 * to ids, listing matches, ranking duplicates and creating a folder with its markdown header.
 * Tests that touch the disk work under a TempHome, with write_chat storing a chat and set_mtime
 * ageing files or folders. The stored id decides whether a suffix-named folder counts, and the
 * stored updated_at leads the ranking. Refused ids are checked by their exact error text, so
 * rewording a message breaks these tests.
 */
#include "runtime/session_folders.hpp"

#include <gtest/gtest.h>


#include "infra/clock.hpp"
#include "infra/files/user_data_paths.hpp"
#include "runtime/stored_chat_session.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel::runtime;
namespace fs = std::filesystem;

using ostrel::test::read_text;
using ostrel::test::write_text;

// Folder and stored id are separate arguments so that a test can make them disagree. ASSERT_TRUE
// needs a function returning void, and a failure leaves only this helper, so the calling test
// carries on.
void write_chat(const fs::path& folder, const std::string& id, std::uint64_t updated_at) {
  StoredChatSession chat;
  chat.id = id;
  chat.title = "t";
  chat.created_at = 1;
  chat.updated_at = updated_at;
  fs::create_directories(folder);
  ASSERT_TRUE(write_stored_chat_session(folder / kChatSessionFileName, chat));
}

// A larger seconds_ago means an older path. Call it after the last write, because creating an
// entry inside a folder moves that folder's own time forward again.
void set_mtime(const fs::path& path, int seconds_ago) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST(SessionFolders, SafeFormTrimsAndReplacesReservedCharacters) {
  EXPECT_EQ(session_id_safe_form("  a:b  "), "a_b");
  // Nine reserved characters give nine underscores: each is replaced on its own and runs are not
  // collapsed.
  EXPECT_EQ(session_id_safe_form("x\"*:<>?|/\\y"), "x_________y");
  // Trimming also covers the ideographic and no-break spaces, while inner spaces and accented
  // letters stay, as the next check shows.
  EXPECT_EQ(session_id_safe_form("\u3000s\u00a0"), "s");
  EXPECT_EQ(session_id_safe_form("caf\u00e9 1"), "caf\u00e9 1");
}

TEST(SessionFolders, NameMatchingTable) {
  struct Case {
    std::string name, id;
    SessionDirMatch expected;
  };
  // The id is cleaned before comparing, so "a:b" equals folder "a_b". A suffix match needs an
  // underscore right before the id: "2024-05-01_abc" passes, "xabc" does not, and the empty prefix
  // of "_abc" is enough. A blank id matches nothing, not even an empty name. The 0xff byte can't
  // occur in valid UTF-8, and the length 5 keeps the NUL and the "x" after it inside the id.
  const Case cases[] = {
      {"abc", "abc", SessionDirMatch::exact},
      {"abc", "  abc\t", SessionDirMatch::exact},
      {"a_b", "a:b", SessionDirMatch::exact},
      {"2024-05-01_abc", "abc", SessionDirMatch::suffix},
      {"2024-05-01_a_b", "a:b", SessionDirMatch::suffix},
      {"a_b", "b", SessionDirMatch::suffix},
      {"xabc", "abc", SessionDirMatch::none},
      {"_abc", "abc", SessionDirMatch::suffix},
      {"ABC", "abc", SessionDirMatch::none},
      {"abc", "   ", SessionDirMatch::none},
      {"", "", SessionDirMatch::none},
      {std::string("a\xff_abc"), "abc", SessionDirMatch::none},
      {"abc", std::string("abc\0x", 5), SessionDirMatch::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session_dir_match_kind(c.name, c.id), c.expected) << c.name << " / " << c.id;
  }
}

TEST(SessionFolders, SuffixFolderCountsOnlyWithItsOwnStoredChat) {
  ostrel::test::TempHome home;
  fs::path dir = home.path() / "sessions";
  write_chat(dir / "a_b", "a_b", 10);            // session "a_b": never session "b"
  write_chat(dir / "2024-05-01_b", "b", 5);      // dated folder of session "b"
  fs::create_directories(dir / "2024-06-01_b");  // no stored chat: unclaimed
  write_chat(dir / "b", "something-else", 1);    // exact name always counts
  write_text(dir / "x_b", "a file, not a folder");

  auto found = session_folders_by_id_in_dir(dir, "b");
  ASSERT_TRUE(found);
  // Vector equality depends on order, so the result must list "2024-05-01_b" before "b".
  EXPECT_EQ(*found, (std::vector<fs::path>{dir / "2024-05-01_b", dir / "b"}));

  auto a_b = session_folders_by_id_in_dir(dir, "a_b");
  ASSERT_TRUE(a_b);
  EXPECT_EQ(*a_b, std::vector<fs::path>{dir / "a_b"});
}

TEST(SessionFolders, MissingDirectoryIsEmptyAndNulIdIsRefused) {
  ostrel::test::TempHome home;
  // A directory that does not exist is a successful empty result, not an error.
  auto none = session_folders_by_id_in_dir(home.path() / "nope", "s");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The explicit length 6 keeps the text after the NUL; without it the string would end at "s" and
  // be a valid id.
  auto refused = session_folders_by_id_in_dir(home.path(), std::string("s\0../x", 6));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "session_id must not contain a NUL character");
}

TEST(SessionFolders, RankPrefersUpdatedAtThenChatFileThenFolderThenName) {
  ostrel::test::TempHome home;
  fs::path dir = home.path() / "s";

  // Greater updatedAt wins even with older files.
  write_chat(dir / "1_r", "r", 20);
  write_chat(dir / "2_r", "r", 10);
  // Makes 1_r lose on file time and on name, so only its updated_at of 20 against 10 can make it
  // win.
  set_mtime(dir / "1_r" / kChatSessionFileName, 100);
  EXPECT_EQ(best_ranked_session_folder({dir / "1_r", dir / "2_r"}), dir / "1_r");

  // Equal updatedAt: the newer chat.session.json wins.
  write_chat(dir / "3_q", "q", 10);
  write_chat(dir / "4_q", "q", 10);
  set_mtime(dir / "4_q" / kChatSessionFileName, 100);
  EXPECT_EQ(best_ranked_session_folder({dir / "3_q", dir / "4_q"}), dir / "3_q");

  // No readable chat: the newer folder, then the greater name.
  write_text(dir / "p" / kChatSessionFileName, "{corrupt");
  fs::create_directories(dir / "zz_p");
  // The chat file must be in place before the folder times are set below, since adding it would
  // touch the folder.
  set_mtime(dir / "p" / kChatSessionFileName, 50);
  set_mtime(dir / "p", 10);
  set_mtime(dir / "zz_p", 100);
  // An unreadable chat counts as updated_at 0 but its file still has a time; a folder with no chat
  // file has 0 for both.
  auto rank_p = session_folder_rank(dir / "p");
  EXPECT_EQ(rank_p.chat_updated_at, 0u);
  EXPECT_GT(rank_p.chat_file_mtime_ms, 0u);
  EXPECT_EQ(session_folder_rank(dir / "zz_p").chat_file_mtime_ms, 0u);
  EXPECT_EQ(best_ranked_session_folder({dir / "p", dir / "zz_p"}), dir / "p");

  fs::create_directories(dir / "m1");
  fs::create_directories(dir / "m2");
  set_mtime(dir / "m1", 10);
  // Stamped second, so if the clock ticks between the two calls m2 is the newer one and still the
  // expected winner.
  set_mtime(dir / "m2", 10);
  EXPECT_EQ(best_ranked_session_folder({dir / "m2", dir / "m1"}), dir / "m2");
  EXPECT_EQ(best_ranked_session_folder({}), std::nullopt);
  EXPECT_EQ(path_mtime_millis(dir / "missing"), 0u);
}

TEST(SessionFolders, CanonicalFolderOfTwo) {
  ostrel::test::TempHome home;
  // select_canonical_session_folder takes no directory, so the chats have to be written where
  // sessions_dir() points.
  auto sessions = ostrel::infra::sessions_dir();
  ASSERT_TRUE(sessions);
  write_chat(*sessions / "s1", "s1", 5);
  write_chat(*sessions / "2024-05-01_s1", "s1", 9);
  auto canonical = select_canonical_session_folder("s1");
  ASSERT_TRUE(canonical);
  // An exact name earns no preference: the dated folder wins with updated_at 9 against 5.
  EXPECT_EQ(*canonical, *sessions / "2024-05-01_s1");
  auto none = select_canonical_session_folder("other");
  ASSERT_TRUE(none);
  // No matching folder is a success holding nullopt, so callers must check both layers.
  EXPECT_EQ(*none, std::nullopt);
}

TEST(SessionFolders, HeaderLayout) {
  EXPECT_EQ(build_chat_markdown_header(" T ", " id ", std::nullopt, "2024-01-02 03:04:05", "2024-01-02 03:04:06"),
            "# T\n\nSession ID: id\nCreated: 2024-01-02 03:04:05\nLast Updated: 2024-01-02 03:04:06\n\n---\n\n");
  EXPECT_EQ(build_chat_markdown_header("T", "id", std::string_view(" a, b "), "c", "u"),
            "# T\n\nSession ID: id\nCreated: c\nLoaded Skills: a, b\nLast Updated: u\n\n---\n\n");
  // Blank skills drop the whole "Loaded Skills" line, just as nullopt does.
  EXPECT_EQ(build_chat_markdown_header("T", "id", std::string_view("  "), "c", "u"),
            "# T\n\nSession ID: id\nCreated: c\nLast Updated: u\n\n---\n\n");
}

TEST(SessionFolders, ResolveCreatesSafeFolderWithHeaderOnce) {
  ostrel::test::TempHome home;
  home.set_env("TZ", "UTC");
  ostrel::infra::set_clock_for_tests([] { return ostrel::infra::SystemTime(std::chrono::seconds(1714500000)); });
  fs::path dir = home.path() / "deep" / "sessions";

  auto made = resolve_or_create_session_folder_in_dir(dir, " a:b ", std::string_view("My chat"));
  // Undo the fixed clock before the first ASSERT, which returns early on failure and would leave
  // it set for later tests.
  ostrel::infra::set_clock_for_tests({});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->path, dir / "a_b");
  EXPECT_EQ(made->folder_name, "a_b");
  std::string header = read_text(dir / "a_b" / kChatMarkdownFileName);
  EXPECT_TRUE(header.starts_with("# My chat\n\nSession ID: a:b\nCreated: 20")) << header;
  EXPECT_TRUE(header.ends_with("\n\n---\n\n"));

  // Found again, nothing rewritten.
  write_text(dir / "a_b" / kChatMarkdownFileName, "kept");
  auto again = resolve_or_create_session_folder_in_dir(dir, "a:b");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, dir / "a_b");
  EXPECT_EQ(read_text(dir / "a_b" / kChatMarkdownFileName), "kept");

  // Without a title the header falls back to "Chat Session".
  auto untitled = resolve_or_create_session_folder_in_dir(dir, "fresh");
  ASSERT_TRUE(untitled);
  EXPECT_TRUE(read_text(dir / "fresh" / kChatMarkdownFileName).starts_with("# Chat Session\n\nSession ID: fresh\n"));
}

TEST(SessionFolders, ResolveRefusesUnusableIds) {
  ostrel::test::TempHome home;
  fs::path dir = home.path() / "sessions";
  struct Case {
    std::string id, error;
  };
  // Ids are trimmed before the checks, so " .. " is refused as ".." and three spaces count as
  // empty.
  const Case cases[] = {
      {"   ", "session_id must not be empty"},
      {".", "session_id must not be \".\": it cannot name a session folder"},
      {" .. ", "session_id must not be \"..\": it cannot name a session folder"},
      {std::string("x\0y", 3), "session_id must not contain a NUL character"},
  };
  for (const auto& c : cases) {
    auto made = resolve_or_create_session_folder_in_dir(dir, c.id);
    ASSERT_FALSE(made) << c.id;
    EXPECT_EQ(made.error(), c.error);
  }
  // "/" is replaced, so the folder always lies directly inside the sessions folder.
  auto slash = resolve_or_create_session_folder_in_dir(dir, "../escape");
  ASSERT_TRUE(slash);
  // Only a whole name of "." or ".." is refused; ".._escape" is an ordinary single folder name.
  EXPECT_EQ(slash->path, dir / ".._escape");
}

}  // namespace
