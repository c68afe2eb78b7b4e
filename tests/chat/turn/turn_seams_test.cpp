// The least behaviour of the turn's neighbour seams that the turn relies on:
// the reply language and the session's turn context files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "context_packs/context_packs.hpp"
#include "chat/turn_setup/reply_language.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

TEST(ReplyLanguage, TheRequestsLanguageWinsOnlyWhenItIsOneOfTheThree) {
  struct Case {
    std::optional<std::string> request, preference;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ZH ", "ja", "cn"}, {"zh-CN", "ja", "ja"}, {std::nullopt, "En", "en"},
      {std::nullopt, std::nullopt, "en"}, {"fr", "fr", "en"}, {"ja", "zh", "ja"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_effective_chat_language(c.request, c.preference), c.expected)
        << c.request.value_or("-") << " / " << c.preference.value_or("-");
}

class TurnContextFiles : public ::testing::Test {
 protected:
  TurnContextFiles() {
    session.id = "s1";
    session.session_dir = home.path() / "sessions" / "s1";
  }
  Json index() const { return Json::parse(test::read_text(session.session_dir / context_packs::turn_context_index_file_name)); }
  static context_packs::ToolContinuityRecord record(std::string call_id, std::vector<std::string> key_refs = {}) {
    return context_packs::ToolContinuityRecord{.request_id = "r1", .step = 1, .tool_call_id = std::move(call_id),
                                .tool_name = "files", .status = "completed", .input = Json::object(),
                                .result_digest = Json::object(), .key_refs = std::move(key_refs),
                                .created_at = "2026-01-01T00:00:00+00:00"};
  }
  static context_packs::TurnDiagnosticRecord diagnostic(std::string request_id, std::uint32_t step) {
    return context_packs::TurnDiagnosticRecord{.request_id = std::move(request_id), .last_step = step};
  }

  test::TempHome home;
  runtime::SessionState session;
};

TEST_F(TurnContextFiles, RecordsReplaceTheirCallIdAndOnlyTheNewest24Stay) {
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(context_packs::append_turn_context_record(session, record("c" + std::to_string(i))));
  ASSERT_TRUE(context_packs::append_turn_context_record(session, record("c29")));
  ASSERT_TRUE(context_packs::append_turn_context_record(session, record(" ")));
  ASSERT_TRUE(context_packs::append_turn_context_record(session, record(" ")));
  const Json stored = index();
  EXPECT_EQ(stored["schema_version"], 4);
  EXPECT_EQ(stored["session_id"], "s1");
  ASSERT_EQ(stored["records"].size(), 24u);
  EXPECT_EQ(stored["records"][0]["tool_call_id"], "c8");
  EXPECT_EQ(stored["records"][21]["tool_call_id"], "c29") << "moved to the end, not kept twice";
  EXPECT_EQ(stored["records"][22]["tool_call_id"], " ") << "blank ids are never replaced";
  const std::string text = test::read_text(session.session_dir / context_packs::turn_context_index_file_name);
  EXPECT_LT(text.find("\"request_id\""), text.find("\"step\"")) << "declared order";
  EXPECT_LT(text.find("\"step\""), text.find("\"tool_call_id\""));
}

TEST_F(TurnContextFiles, KeyReferencesAreSingleLinesKeptUniqueNewestLastUpTo12) {
  ASSERT_TRUE(context_packs::append_turn_context_record(session, record("a", {"@session/a.md", "  ", "two\nlines"})));
  ASSERT_TRUE(context_packs::append_turn_context_record(session, record("b", {"@session/a.md"})));
  EXPECT_EQ(index()["key_refs"], (Json{"two lines", "@session/a.md"}));
  std::vector<std::string> many;
  for (int i = 0; i < 15; ++i) many.push_back("ref" + std::to_string(i));
  ASSERT_TRUE(context_packs::append_turn_context_record(session, record("c", many)));
  const Json refs = index()["key_refs"];
  ASSERT_EQ(refs.size(), 12u);
  EXPECT_EQ(refs.front(), "ref3");
  EXPECT_EQ(refs.back(), "ref14");
}

TEST_F(TurnContextFiles, ADiagnosticReplacesItsRequestsEarlierOneAndOnlyTheNewest16Stay) {
  for (int i = 0; i < 18; ++i) ASSERT_TRUE(context_packs::upsert_turn_context_diagnostic(session, diagnostic("r" + std::to_string(i), 1)));
  ASSERT_TRUE(context_packs::upsert_turn_context_diagnostic(session, diagnostic("r5", 4)));
  const Json diagnostics = index()["turn_diagnostics"];
  ASSERT_EQ(diagnostics.size(), 16u);
  EXPECT_EQ(diagnostics[0]["request_id"], "r2");
  EXPECT_EQ(diagnostics.back()["request_id"], "r5");
  EXPECT_EQ(diagnostics.back()["last_step"], 4);
  EXPECT_EQ(diagnostics.back()["updated_at"], index()["updated_at"]) << "a blank time takes the index's";
}

TEST_F(TurnContextFiles, AnUnreadableIndexIsStartedAfreshAndTheLogOnlyGrows) {
  fs::create_directories(session.session_dir);
  std::ofstream(session.session_dir / context_packs::turn_context_index_file_name) << "{not json";
  ASSERT_TRUE(context_packs::append_turn_context_record(session, record("c1")));
  EXPECT_EQ(index()["records"].size(), 1u);

  ASSERT_TRUE(context_packs::append_turn_diagnostics_jsonl(session, diagnostic("r1", 1)));
  ASSERT_TRUE(context_packs::append_turn_diagnostics_jsonl(session, diagnostic("r1", 2)));
  const std::string log = test::read_text(session.session_dir / context_packs::turn_diagnostics_log_file_name);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_F(TurnContextFiles, AFolderThatCannotBeMadeFailsWithoutWriting) {
  fs::create_directories(session.session_dir.parent_path());
  std::ofstream(session.session_dir) << "a file where the folder should be";
  EXPECT_FALSE(context_packs::append_turn_context_record(session, record("c1")));
  EXPECT_FALSE(context_packs::upsert_turn_context_diagnostic(session, diagnostic("r1", 1)));
  EXPECT_FALSE(context_packs::append_turn_diagnostics_jsonl(session, diagnostic("r1", 1)));
  EXPECT_EQ(test::read_text(session.session_dir), "a file where the folder should be");
}

}  // namespace
}  // namespace ostrel::chat
