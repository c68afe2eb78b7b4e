// The turn context index read back from a damaged or hand-edited file: a
// member of the wrong type never stops a record from being stored.
#include <gtest/gtest.h>

#include <filesystem>

#include "context_packs/context_packs.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::context_packs {
namespace {

TEST(TurnContextIndexFile, MembersOfTheWrongTypeAreNoMatchAndNothingThrows) {
  test::TempHome home;
  runtime::SessionState session;
  session.id = "s1";
  session.session_dir = home.path() / "sessions" / "s1";
  std::filesystem::create_directories(session.session_dir);
  const auto file = session.session_dir / "turn_context_index.json";
  const ToolContinuityRecord record{.request_id = "r1", .step = 1, .tool_call_id = "c1", .tool_name = "files",
                                    .status = "completed"};

  test::write_text(file, R"({"schema_version":"4","records":[{"tool_call_id":"old"}]})");
  ASSERT_TRUE(append_turn_context_record(session, record));
  auto fresh = infra::Json::parse(test::read_text(file));
  EXPECT_EQ(fresh["schema_version"], 4);
  EXPECT_EQ(fresh["records"].size(), 1u) << "a file of another version starts afresh";

  test::write_text(file, R"({"schema_version":4,"records":[{"tool_call_id":7}],"turn_diagnostics":[{"request_id":3}]})");
  ASSERT_TRUE(append_turn_context_record(session, record));
  ASSERT_TRUE(upsert_turn_context_diagnostic(session, TurnDiagnosticRecord{.request_id = "r1"}));
  auto kept = infra::Json::parse(test::read_text(file));
  EXPECT_EQ(kept["records"].size(), 2u);
  EXPECT_EQ(kept["turn_diagnostics"].size(), 2u);
}

}  // namespace
}  // namespace ostrel::context_packs
