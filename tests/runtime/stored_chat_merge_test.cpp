/*
 * Checks how a save of a chat is combined with the stored copy when the saver worked from an older
 * one. The first tests call merge_stale_chat_save on chats built in memory and look at order, text
 * and progress. The fixture tests go through save_chat_session_impl to a session file, where the
 * revision named by the save decides between replacing and merging. They run several saves on one
 * file, so the revision expected at the end depends on how many came before.
 */
#include "runtime/stored_chat_merge.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/session_commands.hpp"
#include "support/session_store_fixture.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel::runtime;
namespace fs = std::filesystem;
using ostrel::infra::OrderedJson;

// The role comes from the first letter of the id: "a1" is an assistant message, "q1" a user one.
// Without a status the completionStatus key is left out altogether, which is how these cases write
// an unfinished answer.
OrderedJson message(const std::string& id, const std::string& content, const char* status = nullptr) {
  OrderedJson m = {{"id", id}, {"role", id.starts_with("a") ? "assistant" : "user"}, {"content", content}};
  if (status) m["completionStatus"] = status;
  return m;
}

// The id is fixed, so saves of these chats land in the one file the fixture reads back. An empty
// vector becomes an empty JSON array, not null, and stands for a cleared chat.
StoredChatSession chat(std::vector<OrderedJson> messages, std::optional<std::uint64_t> revision,
                       std::uint64_t updated_at = 10) {
  StoredChatSession c;
  c.id = "shared";
  c.title = "Shared";
  c.created_at = 1;
  c.updated_at = updated_at;
  c.messages = OrderedJson(std::move(messages));
  c.revision = revision;
  return c;
}

std::vector<std::string> contents(const OrderedJson& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m["content"].get<std::string>());
  return out;
}

// The stored messages a stale save lacks go back after the message they
// followed; what both hold is the saver's unless only the stored one is finished.
TEST(StaleChatSaveMerge, PutsBackWhatTheSaverNeverSaw) {
  struct Case {
    const char* name;
    std::vector<OrderedJson> stored;
    std::vector<OrderedJson> saved;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"another page's turn goes before the saver's new one",
       {message("q1", "Q1"), message("a1", "A1", "done"), message("q2", "B asks"), message("a2", "B hears", "done")},
       {message("q1", "Q1"), message("a1", "A1", "done"), message("q3", "A asks"), message("a3", "A hears")},
       {"Q1", "A1", "B asks", "B hears", "A asks", "A hears"}},
      {"messages before any the saver has stay first",
       {message("q0", "Older"), message("q1", "Q1")},
       {message("q1", "Q1"), message("q2", "Q2")},
       {"Older", "Q1", "Q2"}},
      {"the saver's newer text of a message both hold wins",
       {message("q1", "Q1"), message("a1", "Lis")},
       {message("q1", "Q1"), message("a1", "Lisbon", "done")},
       {"Q1", "Lisbon"}},
      {"an unfinished copy never replaces a finished answer",
       {message("q1", "Q1"), message("a1", "Lisbon is the capital.", "done")},
       {message("q1", "Q1"), message("a1", "Lis"), message("q2", "Q2")},
       {"Q1", "Lisbon is the capital.", "Q2"}},
      {"a save with nothing new keeps everything stored",
       {message("q1", "Q1"), message("a1", "A1", "done")},
       {},
       {"Q1", "A1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Revisions 3 and 1 make the saved copy the older one. In the first case q2 and a2 follow a1
    // in the stored chat, so they go in right after a1 and the saver's q3 and a3 come behind them.
    auto merged = merge_stale_chat_save(chat(c.stored, 3), chat(c.saved, 1));
    EXPECT_EQ(contents(merged.messages), c.expected);
  }
}

TEST(StaleChatSaveMerge, KeepsTheProgressOfMessagesItPutsBackAndTheLaterTime) {
  std::vector<OrderedJson> held = {message("q1", "Q1"), message("a1", "A1", "done"), message("a2", "B", "done")};
  StoredChatSession stored = chat(held, 2, 50);
  stored.progress_by_message_id["a1"] = OrderedJson::array({"stored a1"});
  stored.progress_by_message_id["a2"] = OrderedJson::array({"stored a2"});
  std::vector<OrderedJson> sent = {message("q1", "Q1"), message("a1", "A1 streaming")};
  // This copy lacks a2 and holds a1 without a status. The finished stored a1 wins, and its
  // progress must come from the same side as its text. The time is the later of 50 and 40.
  StoredChatSession saved = chat(sent, 1, 40);
  saved.progress_by_message_id["a1"] = OrderedJson::array({"saved a1"});
  auto merged = merge_stale_chat_save(stored, saved);
  EXPECT_EQ(merged.progress_by_message_id["a1"], OrderedJson::array({"stored a1"}));
  EXPECT_EQ(merged.progress_by_message_id["a2"], OrderedJson::array({"stored a2"}));
  EXPECT_EQ(merged.updated_at, 50u);
  EXPECT_EQ(merged.title, "Shared");
}

struct ChatSaveRevisionsTest : ostrel::test::SessionStoreTest {
  SessionStore live;
  fs::path file = sessions / "shared" / kChatSessionFileName;

  // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a value.
  // A failed read is recorded and yields an empty chat, so the caller's checks go on.
  StoredChatSession stored() {
    auto read = read_stored_chat_session(file);
    EXPECT_TRUE(read) << read.error();
    return read.value_or(StoredChatSession{});
  }
};

// A save that names the stored revision replaces the chat whole (the user may
// have cleared or edited it); one from an older copy, or naming none while the
// stored chat has one, keeps the stored messages.
TEST_F(ChatSaveRevisionsTest, OnlyASaveOfTheStoredRevisionReplacesTheChatWhole) {
  auto first = save_chat_session_impl(live, chat({message("q1", "Q1"), message("a1", "A1", "done")}, std::nullopt));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->revision, 1u);
  EXPECT_EQ(stored().revision, 1u);

  auto cleared = save_chat_session_impl(live, chat({}, 1));
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_FALSE(cleared->merged);
  EXPECT_EQ(cleared->revision, 2u);
  EXPECT_TRUE(stored().messages.empty());

  // This save takes the chat to revision 3. The saves below name none, 1 and 7 while 3, 4 and 5
  // are stored, so a number ahead of the stored one is merged too. A merge also counts the
  // revision up, which gives 6 at the end.
  ASSERT_TRUE(save_chat_session_impl(live, chat({message("q2", "Q2")}, 2)));
  for (auto revision : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{1}, std::optional<std::uint64_t>{7}}) {
    SCOPED_TRACE(revision.value_or(0));
    auto stale = save_chat_session_impl(live, chat({}, revision));
    ASSERT_TRUE(stale) << stale.error();
    EXPECT_TRUE(stale->merged);
    EXPECT_EQ(contents(stored().messages), std::vector<std::string>{"Q2"});
    EXPECT_EQ(stale->entry.message_count, 1u);
  }
  EXPECT_EQ(stored().revision, 6u);
}

// A chat written before revisions were kept reads as revision 0: a save of
// that copy replaces it whole, and it is written with its revision from then on.
TEST_F(ChatSaveRevisionsTest, AChatStoredWithoutARevisionLoadsAndSavesAsBefore) {
  fs::create_directories(file.parent_path());
  ostrel::test::write_text(file, R"({"id": "shared", "title": "Old", "createdAt": 1, "updatedAt": 2,
    "messages": [{"id": "q1", "role": "user", "content": "Q1"}], "starred": false})");
  auto read = get_chat_session_impl("shared");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->revision, std::nullopt);
  EXPECT_EQ(contents((*read)->messages), std::vector<std::string>{"Q1"});

  // The copy keeps its empty revision, which matches a stored chat that has none, so this save
  // replaces the messages and writes revision 1.
  StoredChatSession edited = **read;
  edited.messages = OrderedJson::array({message("q9", "Edited")});
  auto saved = save_chat_session_impl(live, edited);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_FALSE(saved->merged);
  EXPECT_EQ(contents(stored().messages), std::vector<std::string>{"Edited"});
  EXPECT_EQ(stored().revision, 1u);
  EXPECT_NE(ostrel::test::read_text(file).find("\"revision\": 1"), std::string::npos);
}

}  // namespace
