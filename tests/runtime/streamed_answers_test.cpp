// The records of answers a killed run was streaming, settled into their
// stored chats at the next start: which message each marks, which text it
// keeps, and which records go.
#include "runtime/streamed_answers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/session_commands.hpp"
#include "runtime/session_folders.hpp"
#include "support/session_store_fixture.hpp"
#include "support/text_files.hpp"

namespace {

using namespace ostrel::runtime;
namespace fs = std::filesystem;
using ostrel::infra::OrderedJson;

constexpr std::string_view kCut = "Error: The core stopped running this request before the answer was complete.";

struct StreamedAnswersTest : ostrel::test::SessionStoreTest {
  SessionStore live;
  fs::path records = *ostrel::infra::app_state_dir() / "streamed_answers";

  // A stored chat: a question, then the answer of request `r1` as a page left it.
  void store_chat(const std::string& id, OrderedJson answer) {
    StoredChatSession chat;
    chat.id = id;
    chat.title = "Cut";
    chat.created_at = 1;
    chat.updated_at = 2;
    chat.messages = OrderedJson::array({{{"id", "u1"}, {"role", "user"}, {"content", "Tell me"}}, std::move(answer)});
    ASSERT_TRUE(save_chat_session_impl(live, chat));
  }
  OrderedJson stored_answer(const std::string& id) {
    auto chat = get_chat_session_impl(id);
    EXPECT_TRUE(chat && *chat);
    return chat && *chat ? (*chat)->messages.back() : OrderedJson();
  }
  std::size_t records_left() {
    std::size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec)) ++count;
    return count;
  }
};

TEST_F(StreamedAnswersTest, AnUnfinishedAnswerGetsTheLongerTextAndIsMarkedCutOff) {
  struct Case {
    const char* name;
    std::string stored;  // what the page last stored of the answer
    std::string streamed;  // what the record holds
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"the record is newer", "Half", "Half of the answer ", "Half of the answer\n\n" + std::string(kCut)},
      {"the page saved later", "Half of the answer so far", "Half of", "Half of the answer so far\n\n" + std::string(kCut)},
      {"nothing streamed", "", "", std::string(kCut)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string session = "s" + std::to_string(++n);
    store_chat(session, {{"id", "a1"}, {"role", "assistant"}, {"content", c.stored}, {"requestId", "r1"}});
    ASSERT_TRUE(write_streamed_answer({.request_id = "r1", .session_id = session, .text = c.streamed}));
    settle_streamed_answers_after_crash(live);

    const OrderedJson answer = stored_answer(session);
    EXPECT_EQ(answer.value("content", ""), c.kept);
    EXPECT_EQ(answer.value("completionStatus", ""), "interrupted");
    EXPECT_EQ(answer.value("id", ""), "a1");
    EXPECT_EQ(records_left(), 0u);
  }
}

TEST_F(StreamedAnswersTest, AFinishedAnswerAnotherRequestsOrAMissingChatIsLeftAsItIsAndTheRecordGoes) {
  const OrderedJson done{{"id", "a1"}, {"role", "assistant"}, {"content", "Whole"}, {"requestId", "r1"},
                         {"completionStatus", "done"}};
  store_chat("finished", done);
  ASSERT_TRUE(write_streamed_answer({.request_id = "r1", .session_id = "finished", .text = "Wh"}));
  const OrderedJson other{{"id", "a2"}, {"role", "assistant"}, {"content", "Te"}, {"requestId", "r-other"}};
  store_chat("other", other);
  ASSERT_TRUE(write_streamed_answer({.request_id = "r2", .session_id = "other", .text = "Text"}));
  ASSERT_TRUE(write_streamed_answer({.request_id = "r3", .session_id = "never-stored", .text = "Lost"}));
  ostrel::test::write_text(records / "0123456789abcdef0123456789abcdef.json", "{\"half\":");
  // A record whose session id names no session folder (written by hand, say).
  ASSERT_TRUE(write_streamed_answer({.request_id = "r4", .session_id = "..", .text = "Lost"}));

  settle_streamed_answers_after_crash(live);
  EXPECT_EQ(stored_answer("finished"), done);
  EXPECT_EQ(stored_answer("other"), other);
  EXPECT_FALSE(get_chat_session_impl("never-stored").value().has_value());
  EXPECT_EQ(records_left(), 0u);
}

// What a version of the program that kept no records left when it was
// killed mid-answer: an empty assistant message without a status. The next
// start marks it cut off as a record's answer is; every other message stays.
TEST_F(StreamedAnswersTest, AnAnswerLeftEmptyWithoutARecordIsMarkedCutOff) {
  const std::vector<std::pair<std::string, OrderedJson>> left_empty = {
      {"empty", {{"id", "a1"}, {"role", "assistant"}, {"content", ""}, {"requestId", "r1"}}},
      {"blank", {{"id", "a1"}, {"role", "assistant"}, {"content", " \n"}, {"requestId", "r1"}}},
      {"no-content", {{"id", "a1"}, {"role", "assistant"}, {"requestId", "r1"}}},
  };
  const std::vector<std::pair<std::string, OrderedJson>> kept = {
      {"with-text", {{"id", "a1"}, {"role", "assistant"}, {"content", "Half"}, {"requestId", "r1"}}},
      {"finished", {{"id", "a1"}, {"role", "assistant"}, {"content", ""}, {"completionStatus", "done"}}},
      {"question", {{"id", "a1"}, {"role", "user"}, {"content", ""}}},
  };
  for (const auto* group : {&left_empty, &kept})
    for (const auto& [id, answer] : *group) store_chat(id, answer);
  settle_streamed_answers_after_crash(live);

  for (const auto& [id, answer] : left_empty) {
    SCOPED_TRACE(id);
    OrderedJson expected = answer;
    expected["content"] = kCut;
    expected["completionStatus"] = "interrupted";
    EXPECT_EQ(stored_answer(id), expected);
  }
  for (const auto& [id, answer] : kept) EXPECT_EQ(stored_answer(id), answer) << id;
}

// A later start looks only at the chats changed since the last one looked:
// one untouched since is not read again.
TEST_F(StreamedAnswersTest, ALaterStartLooksOnlyAtTheChatsChangedSince) {
  settle_streamed_answers_after_crash(live);
  const OrderedJson empty{{"id", "a1"}, {"role", "assistant"}, {"content", ""}, {"requestId", "r1"}};
  store_chat("old", empty);
  store_chat("new", empty);
  // The old chat's file as an earlier run left it, an hour before that start.
  auto old_dir = select_canonical_session_folder("old");
  ASSERT_TRUE(old_dir && *old_dir);
  const fs::path old_file = **old_dir / kChatSessionFileName;
  fs::last_write_time(old_file, fs::last_write_time(old_file) - std::chrono::hours(1));

  settle_streamed_answers_after_crash(live);
  EXPECT_EQ(stored_answer("old"), empty);
  EXPECT_EQ(stored_answer("new").value("completionStatus", ""), "interrupted");
}

}  // namespace
