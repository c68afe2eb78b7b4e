/*
 * Checks the way from a proposed name to a file on disk: text is reduced to a base name, a free
 * path is looked for in the folder, and the content is written whole or not at all. The disk tests
 * each work in a temporary folder of their own and remove it at the end. The default name depends
 * on the clock and the time zone, so its test fixes both first.
 */
#include "export/export_file_names.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "infra/clock.hpp"
#include "support/temp_home.hpp"
#include "support/modes_bind_root.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::chat_export;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ExportFileNames, BaseNamesAreSafeAndNeverEmpty) {
  struct Case {
    std::string proposed;
    std::string base;
  };
  // The limit of 80 counts characters, not bytes, so 81 of the multi-byte "é" lose exactly one.
  // The ending is removed before the cut: 85 letters plus ".docx" give 80 letters. Each space
  // becomes its own underscore, which is why dropping the emoji between two spaces leaves two of
  // them.
  const Case cases[] = {
      {"Q3 Report: Sales/Costs?.docx", "Q3_Report_SalesCosts"},
      {"季度报告 2025.md", "季度报告_2025"},
      {"notes.md.docx", "notes.md"},  // one ending per pass
      {".md", "export_report"},
      {"__.pdf", "export_report"},
      {"!!!", "export_report"},
      {"", "export_report"},
      {"../../etc/passwd", "....etcpasswd"},
      {"a  b", "a__b"},
      {"a\u3000b\u00a0c", "a_b_c"},
      {"Chat Report", "Chat_Report"},
      {"  Résumé_v2 ", "Résumé_v2"},
      {"done._", "done"},
      {repeat("a", 100), repeat("a", 80)},
      {repeat("b", 85) + ".docx", repeat("b", 80)},
      {repeat("é", 81), repeat("é", 80)},
      {"emoji 🎉 name", "emoji__name"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_export_base_name(c.proposed), c.base) << c.proposed;
  // The unique path search normalises again, so a second ending goes too.
  EXPECT_EQ(normalize_export_base_name(normalize_export_base_name("notes.md.docx")), "notes");
  EXPECT_EQ(normalize_export_base_name(".."), "export_report");
}

TEST(ExportFileNames, DocumentFormats) {
  struct Case {
    const char* format;
    std::optional<std::string> kind;
  };
  // Words are trimmed and lower-cased, and "MD" and "markdown" meet in one kind. Near misses such
  // as "htm" and "doc" are refused, not mapped to the closest format.
  const Case cases[] = {{" PDF ", "pdf"},   {"MD", "markdown"},   {"markdown", "markdown"}, {"html", "html"},
                        {"docx", "docx"},   {"htm", std::nullopt}, {"txt", std::nullopt},    {"  ", std::nullopt},
                        {"doc", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(normalize_export_document_format(c.format), c.kind) << c.format;
}

TEST(ExportFileNames, DefaultBaseNameFromTitleOrLocalTime) {
  EXPECT_EQ(build_default_document_base_name("Chat Report"), "Chat_Report");
  EXPECT_EQ(build_default_document_base_name("???"), "export_report");
  // The stamp is in local time, so without a fixed zone the expected name would vary between
  // machines. tzset makes the C library read the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  // The 3723 added seconds are 1 hour, 2 minutes and 3 seconds, which give the 010203 at the end
  // of the name.
  ostrel::infra::set_clock_for_tests(
      [] { return ostrel::infra::SystemTime(std::chrono::seconds(1767225600 + 3723)); });  // 2026-01-01 01:02:03
  EXPECT_EQ(build_default_document_base_name(std::nullopt), "chat_document_20260101_010203");
  EXPECT_EQ(build_default_document_base_name("  "), "chat_document_20260101_010203");
  // An empty function replaces the fixed clock, so that later tests in this process do not run at
  // that moment.
  ostrel::infra::set_clock_for_tests({});
}

TEST(ExportFileNames, UniquePathSkipsEveryExistingEntry) {
  fs::path folder = ostrel::test::make_temp_dir();
  EXPECT_EQ(resolve_unique_export_path(folder, "report", "docx"), folder / "report.docx");
  std::ofstream(folder / "report.docx") << "x";
  std::ofstream(folder / "report_1.docx") << "x";
  fs::create_directory(folder / "report_2.docx");  // a folder takes the name too
  // The plain name is tried first, then _1, _2 and so on; with those three taken, the first free
  // one is _3.
  EXPECT_EQ(resolve_unique_export_path(folder, "report", "docx"), folder / "report_3.docx");
  // The old ending goes before the new one is added. The existing report.docx does not matter, as
  // the search compares full names with their endings.
  EXPECT_EQ(resolve_unique_export_path(folder, "report.docx", "md"), folder / "report.md");
  fs::remove_all(folder);
}

TEST(ExportFileNames, ForwardSlashes) {
  EXPECT_EQ(path_to_forward_slashes("img//sub/./a.png"), "img/sub/a.png");
  EXPECT_EQ(path_to_forward_slashes("../a.png"), "../a.png");
  EXPECT_EQ(path_to_forward_slashes("/abs/a.png"), "/abs/a.png");
}

TEST(ExportFileNames, AtomicWriteReplacesWholeAndLeavesNothingElse) {
  fs::path folder = ostrel::test::make_temp_dir();
  // The folder "sub" does not exist yet, so the first write has to create it.
  fs::path target = folder / "sub" / "report.md";
  ASSERT_TRUE(atomic_write_text(target, "old"));
  ASSERT_TRUE(atomic_write_text(target, "new text"));
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "new text");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target.parent_path())) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file left behind";
  fs::remove_all(folder);
}

TEST(ExportFileNames, AtomicWriteIntoAFolderThatCannotBeMadeFails) {
  fs::path folder = ostrel::test::make_temp_dir();
  // A regular file stands where a folder is needed, so creating "sub" below it fails for any user,
  // whatever the permissions.
  std::ofstream(folder / "plain") << "x";
  auto written = atomic_write_text(folder / "plain" / "sub" / "report.md", "text");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("Not a directory (os error 20)"), std::string::npos) << written.error();
  fs::remove_all(folder);
}

TEST(ExportFileNames, AtomicWriteUnderReadOnlyParentFailsAndLeavesNothing) {
  const ostrel::test::ModesBindRoot modes_bind{};
  fs::path folder = ostrel::test::make_temp_dir();
  fs::path locked = folder / "locked";
  fs::create_directory(locked);
  // Read and execute without write lets the folder be entered but nothing be created in it. On
  // Linux these bits do not normally hold back root.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  auto written = atomic_write_text(locked / "new" / "report.md", "text");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("Permission denied"), std::string::npos) << written.error();
  EXPECT_FALSE(fs::exists(locked / "new"));
  // Entries cannot be deleted from a folder without write permission, so the rights return first
  // in case the write left something there.
  fs::permissions(locked, fs::perms::owner_all);
  fs::remove_all(folder);
}

}  // namespace
