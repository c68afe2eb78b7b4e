// The PDF export: LibreOffice's converter on a real document (skipped where
// soffice is missing), and fake converters for every failure: each answers
// its text, writes nothing, keeps the name free and leaves no working folder.
#include "export/pdf/export_pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "infra/process/process.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::chat_export {
namespace {

namespace fs = std::filesystem;

// Fixture that points TMPDIR at a folder inside its own temporary home, so a test can look for
// working folders left behind without seeing those of other programs. The shared document mixes a
// heading, paragraphs, an ordered and a bulleted list, and Chinese text.
class ExportPdf : public ::testing::Test {
 protected:
  ExportPdf() {
    // The folder must exist before working_folders() runs, because directory_iterator throws on a
    // missing folder.
    fs::create_directories(tmp_);
    home_.set_env("TMPDIR", tmp_.string());
    home_.set_env("OSTREL_TEST_TIME_SCALE", "0.02");
    document_.blocks.push_back({ExportHeading{.text = "Plan overview", .level = 1}});
    document_.blocks.push_back({ExportParagraph{.text = "The plan grows the northern stores first."}});
    document_.blocks.push_back({ExportList{.items = {{.text = "First step", .level = 0}}, .ordered = true}});
    document_.blocks.push_back({ExportList{.items = {{.text = "A bullet", .level = 0}}, .ordered = false}});
    document_.blocks.push_back({ExportParagraph{.text = "中文段落测试"}});
  }
  // The path is built without checking that the script exists, which lets a test name a missing
  // converter on purpose.
  void use_converter(const std::string& script) {
    home_.set_env("OSTREL_PDF_CONVERTER", (test::source_dir() / "tests/export/pdf" / script).string());
  }
  // Looks only at the direct children of tmp_ and matches by name prefix, so other temporary files
  // there don't count.
  std::vector<fs::path> working_folders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(tmp_))
      if (entry.path().filename().string().starts_with("ostrel-pdf-")) found.push_back(entry.path());
    return found;
  }
  // Returns an empty string when the process can't be run, so a broken tool shows up as a failed
  // text search in the caller. The command needs at least one element, the program itself.
  static std::string run(const std::vector<std::string>& command) {
    auto ran = infra::run_process({.program = command[0],
                                   .arguments = {command.begin() + 1, command.end()},
                                   .environment = {{"PATH", "/usr/bin:/bin"}}});
    return ran ? ran->stdout_text : "";
  }

  // home_ must stay declared before tmp_ and out_: members are initialised in declaration order
  // and both paths are built from home_.path().
  test::TempHome home_;
  fs::path tmp_ = home_.path() / "tmp";
  fs::path out_ = home_.path() / "out";
  ExportDocument document_{.title = "Sales Plan"};
};

TEST_F(ExportPdf, FailingConvertersAnswerTheirTextAndLeaveNothingBehind) {
  struct Case {
    std::string converter;
    std::string error;
  };
  // The error is compared whole. The hanging converter's text says 120 s although the fixture sets
  // the time scale to 0.02, so the message must keep the unscaled limit.
  const std::vector<Case> cases = {
      {"converter_fails.sh", "converter failed: boom"},
      {"converter_writes_nothing.sh", "PDF converter wrote no PDF"},
      {"converter_hangs.sh", "PDF converter timed out after 120 s"},
      {"no_such_converter.sh",
       "PDF converter not found: " + (test::source_dir() / "tests/export/pdf/no_such_converter.sh").string()},
  };
  for (const Case& c : cases) {
    use_converter(c.converter);
    // The cases share the name "plan", so a file left by one case would also be seen by the checks
    // of the next.
    auto written = write_export_document_pdf_file(out_, "plan", document_.title, document_);
    ASSERT_FALSE(written) << c.converter;
    EXPECT_EQ(written.error(), c.error) << c.converter;
    EXPECT_FALSE(fs::exists(out_ / "plan.pdf")) << c.converter;
    EXPECT_TRUE(working_folders().empty()) << c.converter;
  }

  home_.set_env("OSTREL_PDF_CONVERTER", "");
  // This folder is never created, so the search for soffice finds nothing. The error then names
  // the program and the package to install, where the script case above names a full path.
  home_.set_env("PATH", (home_.path() / "empty-bin").string());
  auto missing = write_export_document_pdf_file(out_, "plan", document_.title, document_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "PDF converter not found: soffice (install libreoffice-writer-nogui)");
}

TEST_F(ExportPdf, TheConverterRunsInOnePrivateFolderWithItsOwnProfile) {
  use_converter("converter_records.sh");
  home_.set_env("RECORD_DIR", home_.path().string());
  auto written = write_export_document_pdf_file(out_, "plan", document_.title, document_);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->path, out_ / "plan.pdf");
  EXPECT_TRUE(test::read_text(written->path).starts_with("%PDF-1.4"));
  std::vector<std::string> args;
  std::string text = test::read_text(home_.path() / "args");
  // Splits the recorded text into one argument per line, counting only lines that end in a
  // newline: "a\nb\n" gives "a" and "b".
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    args.push_back(text.substr(start, end - start));
  // Stops the test here on a wrong count, since the lines below index up to args[8].
  ASSERT_EQ(args.size(), 9u) << text;
  EXPECT_EQ((std::vector<std::string>(args.begin(), args.begin() + 3)),
            (std::vector<std::string>{"--headless", "--norestore", "--nolockcheck"}));
  // Cuts the option's prefix off by length, leaving the profile's absolute path. For
  // "/t/ostrel-pdf-x/p" the parent is the working folder and the grandparent is tmp_. The input
  // and output paths must share that parent.
  const std::string folder = args[3].substr(std::string("-env:UserInstallation=file://").size());
  EXPECT_TRUE(fs::path(folder).parent_path().filename().string().starts_with("ostrel-pdf-")) << folder;
  EXPECT_EQ(fs::path(folder).parent_path().parent_path(), tmp_);
  EXPECT_EQ(args[7], (fs::path(folder).parent_path() / "out").string());
  EXPECT_EQ(args[8], (fs::path(folder).parent_path() / "in.docx").string());
  EXPECT_TRUE(working_folders().empty());

  // The first PDF still holds the name, so the second export must take a numbered one and not
  // overwrite it.
  auto second = write_export_document_pdf_file(out_, "plan", document_.title, document_);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, out_ / "plan_1.pdf");
}

TEST_F(ExportPdf, LibreOfficeConvertsTheWordExportToAnA4Pdf) {
  if (!fs::exists("/usr/bin/soffice") || !fs::exists("/usr/bin/pdfinfo")) GTEST_SKIP() << "soffice or poppler missing";
  // A real conversion runs at normal speed, so the fixture's shortened time scale is undone first.
  home_.set_env("OSTREL_TEST_TIME_SCALE", "1");
  ExportTable table{.headers = {{"Region"}, {"Total"}}};
  // Rows run from 0 to 79, so finding "Region 79" in the text later shows that the end of the long
  // table was kept.
  for (int i = 0; i < 80; ++i) table.rows.push_back({{"Region " + std::to_string(i)}, {std::to_string(i * 7)}});
  document_.blocks.push_back({std::move(table)});
  // Two exports run at the same time with the same TMPDIR and output folder, which works only if
  // their profiles and working files stay apart. The document is complete before either thread
  // starts, because both read it by reference.
  auto first = std::async(std::launch::async,
                          [&] { return write_export_document_pdf_file(out_, "a", document_.title, document_); });
  auto second = std::async(std::launch::async,
                           [&] { return write_export_document_pdf_file(out_, "b", document_.title, document_); });
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  const std::string info = run({"/usr/bin/pdfinfo", a->path.string()});
  // A4 is 297 mm high, and 297 / 25.4 * 72 gives 841.89 points.
  EXPECT_NE(info.find(" x 841.89 pts (A4)"), std::string::npos) << info;
  // The final "-" sends the text to standard output, which is what run() returns.
  const std::string text = run({"/usr/bin/pdftotext", "-layout", a->path.string(), "-"});
  for (const char* expected : {"Plan overview", "northern stores", "1.", "First step", "A bullet", "Region 79"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // The Chinese text is checked only where this CJK font is installed, as the result depends on
  // the fonts of the machine.
  if (fs::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")) {
    EXPECT_NE(text.find("中文段落测试"), std::string::npos) << text;
  }
  EXPECT_TRUE(working_folders().empty());
}

}  // namespace
}  // namespace ostrel::chat_export
