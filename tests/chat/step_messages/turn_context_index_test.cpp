// Reading the session's turn context index back.
#include <gtest/gtest.h>

#include <filesystem>

#include "context_packs/context_packs.hpp"
#include "infra/files/atomic_file.hpp"
#include "support/temp_home.hpp"

namespace ostrel::chat {
namespace {

class TurnContextIndexReadBack : public ::testing::Test {
 protected:
  // Only the path is set here. The directory does not exist yet, which is why the first load in
  // the test below finds nothing.
  TurnContextIndexReadBack() {
    session.id = "s1";
    session.session_dir = home.path() / "sessions" / "s1";
  }
  test::TempHome home;
  runtime::SessionState session;
};

TEST_F(TurnContextIndexReadBack, GivesWhatTheTurnWrote) {
  EXPECT_FALSE(context_packs::load_turn_context_index(session)) << "no file yet";
  // The reference goes in with spaces around it and comes back as the summary line "a.txt", so it
  // is trimmed on the way.
  ASSERT_TRUE(context_packs::append_turn_context_record(
      session, {.request_id = "r1", .tool_call_id = "c1", .tool_name = "files", .status = "completed",
                .input = infra::Json::object(), .result_digest = infra::Json::object(), .key_refs = {" a.txt "}}));
  // Written to the same index as the record above; the load below must show both, so neither write
  // may replace the other's part.
  ASSERT_TRUE(context_packs::upsert_turn_context_diagnostic(session, {.request_id = "r1", .last_step = 2}));
  const auto index = context_packs::load_turn_context_index(session);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->records.size(), 1u);
  EXPECT_EQ(index->records[0]["tool_call_id"], "c1");
  EXPECT_EQ(index->summary_lines, (std::vector<std::string>{"a.txt"}));
  ASSERT_EQ(index->turn_diagnostics.size(), 1u);
  EXPECT_EQ(index->turn_diagnostics[0]["last_step"], 2);
}

// Two ways to be unusable: text that does not parse, and valid JSON whose top level is an array,
// not an object.
TEST_F(TurnContextIndexReadBack, UnreadableFilesGiveNothing) {
  for (const char* text : {"{not json", "[1, 2]"}) {
    SCOPED_TRACE(text);
    // Needed before the write, and harmless in the second round, when the directory is already
    // there.
    std::filesystem::create_directories(session.session_dir);
    ASSERT_TRUE(infra::write_file_atomic(session.session_dir / context_packs::turn_context_index_file_name, text));
    EXPECT_FALSE(context_packs::load_turn_context_index(session));
  }
}

}  // namespace
}  // namespace ostrel::chat
