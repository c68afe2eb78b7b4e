/*
 * Runs the chat session commands against real files in a test sessions folder and checks the
 * answers, the files left on disk and the live state together. Most cases use a fixture that pairs
 * that folder with an in-memory SessionStore; the SessionListingJson cases need no files and
 * compare the listing text writers with a plain JSON dump of the same entries. Saves and deletes
 * show in the listing at once, while the index file may follow later, so cases that edit or lock
 * files behind the commands call flush_sessions_index first. Reconcile is the way back from
 * folders to index, and several cases place chats on disk with store() so that only a reconcile
 * can bring them in.
 */
#include "runtime/session_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <chrono>
#include <thread>
#include <unistd.h>

#include <fmt/core.h>

#include "infra/files/atomic_file.hpp"
#include "runtime/session_access.hpp"
#include "runtime/session_folders.hpp"
#include "runtime/upward_slots.hpp"
#include "support/session_store_fixture.hpp"
#include "support/text_files.hpp"
#include "support/modes_bind_root.hpp"

namespace {

using namespace ostrel::runtime;
namespace fs = std::filesystem;
using ostrel::infra::OrderedJson;

using ostrel::test::read_text;
using ostrel::test::write_text;

// Builds a record with created_at fixed at 1 and `messages` identical user messages, so an
// expected index entry can be written by hand: chat("a", "A", 5, 1) gives {"a", "A", 1, 5, 1,
// false, {}}.
StoredChatSession chat(std::string id, std::string title, std::uint64_t updated, std::size_t messages = 0) {
  StoredChatSession c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.created_at = 1;
  c.updated_at = updated;
  for (std::size_t i = 0; i < messages; ++i) c.messages.push_back(OrderedJson{{"role", "user"}, {"content", "hi"}});
  return c;
}

// Sets only the provider's input count and leaves the other fields at their defaults, so two
// summaries made from the same number compare equal.
SessionUsageSummary usage(std::uint64_t input) {
  SessionUsageSummary s;
  s.provider_tokens.input = input;
  return s;
}

// `live` is the in-memory state that the commands take as an argument. A test that needs a later
// run of the program makes a second, empty SessionStore over the same folder.
struct SessionCommandsTest : ostrel::test::SessionStoreTest {
  SessionStore live;

  // Both hooks are set through free functions and outlive a test object, and the ingest callback
  // captures a local vector by reference. Clearing them here keeps the next test from calling into
  // a finished one.
  ~SessionCommandsTest() override {
    set_chat_markdown_ingest({});
    ostrel::infra::set_atomic_write_fault_hook_for_tests({});
  }

  // Gives the ids in the order the index file holds them, without sorting, so callers check the
  // order of the file as well. A parse failure is recorded and an empty list returned, which lets
  // the calling test go on to its own comparison.
  std::vector<std::string> index_ids() {
    std::vector<std::string> ids;
    auto entries = parse_sessions_index(index_file_text());
    EXPECT_TRUE(entries);
    for (const auto& e : entries.value_or(std::vector<SessionIndexEntry>{})) ids.push_back(e.id);
    return ids;
  }
  // Looks the state up with find_session_state, not get_session_state: the latter sets up a state
  // for an id that has none, and the check would then answer its own question.
  bool has_state(const std::string& id) { return find_session_state(live, id).has_value(); }

  // The entries of the listing the interface receives.
  std::vector<SessionIndexEntry> listed() {
    // The result is an expected around a shared pointer to the text, hence the double dereference
    // below: the first opens the expected, the second reaches the string.
    auto text = list_chat_sessions_impl();
    EXPECT_TRUE(text) << text.error();
    if (!text) return {};
    auto entries = parse_sessions_index(**text);
    EXPECT_TRUE(entries) << entries.error();
    return entries.value_or(std::vector<SessionIndexEntry>{});
  }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& e : listed()) ids.push_back(e.id);
    return ids;
  }
};

TEST_F(SessionCommandsTest, ListReadsOnlyTheIndexAndNeverRepairsIt) {
  // store() puts the chat in its folder without a command, so there is a session on disk but no
  // index. The listing must answer an empty array and leave the index file absent.
  store(sessions / "a", chat("a", "A", 5));
  EXPECT_EQ(**list_chat_sessions_impl(), "[]");
  EXPECT_FALSE(fs::exists(index_file));

  // An index that cannot be parsed also lists as empty, and its bytes stay as they are; putting it
  // right is left to a reconcile.
  write_text(index_file, "[oops");
  EXPECT_EQ(**list_chat_sessions_impl(), "[]");
  EXPECT_EQ(index_file_text(), "[oops");

  // The entries are given oldest first, x at 1 and y at 9. The listing shows y first because it is
  // ordered by falling updated_at.
  ASSERT_TRUE(persist_sessions_index({{"x", "X", 1, 1, 0, false, {}}, {"y", "Y", 1, 9, 0, false, {}}}));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"y", "x"}));
}

// The listing is kept as text between calls: every kind of change to the
// index shows in the next one, and without a change the same text is reused.
TEST_F(SessionCommandsTest, TheKeptListingFollowsEveryChangeOfTheIndex) {
  ASSERT_TRUE(save_chat_session_impl(live, chat("a", "A", 5)));
  ASSERT_TRUE(save_chat_session_impl(live, chat("b", "B", 6)));
  auto first = list_chat_sessions_impl();
  ASSERT_TRUE(first);
  // Compares addresses, not contents. `first` still owns its text, so an equal address can only
  // mean the same string object and not a new one placed in freed memory.
  EXPECT_EQ(list_chat_sessions_impl()->get(), first->get());
  EXPECT_EQ(**first, ostrel::infra::json_dump(session_index_entries_to_json(listed())));

  struct Change {
    const char* label;
    // Returns void because the ASSERT macros may only be used in functions that do. A failed
    // ASSERT leaves just the lambda, and the loop still runs the checks after it.
    std::function<void()> make;
    std::vector<std::string> ids;
  };
  // The steps build on each other, so their order matters. With a at 5 and b at 6, saving c at 7
  // gives c, b, a; saving a again at 9 gives a, c, b; deleting c leaves a, b. The last two steps
  // replace the whole index.
  const std::vector<Change> changes = {
      {"a save", [&] { ASSERT_TRUE(save_chat_session_impl(live, chat("c", "C", 7))); }, {"c", "b", "a"}},
      {"a resave moving an entry up", [&] { ASSERT_TRUE(save_chat_session_impl(live, chat("a", "A2", 9))); },
       {"a", "c", "b"}},
      {"a delete", [&] { ASSERT_TRUE(delete_chat_session_impl(live, "c")); }, {"a", "b"}},
      {"entries given out of order", [&] { ASSERT_TRUE(persist_sessions_index({{"p", "P", 1, 1, 0, false, {}},
                                                                              {"q", "Q", 1, 3, 0, false, {}}})); },
       {"q", "p"}},
      {"an edit of the file behind the process",
       [&] {
         // The saves before this may still be waiting to be written in the background. Without the
         // flush such a write could land after the edit and replace it.
         ASSERT_TRUE(flush_sessions_index());
         write_text(index_file, R"([{"id":"z","title":"Z","createdAt":1,"updatedAt":2,"messageCount":0,"starred":false}])");
       },
       {"z"}},
  };
  // Every other change happens while a caller still holds the listing before
  // it: that text stays as it was; the next listing is built over a text no
  // caller holds any more.
  bool hold = false;
  for (const auto& change : changes) {
    // When no listing is held, `before` is a default expected, which holds a null shared pointer
    // and no error. The next line therefore tests both the expected and the pointer before it
    // reads the text.
    auto before = hold ? list_chat_sessions_impl() : std::expected<std::shared_ptr<const std::string>, std::string>{};
    // A copy of the characters, taken before the change. Comparing the held pointer with itself
    // afterwards would not show whether its text had been written over.
    const std::string before_text = before && *before ? **before : std::string();
    change.make();
    EXPECT_EQ(listed_ids(), change.ids) << change.label;
    if (hold) {
      EXPECT_EQ(**before, before_text) << change.label;
    }
    hold = !hold;
  }
  // Here z is the one entry left, and it came from the hand-edited file. Updating its usage shows
  // that the edit was taken in as the base for later changes, and that usage reaches the listing
  // text.
  ASSERT_TRUE(update_session_index_usage("z", usage(12)));
  auto with_usage = listed();
  ASSERT_EQ(with_usage.size(), 1u);
  ASSERT_TRUE(with_usage[0].usage);
  EXPECT_EQ(with_usage[0].usage->provider_tokens.input, 12u);
}

// A rewrite of the index in place, at the same size and with its modification
// time put back, is still a new version of the file: the listing shows it.
TEST_F(SessionCommandsTest, AnIndexRewrittenInPlaceAtTheSameSizeAndTimeIsReadAgain) {
  ASSERT_TRUE(save_chat_session_impl(live, chat("a", "Old A", 5)));
  ASSERT_TRUE(save_chat_session_impl(live, chat("b", "Old B", 6)));
  ASSERT_TRUE(flush_sessions_index());
  ASSERT_EQ(listed()[0].title, "Old B");

  // Keeps the inode, size and times from before the rewrite. The modification time is put back
  // from here, and the others are compared to prove that the usual signs of a change are absent.
  struct stat before {};
  ASSERT_EQ(::stat(index_file.c_str(), &before), 0);
  std::string text = read_text(index_file);
  // `title + 3` skips "Old", so "Old A" becomes "New" plus " A", five characters for five. Equal
  // lengths keep the file size the same and the replaced range exact.
  for (const char* title : {"Old A", "Old B"}) {
    std::string renamed = std::string("New") + (title + 3);
    text.replace(text.find(title), renamed.size(), renamed);
  }
  // File times advance in clock ticks: the rewrite comes in a later one.
  const auto ticks = [](const struct timespec& t) { return std::pair(t.tv_sec, t.tv_nsec); };
  // Waits until the coarse clock, which moves in the same steps as file times, has passed the
  // file's change time. Only then is the rewrite sure to get a later change time, which is the one
  // mark left once inode, size and modification time agree. The pairs compare seconds first, then
  // nanoseconds.
  for (struct timespec now {}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && ticks(now) <= ticks(before.st_ctim);)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    // Opens the existing file and truncates it, which keeps its inode. Replacing the file by a
    // rename would give it a new inode and make the change easy to notice.
    const int fd = ::open(index_file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  // utimensat takes the access time first and the modification time second. It cannot set the
  // change time; the call itself moves that to the present.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, index_file.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(index_file.c_str(), &after), 0);
  // These two checks guard the setup: if the inode or the size differed, the listing could notice
  // the rewrite for a simpler reason and the test would no longer cover its case.
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);

  std::vector<std::string> titles;
  for (const auto& entry : listed()) titles.push_back(entry.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"New B", "New A"}));
}

// The listing, also written over the storage of the one before, is the
// whole list written anew after each step of a table, and notes the length
// of each entry's text.
TEST(SessionListingJson, EqualsTheWholeListWrittenAnewAfterEveryChange) {
  SessionIndexEntry a{"a", "A", 1, 5, 2, false, {}};
  // The quotes, the non-ASCII letter and the newline make the written length differ from the
  // length of the title in memory, so a piece length counted from the raw string would be wrong.
  SessionIndexEntry b{"b", "B \"quoted\" \u00e9\n", 1, 4, 0, true, {}};
  SessionIndexEntry c{"c", "C", 1, 3, 1, false, usage(7)};
  // Takes the entry by value and edits the copy, so a, b and c stay unchanged for the later rows
  // of the table.
  auto changed = [](SessionIndexEntry entry, auto edit) {
    edit(entry);
    return entry;
  };
  // The writers keep the order they are given and do not sort: "moved up" puts c first although
  // its updated_at of 3 is the lowest. The rows alternate between growing and shrinking lists,
  // down to empty and back.
  const std::vector<std::pair<const char*, std::vector<SessionIndexEntry>>> steps = {
      {"empty", {}},
      {"one", {a}},
      {"three", {a, b, c}},
      {"unchanged", {a, b, c}},
      {"a title changed", {changed(a, [](auto& e) { e.title = "A2"; }), b, c}},
      {"usage added", {a, changed(b, [](auto& e) { e.usage = usage(3); }), c}},
      {"usage changed", {a, b, changed(c, [](auto& e) { e.usage = usage(8); })}},
      {"starred and counted", {changed(a, [](auto& e) { e.starred = true; e.message_count = 9; }), b, c}},
      {"moved up", {c, a, b}},
      {"one removed", {c, b}},
      {"an id twice, differing", {c, b, changed(c, [](auto& e) { e.title = "other"; })}},
      {"back to one", {b}},
      {"empty again", {}},
  };
  // Text and pieces start with unrelated contents, so a writer that appended to them, or kept an
  // old tail, would fail at the first row.
  std::string text = "left over";
  ostrel::runtime::ListingPieces pieces = {9, 9};
  for (const auto& [label, entries] : steps) {
    const std::string whole = ostrel::infra::json_dump(session_index_entries_to_json(entries));
    EXPECT_EQ(session_listing_json(entries), whole) << label;
    // The same string and pieces go through each row. Going from three entries to one, for
    // instance, must also drop the rest of the longer text.
    write_session_listing_json(entries, text, pieces);
    EXPECT_EQ(text, whole) << label << ", in reused storage";
    ASSERT_EQ(pieces.size(), entries.size()) << label;
    // A piece is the length in bytes of one entry's compact JSON alone, without the brackets and
    // commas of the list around it.
    for (std::size_t i = 0; i < entries.size(); ++i)
      EXPECT_EQ(pieces[i], ostrel::infra::json_dump(session_index_entry_to_json(entries[i])).size()) << label;
  }
}

// A long listing mended for several changed entries at once (moved, changed
// in place, removed, added, and two ids whose texts begin alike), in place or
// into a new text, is the whole list written anew.
TEST(SessionListingJson, MendedForSeveralChangedEntriesEqualsTheListWrittenAnew) {
  // Entry i gets updated_at 1000 - i, so s0 has 1000 and s299 has 701, and the list is already in
  // index order before the first step.
  const auto fresh = [] {
    std::vector<SessionIndexEntry> entries;
    for (int i = 0; i < 300; ++i)
      entries.push_back({"s" + std::to_string(i), "T" + std::to_string(i), 1, 1000u - i, 0, false, {}});
    return entries;
  };
  // The id must be in the list, since the result of the search is dereferenced unchecked. The
  // reference lasts only until the vector is changed by an insertion or a removal, so the steps
  // look entries up afresh.
  const auto entry_of = [](std::vector<SessionIndexEntry>& entries, const std::string& id) -> SessionIndexEntry& {
    return *std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
  };
  struct Step {
    const char* label;
    std::vector<std::string> ids;
    std::function<void(std::vector<SessionIndexEntry>&)> make;
  };
  // Each step starts from the list the one before left behind, and `ids` names the sessions it
  // touched, including one it removed. Only these ids tell the mending what differs between the
  // old text and the new entries.
  const std::vector<Step> steps = {
      {"two saved again", {"s150", "s7"}, [&](auto& list) {
         // s7 ends up first with 2001 and s150 second with 2000, so two entries from distant
         // places move to the front in one mending, in the reverse of the order in which `ids`
         // names them... both must land by their new place in the list.
         entry_of(list, "s150").updated_at = 2000;
         entry_of(list, "s7").updated_at = 2001;
       }},
      {"one moved down, one changed in place, one removed", {"s0", "s40", "s41"}, [&](auto& list) {
         // The lowest time still in the list is 701, so 500 sends s0 from near the top to the very
         // end, while s40 keeps its place but changes length and s41 disappears.
         entry_of(list, "s0").updated_at = 500;
         entry_of(list, "s40").title = "a much longer title than before";
         std::erase_if(list, [](const auto& e) { return e.id == "s41"; });
       }},
      {"new ones at the top, the middle and the end, an id never listed", {"n1", "n2", "n3", "nobody"}, [](auto& list) {
         list.push_back({"n1", "N", 1, 4000, 1, false, {}});
         // The time 800 equals that of s200 (1000 - 200), so the place of the new entry also
         // depends on how the sort orders equal times.
         list.push_back({"n2", "N", 1, 800, 1, true, {}});
         list.push_back({"n3", "N", 0, 0, 0, false, {}});
       }},
      {"ids written alike at their start", {"s1", "s10", "s100"}, [&](auto& list) {
         // The text of s10 begins with the same characters as that of s1. An entry must be told by
         // its whole id; a match on the first characters would pick the wrong one.
         for (const char* id : {"s1", "s10", "s100"}) entry_of(list, id).message_count = 5;
       }},
      {"unchanged", {"s2", "s3"}, [](auto&) {}},
  };
  // Each mode starts from a fresh list and text, because the steps change the entries they work
  // on.
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "in place" : "into a new text");
    std::vector<SessionIndexEntry> entries = fresh();
    ostrel::runtime::ListingPieces pieces;
    auto text = std::make_shared<std::string>();
    write_session_listing_json(entries, *text, pieces);
    for (const auto& step : steps) {
      step.make(entries);
      sort_session_index_entries(entries);
      // Shares ownership of the text before mending. When mending goes into a new text, `text` is
      // pointed at another string and `held` must keep the old one; in place, both point at the
      // same changed string, so that check is left out.
      const auto held = text;
      const std::string held_text = *held;
      // The entries are already changed and sorted here, while text and pieces still describe the
      // list before the step. Both must come out matching the new list, as the next step mends
      // from them.
      mend_session_listing_json(text, in_place, pieces, entries, step.ids);
      EXPECT_EQ(*text, session_listing_json(entries)) << step.label;
      ostrel::runtime::ListingPieces written;
      // The full rewrite is done for its piece lengths, which must equal the mended ones. A wrong
      // length might not show in this text but would spoil the next mending.
      std::string rewritten;
      write_session_listing_json(entries, rewritten, written);
      EXPECT_EQ(pieces, written) << step.label;
      if (!in_place) {
        EXPECT_EQ(*held, held_text) << step.label;
      }
    }
  }
}

// A listing mended for one changed entry, in place or into a new text while
// the old one is still held, is the whole list written anew.
TEST(SessionListingJson, MendedForOneChangedEntryEqualsTheListWrittenAnew) {
  std::vector<SessionIndexEntry> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back({"s" + std::to_string(i), "T" + std::to_string(i), 1, 1000u - i, 0, false, {}});
  // Captures the list by reference, as do the table's lambdas. The test therefore refills this one
  // vector for its second pass and does not make another.
  const auto entry_of = [&](const std::string& id) -> SessionIndexEntry& {
    return *std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
  };
  struct Change {
    const char* label;
    std::string id;
    std::function<void()> make;
  };
  // The rows run in order on one list. Several new times are chosen to meet existing ones: 980 is
  // that of s20, 990 that of s10 and 985 that of s15, so entries must also find their place among
  // equal times.
  const std::vector<Change> changes = {
      {"saved again: to the top, same length", "s17", [&] { entry_of("s17").updated_at = 2000; }},
      {"saved again: to the top, longer title", "s30", [&] { entry_of("s30").updated_at = 2001; entry_of("s30").title = "renamed"; }},
      {"the top one saved again", "s30", [&] { entry_of("s30").updated_at = 2002; }},
      {"changed in place", "s5", [&] { entry_of("s5").usage = usage(4); }},
      {"changed in place, shorter", "s5", [&] { entry_of("s5").title = "x"; }},
      {"moved to the middle", "s0", [&] { entry_of("s0").updated_at = 980; }},
      {"moved down to the end", "s1", [&] { entry_of("s1").updated_at = 1; }},
      {"moved up from the end", "s39", [&] { entry_of("s39").updated_at = 990; }},
      {"the last one moved to the top", "s1", [&] { entry_of("s1").updated_at = 3000; }},
      {"the same key, another id after it", "s2", [&] { entry_of("s2").updated_at = 3000; }},
      {"unchanged", "s2", [] {}},
      {"new at the top", "n1", [&] { entries.push_back({"n1", "N", 1, 4000, 1, false, {}}); }},
      {"new in the middle", "n2", [&] { entries.push_back({"n2", "N", 1, 985, 1, true, {}}); }},
      {"new at the end", "n3", [&] { entries.push_back({"n3", "N", 0, 0, 0, false, {}}); }},
      {"removed from the top", "n1", [&] { std::erase_if(entries, [](const auto& e) { return e.id == "n1"; }); }},
      {"removed from the middle", "s20", [&] { std::erase_if(entries, [](const auto& e) { return e.id == "s20"; }); }},
      {"removed from the end", "n3", [&] { std::erase_if(entries, [](const auto& e) { return e.id == "n3"; }); }},
      {"an id never listed", "nobody", [] {}},
  };
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "in place" : "into a new text");
    // The first pass ends with a single entry, so the list is brought back to forty and each
    // element is assigned anew before the second mode begins.
    entries.resize(40);
    for (int i = 0; i < 40; ++i) entries[i] = {"s" + std::to_string(i), "T" + std::to_string(i), 1, 1000u - i, 0, false, {}};
    ostrel::runtime::ListingPieces pieces;
    auto text = std::make_shared<std::string>();
    write_session_listing_json(entries, *text, pieces);
    const auto mend = [&](const std::string& id) {
      mend_session_listing_json(text, in_place, pieces, entries, std::vector<std::string>{id});
    };
    for (const auto& change : changes) {
      change.make();
      sort_session_index_entries(entries);
      // Holds the old text across the mending, as a caller of the listing might, with a copy of
      // its characters to compare against.
      const auto held = text;
      const std::string held_text = *held;
      mend(change.id);
      EXPECT_EQ(*text, ostrel::infra::json_dump(session_index_entries_to_json(entries))) << change.label;
      ASSERT_EQ(pieces.size(), entries.size()) << change.label;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i], ostrel::infra::json_dump(session_index_entry_to_json(entries[i])).size()) << change.label;
      }
      if (!in_place) {
        EXPECT_EQ(*held, held_text) << change.label;
      }
    }
    // The last entries removed one by one, down to an empty list, and one added again.
    while (!entries.empty()) {
      // The id is copied before pop_back destroys the entry it belongs to; the mending needs it to
      // know which text to take out.
      const std::string id = entries.back().id;
      entries.pop_back();
      mend(id);
      EXPECT_EQ(*text, ostrel::infra::json_dump(session_index_entries_to_json(entries))) << entries.size();
    }
    // Adding to an empty list is a case of its own: the entry goes between the two brackets with
    // no comma on either side.
    entries.push_back({"only", "O", 1, 1, 0, false, {}});
    mend("only");
    EXPECT_EQ(*text, ostrel::infra::json_dump(session_index_entries_to_json(entries)));
  }
}

// Saves, usage updates and deletes between listings, one or many at a time:
// each listing is the one written anew from the index file, and the file is
// the two-space indented text of its entries in index order.
TEST_F(SessionCommandsTest, TheListingAfterChangesEqualsTheOneWrittenAnewFromTheFile) {
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(save_chat_session_impl(live, chat("s" + std::to_string(i), "T", 100 + i, 1)));
  // Makes the first listing before the steps begin, so that there is a kept text which the later
  // changes have to bring up to date.
  ASSERT_TRUE(list_chat_sessions_impl());
  const auto check = [&](const std::string& label) {
    auto listing = list_chat_sessions_impl();
    ASSERT_TRUE(listing) << label;
    const std::string file = index_file_text();
    auto from_file = parse_sessions_index(file);
    ASSERT_TRUE(from_file) << label;
    // Parses the file and writes it out again with an indent of two. Equal bytes mean that the
    // file has no other spacing, field order or extra field than a full write would give.
    EXPECT_EQ(file, ostrel::infra::json_dump(session_index_entries_to_json(*from_file), 2)) << label;
    // Sorts a copy and compares it with the parsed entries, so a file with the right entries in
    // the wrong order fails here and not only in the listing.
    auto sorted = *from_file;
    sort_session_index_entries(sorted);
    EXPECT_EQ(*from_file, sorted) << label << ": the file is in index order";
    EXPECT_EQ(**listing, session_listing_json(sorted)) << label;
  };
  struct Step {
    const char* label;
    std::function<void()> make;
  };
  // Each step is followed by one check and thus one listing, so the changes inside a step pile up
  // before the listing text is asked for again.
  const std::vector<Step> steps = {
      {"one saved again", [&] { ASSERT_TRUE(save_chat_session_impl(live, chat("s3", "T", 500, 2))); }},
      {"one retitled", [&] { ASSERT_TRUE(save_chat_session_impl(live, chat("s10", "A much longer title", 501, 2))); }},
      {"a new one", [&] { ASSERT_TRUE(save_chat_session_impl(live, chat("new", "N", 502, 1))); }},
      {"usage of one", [&] { ASSERT_TRUE(update_session_index_usage("s7", usage(42))); }},
      {"one deleted", [&] { ASSERT_TRUE(delete_chat_session_impl(live, "s20")); }},
      {"three in a row", [&] {
         // s1 is saved twice with s2 in between, so one id is changed more than once between two
         // listings and must still appear once.
         for (const char* id : {"s1", "s2", "s1"}) ASSERT_TRUE(save_chat_session_impl(live, chat(id, "T", 600, 3)));
       }},
      {"more than are mended", [&] {
         // Twenty different sessions change before the next listing. The step after it then
         // changes a single one, which checks that the kept text is a sound base again.
         for (int i = 0; i < 20; ++i)
           ASSERT_TRUE(save_chat_session_impl(live, chat("s" + std::to_string(i), "U", 700 + i, 4)));
       }},
      {"one saved again after those", [&] { ASSERT_TRUE(save_chat_session_impl(live, chat("s25", "T", 800, 2))); }},
  };
  for (const auto& step : steps) {
    step.make();
    check(step.label);
  }
}

TEST_F(SessionCommandsTest, GetPrefersCanonicalAndFallsBackPastACorruptOne) {
  // An unknown id is a success that holds no chat, not an error, so a caller can tell "no such
  // session" from a failed command.
  auto none = get_chat_session_impl("nobody");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  store(sessions / "s", chat("s", "Old", 3));
  // A folder whose name ends in "_s" can also belong to session s. Both folders store the id s,
  // and the one chosen holds the chat titled "New".
  store(sessions / "2024-01-01_s", chat("s", "New", 7));
  auto got = get_chat_session_impl("s");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->title, "New");

  // The canonical folder (by mtime) holds a corrupt file: the readable one is used.
  write_text(sessions / "2024-01-01_s" / kChatSessionFileName, "{corrupt");
  // Sets the readable file an hour back, so the corrupt file is plainly the newer and its folder
  // stays the first choice. Without this the fallback might not be exercised.
  fs::last_write_time(sessions / "s" / kChatSessionFileName, fs::file_time_type::clock::now() - std::chrono::hours(1));
  got = get_chat_session_impl("s");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->title, "Old");

  // Session "b" never reads the folder of session "a_b".
  store(sessions / "a_b", chat("a_b", "Other session", 9));
  // The name "a_b" ends in "_b" and so looks like a folder of b, but the chat in it stores the id
  // a_b. The stored id decides, and b has no chat.
  auto b = get_chat_session_impl("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, std::nullopt);
}

TEST_F(SessionCommandsTest, SaveCreatesFolderStoresChatIndexesAndRegistersState) {
  // The input needs every repair at once: a blank title becomes "New Task", both zero times become
  // 1, and the colon in the id becomes an underscore in the folder name only.
  StoredChatSession c = chat("s:1", "  ", 0, 2);
  c.created_at = 0;
  auto saved = save_chat_session_impl(live, c);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->entry, (SessionIndexEntry{"s:1", "New Task", 1, 1, 2, false, std::nullopt}));
  EXPECT_EQ(saved->revision, 1u);
  EXPECT_FALSE(saved->merged);

  fs::path folder = sessions / "s_1";
  auto stored = read_stored_chat_session(folder / kChatSessionFileName);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "New Task");
  EXPECT_EQ(stored->created_at, 1u);
  EXPECT_TRUE(read_text(folder / kChatMarkdownFileName).starts_with("# New Task\n\nSession ID: s:1\n"));
  EXPECT_EQ(index_ids(), std::vector<std::string>{"s:1"});
  // The save also registers the session in the live store, with the folder it chose and the
  // repaired title, so later commands need not derive them again.
  auto state = find_session_state(live, "s:1");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->session_dir, folder);
  EXPECT_EQ(state->folder_name, "s_1");
  EXPECT_EQ(state->title, "New Task");
}

TEST_F(SessionCommandsTest, SaveKeepsARealStoredTitleAndTheIndexUsage) {
  ASSERT_TRUE(save_chat_session_impl(live, chat("q", "Quarterly plan", 5)));
  ASSERT_TRUE(update_session_index_usage("q", usage(12)));
  // Plants a wrong title in the live state. The save must take "Quarterly plan" from the stored
  // chat, and afterwards the live state must hold that title too.
  SessionState stale = get_session_state(live, "q").value();
  stale.title = "stale";
  update_session_state(live, "q", stale);

  // "New Chat" counts as a placeholder and does not replace a real stored title, while the new
  // time and message count are taken.
  auto saved = save_chat_session_impl(live, chat("q", "New Chat", 6, 1));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->entry.title, "Quarterly plan");
  // The entry answered by the save carries no usage, although the index keeps the 12 recorded
  // earlier. A caller must not take the missing value to mean that usage was lost.
  EXPECT_EQ(saved->entry.usage, std::nullopt);
  EXPECT_EQ(read_stored_chat_session(sessions / "q" / kChatSessionFileName)->title, "Quarterly plan");
  auto index = parse_sessions_index(index_file_text());
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)[0].usage, usage(12));
  EXPECT_EQ((*index)[0].message_count, 1u);
  EXPECT_EQ(find_session_state(live, "q")->title, "Quarterly plan");
}

TEST_F(SessionCommandsTest, SaveNeverWritesIntoAnotherSessionsSuffixFolder) {
  store(sessions / "a_b", chat("a_b", "Session a_b", 9));
  // The whole file is compared as text, so even a rewrite that changed only a time would be
  // noticed.
  std::string before = read_text(sessions / "a_b" / kChatSessionFileName);
  ASSERT_TRUE(save_chat_session_impl(live, chat("b", "New Chat", 3)));
  EXPECT_EQ(read_text(sessions / "a_b" / kChatSessionFileName), before);
  auto b = read_stored_chat_session(sessions / "b" / kChatSessionFileName);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->title, "New Chat");

  // The length is given because a string built from a plain literal would stop at the NUL and
  // become "x", a valid id.
  StoredChatSession nul = chat(std::string("x\0y", 3), "T", 1);
  auto refused = save_chat_session_impl(live, nul);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "session_id must not contain a NUL character");
}

// A message whose content is `depth` arrays nested inside one another, built
// without recursion.
StoredChatSession chat_with_nested_content(std::string id, int depth) {
  // Starts with one empty array, which is depth 1, and wraps it depth - 1 times. Moving the inner
  // value at each turn avoids copying the nest again and again.
  OrderedJson content = OrderedJson::array();
  for (int i = 1; i < depth; ++i) {
    OrderedJson outer = OrderedJson::array();
    outer.push_back(std::move(content));
    content = std::move(outer);
  }
  StoredChatSession c = chat(std::move(id), "Deep", 4);
  c.messages.push_back(OrderedJson{{"role", "user"}, {"content", std::move(content)}});
  return c;
}

TEST_F(SessionCommandsTest, SaveRefusesAChatTooDeepToReadBackAndWritesNothing) {
  // The record, its messages and a message hold the content: 3 levels above it.
  auto kept = save_chat_session_impl(live, chat_with_nested_content("deep-ok", ostrel::infra::max_json_depth - 3));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(read_stored_chat_session(sessions / "deep-ok" / kChatSessionFileName));

  // With the limit of 512 named in the message, 509 levels of content plus the 3 above them just
  // fit, and 510 make 513. The second value lies far beyond the limit.
  for (int depth : {ostrel::infra::max_json_depth - 2, 2'000}) {
    SCOPED_TRACE(depth);
    auto refused = save_chat_session_impl(live, chat_with_nested_content("deep", depth));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The chat is nested deeper than 512 levels and cannot be stored");
    // The refusal must come before the folder is made and before the index is changed, so a
    // rejected save leaves no half-made session.
    EXPECT_FALSE(fs::exists(sessions / "deep"));
    EXPECT_EQ(index_ids(), std::vector<std::string>{"deep-ok"});
  }
}

TEST_F(SessionCommandsTest, ReconcileMergesFoldersAndIndex) {
  store(sessions / "a", chat("a", "A", 5, 1));
  store(sessions / "b", chat("b", "B", 6));
  auto first = reconcile_chat_sessions_impl();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(index_ids(), (std::vector<std::string>{"b", "a"}));

  // Usage of existing entries is carried over; an entry whose chat is corrupt
  // stays while its folder exists; an entry without a folder goes.
  ASSERT_TRUE(update_session_index_usage("a", usage(3)));
  // Makes b's chat unreadable while its folder stays. Its entry can then come only from the index,
  // which is why the merged list still shows the title "B" and the time 6.
  write_text(sessions / "b" / kChatSessionFileName, "corrupt");
  auto entries = parse_sessions_index(index_file_text()).value();
  entries.push_back({"gone", "G", 1, 1, 0, false, std::nullopt});
  ASSERT_TRUE(persist_sessions_index(entries));
  store(sessions / "c", chat("c", "C", 1));

  auto merged = reconcile_chat_sessions_impl();
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->size(), 3u);
  EXPECT_EQ(index_ids(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ((*merged)[1].usage, usage(3));
  // The unreadable chat keeps its earlier entry in full, so a damaged file does not make the
  // session vanish from the list.
  EXPECT_EQ((*merged)[0], (SessionIndexEntry{"b", "B", 1, 6, 0, false, std::nullopt}));

  // Nothing changed: the file is not rewritten.
  auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // Puts the index two hours into the past, so that any rewrite would show as a newer time. The
  // content alone could not tell a skipped write from an identical one.
  fs::last_write_time(index_file, old_time);
  ASSERT_TRUE(reconcile_chat_sessions_impl());
  EXPECT_EQ(fs::last_write_time(index_file), old_time);
}

// The command's answer is the listing of the entries the reconcile leaves in
// the index, whether it changed them or not, and the next listing shares it.
TEST_F(SessionCommandsTest, ReconcileAnswersTheListingOfItsEntries) {
  store(sessions / "a", chat("a", "A", 5, 1));
  store(sessions / "b", chat("b", "B", 6));
  // The index starts with only a session that has no folder, so the first round must both drop an
  // entry and add two. The second round finds everything in place, and the third adds one.
  ASSERT_TRUE(persist_sessions_index({{"gone", "G", 1, 1, 0, false, std::nullopt}}));
  for (const char* step : {"changed", "unchanged", "a folder added"}) {
    SCOPED_TRACE(step);
    if (std::string_view(step) == "a folder added") store(sessions / "c", chat("c", "C", 7, 2));
    auto text = reconcile_chat_sessions_listing();
    ASSERT_TRUE(text) << text.error();
    auto answered = parse_sessions_index(**text);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(*answered, parse_sessions_index(index_file_text()).value());
    EXPECT_EQ(*answered, reconcile_chat_sessions_impl().value());
    // Compares shared pointers, so the listing must be the very object the reconcile answered and
    // not just an equal text. It must hold even after the second reconcile in the line above.
    EXPECT_EQ(list_chat_sessions_impl().value(), *text);
  }
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"c", "b", "a"}));
}

// However the index left at start is wrong (written just before, so it is
// read again at each use), the first reconcile answers what the folders hold
// and the listing after it shares that answer.
TEST_F(SessionCommandsTest, TheFirstReconcileAnswersTheFoldersWhateverTheIndexSaid) {
  const std::string gone = R"({"id":"gone","title":"G","createdAt":1,"updatedAt":9,"messageCount":0,"starred":false})";
  const std::string old_a = R"({"id":"a","title":"Old","createdAt":1,"updatedAt":1,"messageCount":0,"starred":false})";
  // Each case leaves a different wrong index. The last one makes the index path itself a directory
  // with something inside, so it can neither be read as a file nor simply replaced by one.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> leave;
  } indexes[] = {
      {"an empty list", [](const fs::path& file) { write_text(file, "[]"); }},
      {"a gone session and an old entry", [&](const fs::path& file) { write_text(file, "[" + gone + "," + old_a + "]"); }},
      {"unparsable", [](const fs::path& file) { write_text(file, "[{\"id\":"); }},
      {"unreadable", [](const fs::path& file) { fs::create_directories(file / "in-the-way"); }},
  };
  const std::vector<SessionIndexEntry> on_disk = {{"b", "B", 1, 6, 0, false, std::nullopt},
                                                  {"a", "A", 1, 5, 1, false, std::nullopt}};
  for (const auto& index : indexes) {
    SCOPED_TRACE(index.name);
    // A home of its own for each case, gone at the end of the turn, so that no index or folder
    // carries over. The sessions folder is asked for again after it is set up.
    ostrel::test::TempHome start;
    const fs::path folder = *ostrel::infra::sessions_dir();
    store(folder / "a", chat("a", "A", 5, 1));
    store(folder / "b", chat("b", "B", 6));
    index.leave(folder / kSessionsIndexFileName);

    auto answer = reconcile_chat_sessions_listing();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(parse_sessions_index(**answer).value(), on_disk);
    EXPECT_EQ(list_chat_sessions_impl().value(), *answer);
    EXPECT_EQ(reconcile_chat_sessions_impl().value(), on_disk);
    ASSERT_TRUE(flush_sessions_index());
    // Where a directory stood in place of the index there may be no regular file to read. The
    // answers are checked in that case too, but the file only where there is one.
    if (fs::is_regular_file(folder / kSessionsIndexFileName)) {
      EXPECT_EQ(parse_sessions_index(read_text(folder / kSessionsIndexFileName)).value(), on_disk);
    }
  }
}

// Right after a save, while the index file does not hold it yet, the
// listing shows the saved chat.
TEST_F(SessionCommandsTest, TheListingAfterASaveShowsItBeforeTheFileHoldsIt) {
  ASSERT_TRUE(save_chat_session_impl(live, chat("a", "A", 5)));
  // Brings a to disk first, so that the file is known to hold exactly one entry when later writes
  // are held back.
  ASSERT_TRUE(flush_sessions_index());
  ostrel::test::SessionsIndexWriteHold hold;
  ASSERT_TRUE(save_chat_session_impl(live, chat("b", "B", 6)));
  ASSERT_TRUE(save_chat_session_impl(live, chat("a", "A2", 7)));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(listed().front().title, "A2");
  // Reads the file directly and finds only a, which proves that the listing above was answered
  // from newer entries than the file has.
  EXPECT_EQ(parse_sessions_index(read_text(index_file)).value().size(), 1u) << "the file is behind";
}

// A reconcile reads each stored chat for its header only, yet skips a file
// that is broken anywhere, its messages included, as a whole read would.
TEST_F(SessionCommandsTest, ReconcileSkipsChatsBrokenInTheirMessages) {
  store(sessions / "a", chat("a", "A", 5, 3));
  const std::string head = R"({"id":"ID","title":"T","createdAt":1,"updatedAt":9,)";
  // Works on a copy of the template and replaces the upper-case ID; the key is in lower case, so
  // the search finds the value and not the key.
  auto head_of = [&](std::string id) { return std::string(head).replace(head.find("ID"), 2, id); };
  // The three files have a good header and break later, each in its own way: a comma before a
  // closing brace, an escaped low surrogate without its partner, and a closing brace after the end
  // of the document. Stopping once the header is read would accept them all.
  write_text(sessions / "b" / kChatSessionFileName, head_of("b") + R"("messages":[{"role":"user",}]})");
  write_text(sessions / "c" / kChatSessionFileName, head_of("c") + R"("messages":[{"content":"\udc00"}]})");
  write_text(sessions / "d" / kChatSessionFileName, head_of("d") + R"("messages":[{"n":[1]}]}})");
  // Taken, though the scanner is not sure of its number: read whole.
  write_text(sessions / "e" / kChatSessionFileName, head_of("e") + R"("messages":[{"n":1e100},{}]})");

  auto reconciled = reconcile_chat_sessions_impl();
  ASSERT_TRUE(reconciled) << reconciled.error();
  // Only e and a remain, e first because 9 is later than 5. The count of 2 for e shows that its
  // messages were counted as well.
  EXPECT_EQ(*reconciled, (std::vector<SessionIndexEntry>{{"e", "T", 1, 9, 2, false, std::nullopt},
                                                         {"a", "A", 1, 5, 3, false, std::nullopt}}));
  EXPECT_EQ(parse_sessions_index(index_file_text()).value(), *reconciled);
}

// A reconcile answers a stored chat's header from an earlier read while its
// file is as it was; a file rewritten in place to the same size and the same
// modification time is read again, within the second of its last change and
// after, and one broken in the same way is refused as a whole read refuses it.
TEST_F(SessionCommandsTest, ReconcileReadsAStoredChatRewrittenInPlaceAgain) {
  const fs::path file = sessions / "a" / kChatSessionFileName;
  // Doubled braces are how fmt writes single ones. The titles used all have five letters and there
  // are two empty messages, so the texts have equal sizes and the count is 2 each time.
  auto text_titled = [](std::string_view title) {
    return fmt::format(R"({{"id":"a","title":"{}","createdAt":1,"updatedAt":5,"messages":[{{}},{{}}]}})", title);
  };
  struct stat first {};
  // Rewritten in place, with the modification time it had before.
  auto rewrite = [&](const std::string& text) {
    // Guards the case itself: a text of another length would be noticed by its size, and the test
    // would prove nothing about rewrites of the same size.
    ASSERT_EQ(text.size(), text_titled("Alpha").size());
    write_text(file, text);
    const struct timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  // Only a file changed a while before it is read is kept: wait until this one's change is a second old.
  auto wait_until_settled = [&] {
    // Bounds the wait, so that a clock which does not advance as expected ends in a failure and
    // not in an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      struct timespec now {};
      ::clock_gettime(CLOCK_REALTIME, &now);
      // Only whole seconds are compared, so a difference of 2 is needed to be sure that a full
      // second has passed. A change at 10.9 seen at 11.0 differs by 1 after a tenth of a second;
      // at 12.0 it differs by 2 and is 1.1 seconds old.
      if (now.tv_sec - info.st_ctim.tv_sec >= 2) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  auto reconciled_title = [&] {
    auto entries = reconcile_chat_sessions_impl();
    EXPECT_TRUE(entries) << entries.error();
    EXPECT_EQ(entries ? entries->size() : 0u, 1u);
    // Joins title and message count into one string, so a single comparison covers both. If there
    // is not exactly one entry the result is empty and matches no expected value.
    return entries && entries->size() == 1 ? (*entries)[0].title + "/" + std::to_string((*entries)[0].message_count)
                                           : std::string();
  };

  write_text(file, text_titled("Alpha"));
  ASSERT_EQ(::stat(file.c_str(), &first), 0);
  EXPECT_EQ(reconciled_title(), "Alpha/2");
  rewrite(text_titled("Bravo"));
  EXPECT_EQ(reconciled_title(), "Bravo/2") << "rewritten within the second of its last change";

  wait_until_settled();
  // The file has settled by now, so this read may be kept and the next one answered from it. The
  // rewrite that follows must then make the kept answer invalid.
  EXPECT_EQ(reconciled_title(), "Bravo/2");
  EXPECT_EQ(reconciled_title(), "Bravo/2") << "asked again";
  rewrite(text_titled("Delta"));
  EXPECT_EQ(reconciled_title(), "Delta/2") << "rewritten after it was kept";

  wait_until_settled();
  EXPECT_EQ(reconciled_title(), "Delta/2");
  std::string broken = text_titled("Delta");
  // Replaces three characters by three others, which breaks the JSON inside the messages while the
  // size stays the same, as the rewrite requires.
  broken.replace(broken.find("[{}"), 3, "[{,");
  rewrite(broken);
  // Asks for the header only. The folder must still report that it has a chat file, with an error
  // equal to that of a whole read, so both ways of reading agree on what is broken.
  auto examined = examine_session_folder(sessions / "a", StoredChatRead::header);
  EXPECT_TRUE(examined.has_chat_file);
  ASSERT_FALSE(examined.chat);
  EXPECT_EQ(examined.chat.error(), read_stored_chat_session(file).error());
}

TEST_F(SessionCommandsTest, ReconcileDropsHandEditedDuplicatesAndRefreshesUsage) {
  store(sessions / "a", chat("a", "A", 5));
  // The same entry twice is something only an edit by hand would leave. The reconcile must bring
  // it down to one entry per session.
  ASSERT_TRUE(persist_sessions_index({{"a", "A", 1, 5, 0, false, {}}, {"a", "A", 1, 5, 0, false, {}}}));
  // Answers the same usage for every folder, so the 8 in the result can only come from this
  // loader, as the index entries have none.
  set_usage_summary_loader([](const fs::path&) -> std::expected<SessionUsageSummary, std::string> {
    return usage(8);
  });
  auto merged = reconcile_chat_sessions_impl();
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->size(), 1u);
  EXPECT_EQ((*merged)[0].usage, usage(8));
  EXPECT_EQ(parse_sessions_index(index_file_text()).value(), *merged);
}

TEST_F(SessionCommandsTest, SyncWritesTheWholeTranscriptAndOffersItToMemory) {
  std::vector<ChatMarkdownIngestRequest> ingested;
  set_chat_markdown_ingest([&](const ChatMarkdownIngestRequest& r) { ingested.push_back(r); });

  // The messages cover the rules of the transcript: "##Plan" gets a space after its marks, an
  // empty message still gets its heading, and a role other than the exact "user" or "assistant" is
  // written as SYSTEM, which includes "User" with a capital.
  SyncChatHistoryRequest request{"fresh",
                                 {{"user", "##Plan"}, {"assistant", "ok"}, {"User", ""}, {"tool", "t"}},
                                 std::string("Trip")};
  auto path = sync_chat_history_impl(live, request);
  ASSERT_TRUE(path) << path.error();
  fs::path md = sessions / "fresh" / kChatMarkdownFileName;
  EXPECT_EQ(*path, md.string());
  std::string text = read_text(md);
  // The first "---" line with a blank line after it ends the header. Adding the 5 characters of
  // that mark gives the start of the messages.
  auto body_at = text.find("---\n\n");
  ASSERT_NE(body_at, std::string::npos);
  EXPECT_TRUE(text.starts_with("# Trip\n\nSession ID: fresh\nCreated: ")) << text;
  EXPECT_EQ(text.find("Loaded Skills:"), std::string::npos);
  EXPECT_EQ(text.substr(body_at + 5),
            "## [USER]\n\n## Plan\n\n## [ASSISTANT]\n\nok\n\n## [SYSTEM]\n\n\n\n## [SYSTEM]\n\nt\n\n");
  ASSERT_EQ(ingested.size(), 1u);
  EXPECT_EQ(ingested[0].session_id, "fresh");
  EXPECT_EQ(ingested[0].session_dir, sessions / "fresh");
  EXPECT_EQ(ingested[0].title, "Trip");

  // A title already in the state stays; loaded skills appear sorted, once each.
  SessionState state = get_session_state(live, "fresh").value();
  // The names are trimmed, blank ones dropped and repeated ones merged before sorting, so these
  // four become "a, b".
  state.skills.loaded_skills = {"b", " a", "a", "  "};
  update_session_state(live, "fresh", state);
  request.session_title = "Other";
  // With no messages the transcript ends right after its header. The earlier messages are gone,
  // which shows that each sync writes the file anew and does not append.
  request.messages = {};
  ASSERT_TRUE(sync_chat_history_impl(live, request));
  text = read_text(md);
  EXPECT_TRUE(text.starts_with("# Trip\n")) << text;
  EXPECT_NE(text.find("\nLoaded Skills: a, b\nLast Updated: "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("---\n\n"));
  EXPECT_EQ(ingested.back().loaded_skills_label, "a, b");

  // The loaded skills are also kept with the session's stored runtime state, and read back from
  // the folder alone, without the live store. A folder that does not exist gives no value.
  ASSERT_TRUE(persist_session_runtime_state(get_session_state(live, "fresh").value()));
  EXPECT_EQ(load_session_runtime_loaded_skill_context(sessions / "fresh"), "a, b");
  EXPECT_EQ(load_session_runtime_loaded_skill_context(sessions / "nowhere"), std::nullopt);

  // This command answers the session folder, while the sync above answers the path of the
  // transcript file. A missing title falls back to "Chat Session".
  auto untitled = write_chat_history_markdown_impl(live, {"plain", {}, std::nullopt});
  ASSERT_TRUE(untitled);
  EXPECT_EQ(*untitled, (sessions / "plain").string());
  EXPECT_TRUE(read_text(sessions / "plain" / kChatMarkdownFileName).starts_with("# Chat Session\n"));

  // Emptied first, so that the check at the end speaks only of the refused call: a refused sync
  // must offer nothing for ingestion.
  ingested.clear();
  auto refused = sync_chat_history_impl(live, {std::string("a\0b", 3), {}, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "session_id must not contain a NUL character");
  EXPECT_TRUE(ingested.empty());
}

TEST_F(SessionCommandsTest, DeleteRemovesEveryFolderStateAndIndexEntry) {
  store(sessions / "d", chat("d", "D", 1));
  store(sessions / "2024-01-01_d", chat("d", "D", 2));
  store(sessions / "x_d", chat("x_d", "not d", 3));
  store(sessions / "keep", chat("keep", "K", 4));
  ASSERT_TRUE(reconcile_chat_sessions_impl());
  // Creates a live state for d, so that its absence after the delete means it was removed and not
  // that it never existed.
  get_session_state(live, "d").value();

  auto removed = delete_chat_session_impl(live, "d");
  ASSERT_TRUE(removed) << removed.error();
  // Both folders of d are answered and removed. The folder x_d also ends in "_d" but stores
  // another id, so it stays on disk and in the index.
  EXPECT_EQ(*removed, (std::vector<std::string>{(sessions / "2024-01-01_d").string(), (sessions / "d").string()}));
  EXPECT_TRUE(fs::exists(sessions / "x_d"));
  EXPECT_FALSE(has_state("d"));
  EXPECT_EQ(index_ids(), (std::vector<std::string>{"keep", "x_d"}));
}

TEST_F(SessionCommandsTest, DeleteThatCannotMoveTheFolderAsideChangesNothing) {
  const ostrel::test::ModesBindRoot modes_bind{};
  store(sessions / "r", chat("r", "R", 1));
  store(sessions / "2024_r", chat("r", "R", 2));
  ASSERT_TRUE(persist_sessions_index({{"r", "R", 1, 1, 0, false, {}}}));
  // On disk before the folder turns read-only: the background write would fail there.
  ASSERT_TRUE(flush_sessions_index());
  // Without write permission on the parent, entries can be read but not renamed, so moving a
  // session folder aside fails at the first one.
  fs::permissions(sessions, fs::perms::owner_read | fs::perms::owner_exec);
  auto failed = delete_chat_session_impl(live, "r");
  // Restored before any ASSERT can leave the test, since a folder still without write permission
  // would get in the way of later cleaning up.
  fs::permissions(sessions, fs::perms::owner_all);
  ASSERT_FALSE(failed);
  // The message names the folder that could not be moved. The checks below make sure that both
  // folders and the index entry are still there, so the delete can be tried again.
  EXPECT_TRUE(failed.error().starts_with("Failed to delete session folder " + (sessions / "2024_r").string() + ": "))
      << failed.error();
  EXPECT_TRUE(fs::exists(sessions / "r" / kChatSessionFileName));
  EXPECT_TRUE(fs::exists(sessions / "2024_r" / kChatSessionFileName));
  EXPECT_EQ(index_ids(), std::vector<std::string>{"r"});
}

// A folder is first renamed to a trash name, which no listing shows; what
// cannot be removed after that (or what a crash leaves) waits for the next start.
TEST_F(SessionCommandsTest, DeletedSessionIsGoneEvenWhenItsTrashCannotBeRemovedYet) {
  const ostrel::test::ModesBindRoot modes_bind{};
  store(sessions / "r", chat("r", "R", 1));
  fs::create_directories(sessions / "r" / "locked" / "inner");
  // Takes write permission from the inner folder only. Its child cannot be removed then, but
  // renaming r needs write permission on the sessions folder alone and still succeeds.
  fs::permissions(sessions / "r" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_TRUE(reconcile_chat_sessions_impl());
  auto removed = delete_chat_session_impl(live, "r");
  ASSERT_TRUE(removed) << removed.error();
  // The answer gives the folder's own path as it was before, not the trash name it was moved to.
  EXPECT_EQ(*removed, std::vector<std::string>{(sessions / "r").string()});
  EXPECT_FALSE(fs::exists(sessions / "r"));
  EXPECT_TRUE(index_ids().empty());
  auto again = get_chat_session_impl("r");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  auto reconciled = reconcile_chat_sessions_impl();
  ASSERT_TRUE(reconciled);
  EXPECT_TRUE(reconciled->empty());
  // Finds the renamed folder by its trash name and makes the locked part writable again, so that
  // the test's files can be removed.
  for (const auto& entry : fs::directory_iterator(sessions)) {
    if (is_session_trash_name(entry.path().filename().native())) {
      fs::permissions(entry.path() / "locked", fs::perms::owner_all);
    }
  }
}

TEST_F(SessionCommandsTest, IdsThatCannotNameAFolderAreRefusedAndTouchNoOtherSession) {
  store(sessions / "default", chat("default", "Mine", 1));
  write_text(sessions / "default" / "chat.md", "# Mine\n");
  const std::string empty = "session_id must not be empty";
  // " . " is refused as \".\", so the id is trimmed before it is judged, and the ideographic space
  // U+3000 counts as blank as well. The length limit applies to the folder name in bytes.
  const struct {
    std::string id;
    std::string error;
  } cases[] = {
      {"..", "session_id must not be \"..\": it cannot name a session folder"},
      {" . ", "session_id must not be \".\": it cannot name a session folder"},
      {"", empty},
      {" \t\u3000", empty},
      {std::string(256, 'x'), "session_id is too long: its folder name would have 256 bytes, at most 255"},
      {std::string("a\0b", 3), "session_id must not contain a NUL character"},
      {".session-trash-0011", "session_id must not begin with \".session-trash-\": the name is reserved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SyncChatHistoryRequest sync{c.id, {{"user", "hello"}}, std::string("T")};
    std::vector<std::string> errors;
    // A generic lambda, because the five commands have different result types. It keeps the error,
    // or the word "accepted", which matches no expected message.
    auto note = [&](const auto& result) { errors.push_back(result ? std::string("accepted") : result.error()); };
    note(sync_chat_history_impl(live, sync));
    note(save_chat_session_impl(live, chat(c.id, "T", 2)));
    note(get_chat_session_impl(c.id));
    note(delete_chat_session_impl(live, c.id));
    note(get_session_workspace_path_impl(live, c.id));
    // Each command must refuse the id with the same words, so the check cannot be present in some
    // of them and absent in others.
    EXPECT_EQ(errors, std::vector<std::string>(5, c.error));
  }
  EXPECT_EQ(read_text(sessions / "default" / "chat.md"), "# Mine\n");
  EXPECT_EQ(read_stored_chat_session(sessions / "default" / kChatSessionFileName)->title, "Mine");
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(sessions)) left.push_back(entry.path().filename());
  // Lists the folder itself, so a stray folder made by any of the refused calls would show up
  // here.
  EXPECT_EQ(left, std::vector<fs::path>{"default"});

  // The longest name allowed, one byte below the refused case, must still be saved in a folder
  // with its full name.
  std::string longest(255, 'y');
  EXPECT_TRUE(save_chat_session_impl(live, chat(longest, "T", 2)));
  EXPECT_TRUE(fs::exists(sessions / longest / kChatSessionFileName));
}

// "a:b", "a/b" and "a_b" all have the safe form "a_b"; whichever comes first
// gets that folder, the others get folders of their own, in either order.
TEST_F(SessionCommandsTest, IdsSharingAPathSafeNameKeepSeparateFolders) {
  // In the first order the id that is its own safe form comes first, in the second it comes last.
  // There c/d takes the folder c_d, and the session c_d itself has to get another.
  const std::vector<std::vector<std::string>> orders = {{"a_b", "a:b", "a/b"}, {"c/d", "c:d", "c_d"}};
  for (const auto& ids : orders) {
    for (const auto& id : ids) ASSERT_TRUE(save_chat_session_impl(live, chat(id, "Title " + id, 5)));
    for (const auto& id : ids) {
      auto got = get_chat_session_impl(id);
      ASSERT_TRUE(got && *got) << id;
      EXPECT_EQ((*got)->title, "Title " + id);
    }
    SyncChatHistoryRequest sync{ids[1], {{"user", "only for " + ids[1]}}, std::nullopt};
    auto written = sync_chat_history_impl(live, sync);
    ASSERT_TRUE(written);
    for (const auto& id : ids) {
      auto folder = select_canonical_session_folder(id);
      ASSERT_TRUE(folder && *folder);
      // Only the session in the middle was synced, so its text must be in its own transcript and
      // missing from the two others that share the safe name.
      bool has_text = read_text(**folder / "chat.md").find("only for") != std::string::npos;
      EXPECT_EQ(has_text, id == ids[1]) << id;
    }
    auto removed = delete_chat_session_impl(live, ids[2]);
    ASSERT_TRUE(removed);
    // Exactly one folder may go. The loop after it reads the two remaining sessions to show that
    // their folders were left alone.
    EXPECT_EQ(removed->size(), 1u);
    for (std::size_t i = 0; i < 2; ++i) {
      auto got = get_chat_session_impl(ids[i]);
      ASSERT_TRUE(got && *got) << ids[i];
      EXPECT_EQ((*got)->title, "Title " + ids[i]);
    }
  }
  // All four have the same time, so the expected order follows the bytes of the ids: a colon sorts
  // before an underscore, and a slash before a colon.
  EXPECT_EQ(index_ids(), (std::vector<std::string>{"a:b", "a_b", "c/d", "c:d"}));
}

// A session used before its first save records its id in its transcript
// header, so the save lands in the same folder.
TEST_F(SessionCommandsTest, SessionUsedBeforeItsFirstSaveKeepsItsFolder) {
  store(sessions / "p_q", chat("p_q", "Other", 1));
  // Asking for the state already gives the session a folder. As p_q is taken by another session,
  // p:q must get a different one.
  fs::path used = get_session_state(live, "p:q").value().session_dir;
  EXPECT_NE(used, sessions / "p_q");
  SessionStore later;  // a later run, with nothing live
  ASSERT_TRUE(save_chat_session_impl(later, chat("p:q", "Mine", 2)));
  EXPECT_EQ(find_session_state(later, "p:q")->session_dir, used);
  EXPECT_EQ(read_stored_chat_session(used / kChatSessionFileName)->title, "Mine");
  EXPECT_EQ(read_stored_chat_session(sessions / "p_q" / kChatSessionFileName)->title, "Other");
}

// Where a session's folder is is remembered; a folder moved or removed behind
// the program is looked for again, never written to where it was.
TEST_F(SessionCommandsTest, FolderMovedOrRemovedBehindTheProgramIsFoundAgain) {
  ASSERT_TRUE(save_chat_session_impl(live, chat("s", "Mine", 2)));
  ASSERT_EQ(get_chat_session_impl("s").value()->title, "Mine");

  fs::rename(sessions / "s", sessions / "2024_s");
  auto moved = get_chat_session_impl("s");
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->title, "Mine");
  // An empty store has no state that remembers the old folder, so the save must find the renamed
  // one by looking on disk.
  SessionStore later;
  ASSERT_TRUE(save_chat_session_impl(later, chat("s", "Mine again", 3)));
  // The old path must not come back, as that would split the session over two folders.
  EXPECT_FALSE(fs::exists(sessions / "s"));
  EXPECT_EQ(read_stored_chat_session(sessions / "2024_s" / kChatSessionFileName)->title, "Mine again");
  EXPECT_EQ(select_canonical_session_folder("s").value(), sessions / "2024_s");

  fs::remove_all(sessions / "2024_s");
  auto removed = get_chat_session_impl("s");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, std::nullopt);
  EXPECT_EQ(select_canonical_session_folder("s").value(), std::nullopt);
  // The same store still has a state that points to the removed folder. The save must start over
  // under the plain name.
  ASSERT_TRUE(save_chat_session_impl(later, chat("s", "Fresh", 4)));
  EXPECT_EQ(read_stored_chat_session(sessions / "s" / kChatSessionFileName)->title, "Fresh");
}

// A reconcile reads the folders without holding the index: what a save or a
// delete changes meanwhile is kept, neither undone nor brought back.
TEST_F(SessionCommandsTest, ReconcileKeepsChangesMadeWhileItReadsTheFolders) {
  // Three hundred folders make the reconcile long enough for saves and deletes to fall within it.
  // The checks hold for any timing, so the test does not depend on where they fall.
  for (int i = 0; i < 300; ++i) store(sessions / ("old-" + std::to_string(i)), chat("old-" + std::to_string(i), "Old", 5));
  ASSERT_TRUE(reconcile_chat_sessions_impl());
  std::thread reconciling([] { ASSERT_TRUE(reconcile_chat_sessions_impl()); });
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(save_chat_session_impl(live, chat("new-" + std::to_string(i), "New", 9)));
    ASSERT_TRUE(delete_chat_session_impl(live, "old-" + std::to_string(i)));
  }
  reconciling.join();
  auto entries = listed();
  // Of the 300 old sessions 20 are deleted and 20 new ones saved, which leaves 300. The loop below
  // checks the ids too, since a lost save and a revived delete would cancel out in the count.
  EXPECT_EQ(entries.size(), 300u);
  for (int i = 0; i < 20; ++i) {
    auto has = [&](const std::string& id) {
      return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
    };
    EXPECT_TRUE(has("new-" + std::to_string(i))) << i;
    EXPECT_FALSE(has("old-" + std::to_string(i))) << i;
  }
  EXPECT_EQ(parse_sessions_index(index_file_text()).value(), entries);
}

// A save killed between writing a temporary file and renaming it leaves each
// file either as it was or as it was meant to be.
TEST_F(SessionCommandsTest, KilledSaveLeavesOldOrNewFiles) {
  ASSERT_TRUE(save_chat_session_impl(live, chat("k", "Before", 1)));
  const std::string chat_before = read_text(sessions / "k" / kChatSessionFileName);
  const std::string index_before = index_file_text();

  // The order of the two rounds matters: the first must leave the chat as it was, and only the
  // second lets the new chat through, after which the file says "After".
  for (int die_at_write : {1, 2}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Counter and hook are set after the fork and so exist only in the child; the parent goes on
      // writing without a fault.
      int writes = 0;
      ostrel::infra::set_atomic_write_fault_hook_for_tests([&](const fs::path&) {
        // _exit ends the process at once, without destructors or exit handlers, much as a kill
        // would. The code 42 tells this end from the normal one, so a hook that was never reached
        // fails the check of the exit status.
        if (++writes == die_at_write) ::_exit(42);
      });
      (void)save_chat_session_impl(live, chat("k", "After", 2));
      (void)flush_sessions_index();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);

    auto stored = read_stored_chat_session(sessions / "k" / kChatSessionFileName);
    ASSERT_TRUE(stored) << stored.error();
    auto index = parse_sessions_index(index_file_text());
    ASSERT_TRUE(index) << index.error();
    if (die_at_write == 1) {
      EXPECT_EQ(read_text(sessions / "k" / kChatSessionFileName), chat_before);
    } else {
      EXPECT_EQ(stored->title, "After");
    }
    // In both rounds the child dies before the index is replaced. The old index must still be
    // complete, even in the second round where the chat file is already newer.
    EXPECT_EQ(index_file_text(), index_before);
  }
}

}  // namespace
