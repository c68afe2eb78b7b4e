/*
 * Tables of names and paths run through the rules that decide a file's output type, whether it is
 * shown and whether the walk enters a folder. Those tables work on path text alone, under a
 * session folder that the tests never create. The last test builds a real temporary session
 * instead, because resolving a candidate path, checking that it stays inside and making its
 * canonical key depend on files and links that exist.
 */
#include "runtime/session_outputs/output_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ostrel::runtime::session_outputs;

const fs::path kSession = "/home/u/Documents/Ostrel/sessions/s1";

// The text after the last dot decides and its case does not matter: data.tar.gz is judged by gz
// and gives zip, Report.PDF gives pdf. A name with its only dot at the start or the end (.x, x.)
// has no type, and neither has an extension that is not valid UTF-8, such as the lone \xff.
TEST(OutputRules, FileTypesByTheLastExtension) {
  struct Case {
    const char* name;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {"Report.PDF", "pdf"},     {"data.tar.gz", "zip"},  {"notes.markdown", std::nullopt}, {"table.csv", "excel"},
      {"readme.md", "text"},     {"result.json", std::nullopt}, {"photo.bmp", std::nullopt}, {"deck.pptx", "ppt"},
      {"page.HTM", "html"},      {"macro.docm", std::nullopt},  {".x", std::nullopt},         {"x.", std::nullopt},
      {"noextension", std::nullopt}, {"chart.SVG", "image"},    {"a.7z", "zip"},              {"a.\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_type_for_path((kSession / c.name).native()), c.type) << c.name;
}

// A qa or scratch folder inside an Office job hides its files, but with a final folder in the path
// even qa and assets are shown. Reserved names are matched with their case, so chat.md is hidden
// and Chat.md is an ordinary text file.
TEST(OutputRules, VisibleOutputFiles) {
  struct Case {
    const char* relative;
    bool visible;
  };
  const Case cases[] = {
      {"Report.PDF", true},
      {"outputs/presentations/deck.pptx", true},
      {"outputs/presentations/job1/qa/render.png", false},
      {"outputs/presentations/job1/final/deck.pptx", true},
      {"outputs/presentations/job1/deck.pptx", true},
      {"outputs/presentations/job1/final/assets/logo.png", true},
      {"outputs/presentations/final/qa/x.png", true},
      {"outputs/work/documents/job/scratch/a.docx", false},
      {"outputs/work/documents/job/a.docx", true},
      {".draft.docx", false},
      {"Chat.md", true},
      {"chat.md", false},
      {"session.runtime.json", false},
      {"turn_diagnostics.jsonl", false},
      {"script.py", false},
      {"run.log", false},
      {"sub/\xff.pdf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_visible_output_file((kSession / c.relative).native()), c.visible) << c.relative;
}

TEST(OutputRules, TheWalkSkipsJobWorkFoldersAndTheSystemsFolders) {
  struct Case {
    const char* relative;
    // Components below the session folder: 0 is the session folder itself,
    // outputs/spreadsheets/job/assets is 4.
    std::size_t depth;
    bool directory;
    bool entered;
  };
  // The same name can be entered or skipped by its place: assets below a job is skipped at depth
  // 4, while at depth 3 it stands where the job's name goes and is entered. The qa row that is no
  // directory shows that the rule holds back folders only.
  const Case cases[] = {
      {"", 0, true, true},
      {"outputs/spreadsheets/job/assets", 4, true, false},
      {"outputs/spreadsheets/job/final/assets", 5, true, true},
      {"outputs/spreadsheets/assets", 3, true, true},
      {"outputs/spreadsheets/job/final", 4, true, true},
      {"outputs/spreadsheets/job/qa", 4, false, true},
      {".output_thumbnails", 1, true, false},
      {".git", 1, true, false},
      {"scripts", 1, true, false},
      {"tool_results", 1, true, false},
      {"docs/node_modules", 2, true, false},
      {"downloads", 1, true, true},
      {"Scripts", 1, true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(should_descend_entry((kSession / c.relative).native(), c.depth, c.directory), c.entered) << c.relative;
  // The answer is the index of the type folder, and it needs a job and at least one more component
  // after it. One folder may stand between outputs and the type: in outputs/w/documents/j/x the
  // type is at 2, but without the x there is no answer.
  EXPECT_EQ(office_workflow_type_index({"outputs", "documents", "job"}), std::nullopt);
  EXPECT_EQ(office_workflow_type_index({"a", "outputs", "documents", "job", "x"}), 2u);
  EXPECT_EQ(office_workflow_type_index({"outputs", "w", "documents", "j", "x"}), 2u);
  EXPECT_EQ(office_workflow_type_index({"outputs", "w", "documents", "j"}), std::nullopt);
}

TEST(OutputRules, CandidatePathsMustBeFilesInsideTheSessionFolder) {
  ostrel::test::TempHome home;
  // The temporary folder may itself be reached through a link. Starting from its canonical form
  // lets the canonical key further down be compared with a path built from session.
  fs::path root = fs::canonical(home.path());
  fs::path session = root / "sessions" / "s1";
  ostrel::test::write_text(session / "report.docx", "doc");
  ostrel::test::write_text(root / "sessions" / "other" / "x.pdf", "pdf");
  ostrel::test::write_text(root / "secret.pdf", "pdf");
  fs::create_directories(session / "folder.pdf");
  // Two links with opposite answers: this one leads out of the session and is refused, the next
  // one ends at a file inside and is accepted under its own name.
  fs::create_symlink(root / "secret.pdf", session / "link.pdf");
  fs::create_symlink(session / "report.docx", session / "inner-link.docx");

  struct Case {
    std::string raw;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"https://example.com/report.docx", std::nullopt},
      {"http://example.com/report.docx", std::nullopt},
      {"../other/x.pdf", std::nullopt},
      {"folder.pdf", std::nullopt},
      {"missing.pdf", std::nullopt},
      {"link.pdf", std::nullopt},
      {(root / "secret.pdf").string(), std::nullopt},
      {" report.docx ", session / "report.docx"},
      {(session / "report.docx").string(), session / "report.docx"},
      {"inner-link.docx", session / "inner-link.docx"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_candidate_path(session, c.raw), c.expected) << c.raw;

  // The session folder counts as inside itself.
  EXPECT_TRUE(path_stays_in_session_root(session, session));
  EXPECT_FALSE(path_stays_in_session_root(session / "s", session / "report.docx"));
  ostrel::test::write_text(root / "sessions" / "s10" / "a.pdf", "pdf");
  EXPECT_FALSE(path_stays_in_session_root(session.parent_path() / "s1", root / "sessions" / "s10" / "a.pdf"))
      << "whole components: s10 is not inside s1";
  // Resolving a candidate keeps the link's name, but the key follows the link, so both names of
  // one file share a key.
  EXPECT_EQ(canonical_path_key(session / "inner-link.docx"), (session / "report.docx").string());
  EXPECT_EQ(canonical_path_key(session / "missing.pdf"), std::nullopt);

  struct stat before_epoch {};
  // The result is unsigned, so a time before 1970 has to become 0; converted as it is, -5 would
  // wrap to a huge number.
  before_epoch.st_mtim.tv_sec = -5;
  EXPECT_EQ(metadata_modified_ms(before_epoch), 0u);
  struct stat later {};
  // Nanoseconds are cut, not rounded, to milliseconds: 123'999'999 gives 123.
  later.st_mtim = {1'700'000'000, 123'999'999};
  EXPECT_EQ(metadata_modified_ms(later), 1'700'000'000'123u);
}

}  // namespace
