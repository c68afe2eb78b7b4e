// The preview page's two commands over a registered session: the descriptor,
// and opening the local source with the default application (a recording
// program stands in for the system opener).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command_harness.hpp"
#include "shell/document_preview/document_preview_sessions.hpp"
#include "support/text_files.hpp"
#include "tools/files/office/office_fixtures.hpp"
#include "tools/files/office/sheet_grid.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::DocumentPreviewState;

// Fixture with a real preview session table and a shell script in place of the system opener. The
// members are initialised in the order declared: home reads harness, and the two paths after it
// read home, so reordering them would use objects that are not built yet.
class DocumentPreviewCommands : public ::testing::Test {
 protected:
  CommandHarness harness;
  std::shared_ptr<DocumentPreviewState> previews = std::make_shared<DocumentPreviewState>();
  // Canonical, so that paths compared as text later carry no link from the temporary directory's
  // own location.
  fs::path home = fs::canonical(harness.home.path());
  fs::path opener_log = home / "opener.log";
  fs::path pdf = home / "report.pdf";

  void SetUp() override {
    // The app gets the same shared table the tests hold, so a session registered directly through
    // previews is seen by the commands.
    harness.app.states.manage(previews);
    fs::path opener = home / "opener.sh";
    // The stream is a temporary, closed at the end of the statement, so the script is complete
    // before it is made executable and run. It appends its arguments as one line to the log, which
    // makes a second start visible as a second line.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENER_LOG\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    harness.home.set_env("OSTREL_OPENER_PROGRAM", opener.string());
    harness.home.set_env("OPENER_LOG", opener_log.string());
    // These eight bytes are the size the tests pass to register_local for this file.
    std::ofstream(pdf, std::ios::binary) << "%PDF-1.7";
  }

  // Registers a file as a local session and returns its id. Size and update time are taken as
  // given, not read from disk, so the descriptor can be compared with fixed numbers. The extension
  // must be one the classifier knows, because its result is dereferenced unchecked.
  std::string register_local(const fs::path& path, std::uint64_t size, std::uint64_t updated_at) {
    auto format = shell::classify_preview_format(path.extension().string());
    return *shell::register_session(*previews, shell::PreviewFile{.file_name = path.filename().string(),
                                                                  .format = format->format,
                                                                  .mime = format->mime,
                                                                  .preview_kind = format->preview_kind,
                                                                  .content = shell::LocalPreviewContent{path},
                                                                  .size_bytes = size,
                                                                  .updated_at = updated_at});
  }

  // Waits for the opener, which runs as a process of its own, and returns the whole log. After 20
  // seconds without a log the answer is an empty string, so a missing start fails the comparison
  // instead of hanging.
  std::string opened() {
    auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(opener_log) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
    // The shell creates the log when it sets up the redirection, before printf writes, so the file
    // can exist while still empty. The pause lets the line arrive.
    std::this_thread::sleep_for(50ms);
    return fs::exists(opener_log) ? read_text(opener_log) : std::string();
  }
};

TEST_F(DocumentPreviewCommands, DescriptorOfALocalPdfAndOfAnUnknownId) {
  auto id = register_local(pdf, 8, 1234);
  auto descriptor = harness.value("get_document_preview_descriptor", {{"documentId", id}});
  // Compared as dumped text, so field names and their order count too. The given size 8 and time
  // 1234 must return both as fields and in the resource URL's query.
  EXPECT_EQ(descriptor.dump(),
            R"({"documentId":")" + id +
                R"(","fileName":"report.pdf","previewKind":"pdf","format":"pdf","mime":"application/pdf",)"
                R"("sizeBytes":8,"updatedAt":1234,"resourceUrl":"document-preview://)" +
                id + R"(/content?updatedAt=1234&sizeBytes=8","sourceKind":"local"})");
  EXPECT_EQ(harness.call("get_document_preview_descriptor", {{"documentId", "nope"}}).error(),
            "Document preview session not found");
  // An id of the wrong JSON type must be refused; the wording is left open.
  EXPECT_FALSE(harness.call("get_document_preview_descriptor", {{"documentId", 5}}).has_value());
}

TEST_F(DocumentPreviewCommands, OpenSourceStartsTheOpenerForLocalFilesOnly) {
  auto id = register_local(pdf, 8, 1);
  // Success is answered with JSON null.
  EXPECT_EQ(harness.value("open_preview_source_document", {{"documentId", id}}), IpcJson());
  // Equality with the full log also shows that the opener was started once, with the path alone.
  EXPECT_EQ(opened(), pdf.string() + "\n");

  auto remote = *shell::register_session(
      *previews, shell::PreviewFile{.file_name = "a.pdf",
                                    .format = "pdf",
                                    .mime = "application/pdf",
                                    .content = shell::MemoryPreviewContent{std::make_shared<const std::string>("x")},
                                    .source_kind = shell::DocumentPreviewSourceKind::remote,
                                    .source_url = "https://docs.example/a.pdf"});
  EXPECT_EQ(harness.call("open_preview_source_document", {{"documentId", remote}}).error(),
            "Remote preview source should be opened from sourceUrl");

  // The session was registered while the path was a regular file, so the refusal shows that the
  // path is checked again when it is opened. The link's target does not exist, yet the error names
  // the link itself.
  fs::remove(pdf);
  fs::create_symlink(home / "elsewhere.pdf", pdf);
  EXPECT_EQ(harness.call("open_preview_source_document", {{"documentId", id}}).error(), "preview path is a symlink");
  EXPECT_EQ(harness.call("open_preview_source_document", {{"documentId", "nope"}}).error(),
            "Document preview session not found");
  // No failure changes the table.
  EXPECT_EQ(previews->sessions.files_by_id.size(), 2u);
}

TEST_F(DocumentPreviewCommands, ASpreadsheetPreviewAnswersItsSheetsFromAFileOrFromMemory) {
  fs::path book = home / "book.xlsx";
  // A text cell in A1 and the number 42 in B2, with A1:B1 merged so that the answer for sheet 0
  // has a merge to show.
  XlsxSheet first{"Totals", {{"A1", "inlineStr", "Region"}, {"B2", "", "42"}}};
  first.merges = {"A1:B1"};
  // The order written here sets the indexes used below: 0 is Totals and 1 is Notes.
  write_xlsx(book, {first, text_sheet("Notes", {{"kept"}})});
  // The expected answer comes from the same reader called directly, so the test checks the
  // command's route to the sheet, not the parsing.
  auto expected = tools::sheet_grid_to_json(*tools::read_sheet_grid(book, "xlsx", 1));
  auto local = register_local(book, fs::file_size(book), 1);
  EXPECT_EQ(harness.value("get_document_preview_sheet", {{"documentId", local}, {"sheet", 1}}), expected);
  EXPECT_EQ(harness.value("get_document_preview_sheet", {{"documentId", local}, {"sheet", 0}})["sheet"]["merges"],
            IpcJson::array({"A1:B1"}));

  // A remote preview's bytes go through a private file that is gone afterwards.
  fs::path temporary = home / "tmp";
  // An empty directory of the test's own becomes the temporary directory, so a leftover file
  // cannot hide among others. It must exist before is_empty looks at it.
  fs::create_directory(temporary);
  harness.home.set_env("TMPDIR", temporary.string());
  auto remote = *shell::register_session(
      *previews, shell::PreviewFile{.file_name = "book.xlsx",
                                    .format = "xlsx",
                                    .mime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                                    .preview_kind = shell::DocumentPreviewKind::spreadsheet,
                                    .content = shell::MemoryPreviewContent{std::make_shared<const std::string>(read_text(book))},
                                    .source_kind = shell::DocumentPreviewSourceKind::remote,
                                    .source_url = "https://docs.example/book.xlsx"});
  EXPECT_EQ(harness.value("get_document_preview_sheet", {{"documentId", remote}, {"sheet", 1}}), expected);
  EXPECT_TRUE(fs::is_empty(temporary));

  auto pdf_id = register_local(pdf, 8, 1);
  // The book has two sheets, so index 2 is the first past the end and -1 lies just before the
  // start. A PDF session is refused for its kind even though its id is valid.
  for (auto [id, sheet, error] : std::vector<std::tuple<std::string, int, std::string>>{
           {pdf_id, 0, "Not a spreadsheet preview"},
           {"nope", 0, "Document preview session not found"},
           {local, 2, "Sheet index out of range"},
           {local, -1, "Sheet index out of range"},
       }) {
    EXPECT_EQ(harness.call("get_document_preview_sheet", {{"documentId", id}, {"sheet", sheet}}).error(), error) << id;
  }
  EXPECT_TRUE(fs::is_empty(temporary));
}

}  // namespace
}  // namespace ostrel::test
