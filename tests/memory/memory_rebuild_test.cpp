// The folders a rebuild indexes: sessions with a transcript whose names are
// UTF-8 and not blank, trimmed and in byte order, each with the skills its
// stored runtime state lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "memory/memory_rebuild.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::memory {
namespace {

namespace fs = std::filesystem;

TEST(MemoryRebuildTargets, OnlyNamedFoldersWithATranscriptInByteOrder) {
  test::TempHome home;
  const fs::path sessions = home.user_data_root() / "sessions";
  EXPECT_TRUE(collect_rebuild_targets().value().empty());  // no sessions folder yet

  for (const std::string name : {"b-2", " a-1 ", "B-0", "s\xC3\xA9"}) test::write_text(sessions / name / "chat.md", "x");
  test::write_text(sessions / "b-2" / "session.runtime.json", R"({"loaded_skills": ["pdf", "docx", "pdf"]})");
  for (const std::string name : {"   ", "bad\xFF", "no-transcript"}) fs::create_directories(sessions / name);
  test::write_text(sessions / "   " / "chat.md", "x");
  test::write_text(sessions / "bad\xFF" / "chat.md", "x");
  test::write_text(sessions / "loose-file", "x");

  auto targets = collect_rebuild_targets();
  ASSERT_TRUE(targets) << targets.error();
  std::vector<std::string> ids;
  for (const RebuildTarget& target : *targets) ids.push_back(target.session_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"B-0", "a-1", "b-2", "s\xC3\xA9"}));
  EXPECT_EQ((*targets)[1].chat_path, sessions / " a-1 " / "chat.md");
  EXPECT_EQ((*targets)[2].skill_context, "docx, pdf");
  EXPECT_EQ((*targets)[0].skill_context, std::nullopt);
}

}  // namespace
}  // namespace ostrel::memory
