// The builder and final-file checks, the native package check over packages
// the test writes with the ZIP writer, and the QA manifest rules.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/zip_archive.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"
#include "tools/office/office_checks.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Parts = std::vector<std::pair<std::string, std::string>>;

// The ASSERT macros return from this helper only, so after a failed write the calling test carries
// on and reports more failures of its own. An empty parts list still goes through create and
// finish, which gives an archive that opens but holds no entries.
void write_package(const fs::path& path, const Parts& parts) {
  fs::create_directories(path.parent_path());
  auto writer = infra::ZipWriter::create(path, std::chrono::system_clock::now());
  ASSERT_TRUE(writer) << writer.error();
  for (const auto& [name, bytes] : parts) ASSERT_TRUE(writer->add_file(name, bytes));
  ASSERT_TRUE(writer->finish());
}

// The worksheet stays last in the list, because the test that damages an entry looks for the last
// one. There is no xl/_rels/workbook.xml.rels part, so nothing ties a sheet name to a worksheet
// here; the test that expects cell names builds its own package.
Parts workbook(std::string sheet, std::string shared = "<sst/>") {
  return {{"[Content_Types].xml", "<Types/>"},
          {"_rels/.rels", "<Relationships/>"},
          {"xl/workbook.xml", "<workbook/>"},
          {"xl/sharedStrings.xml", std::move(shared)},
          {"xl/worksheets/sheet1.xml", std::move(sheet)}};
}

// The checks return a result whose error is JSON text. The two helpers below reduce a result to
// one field of that text, or to "ok", so success and failure can sit in the same table of expected
// strings.
class OfficeChecks : public ::testing::Test {
 protected:
  // Only the type varies between tests. Designated initializers must follow the order in which the
  // struct declares its fields.
  OfficeErrorContext context(OfficeArtifactType type) {
    return {.action = "finalize", .type = type, .workspace_ref = "@session/w"};
  }
  // The message of the check's failure, or "ok".
  template <typename Result>
  static std::string outcome(const Result& result) {
    if (result) return "ok";
    // Parsing throws if the error is not JSON, and the conversion to a string throws if the
    // message is absent or not a string, so a malformed error fails the test instead of comparing
    // as some other text.
    return Json::parse(result.error())["message"];
  }
  // The same reduction for the error code, which tells apart failures that the message words
  // differently.
  template <typename Result>
  static std::string code(const Result& result) {
    if (result) return "ok";
    return Json::parse(result.error())["error_code"];
  }
  test::TempHome home_;
  // Built from home_, so home_ must stay declared above it: members are initialised in declaration
  // order.
  fs::path dir_ = home_.path() / "ws";
};

TEST_F(OfficeChecks, BuilderFilesMustBeRegularFilesAndNotLinks) {
  test::write_text(dir_ / "builder/build.py", "");
  // The link leads to a good regular file, so a check that followed links would accept it. The
  // refusal shows that the link itself is examined.
  fs::create_symlink(dir_ / "builder/build.py", dir_ / "builder/link.py");
  const auto ctx = context(OfficeArtifactType::document);
  EXPECT_EQ(outcome(ensure_regular_file(dir_ / "builder/build.py", ctx)), "ok");
  const std::string refused = "Office workflow refs must point to regular session files, not symlinks or directories.";
  EXPECT_EQ(outcome(ensure_regular_file(dir_ / "builder/link.py", ctx)), refused);
  EXPECT_EQ(outcome(ensure_regular_file(dir_ / "builder", ctx)), refused);
  // A missing file gets its own message instead of the one for links and directories.
  auto missing = ensure_regular_file(dir_ / "builder/none.py", ctx);
  EXPECT_EQ(outcome(missing), "Builder file does not exist.");
  EXPECT_EQ(code(missing), "OFFICE_BUILDER_REF_INVALID");
}

// Each failing row breaks one rule and keeps the others, so the expected message shows which rule
// answered. The placed.docx row, for example, is a complete package with the right extension and
// fails only because its ref has no final/ directory.
TEST_F(OfficeChecks, FinalFilesAreJudgedByExtensionThenExistenceThenKindThenRef) {
  const Parts docx = {{"[Content_Types].xml", "<Types/>"}, {"_rels/.rels", "<R/>"}, {"word/document.xml", "<w/>"}};
  // The upper-case extension must pass, so extensions are compared without regard to case. In
  // report.docx.bak only the last extension counts, and that one does not match.
  write_package(dir_ / "final/report.DOCX", docx);
  write_package(dir_ / "final/good.docx", docx);
  test::write_text(dir_ / "final/old.doc", "x");
  test::write_text(dir_ / "final/report.docx.bak", "x");
  test::write_text(dir_ / "final/report", "x");
  test::write_text(dir_ / "final/empty.docx", "");
  fs::create_directories(dir_ / "final/folder.docx");
  // The target is a good package, so the refusal of link.docx comes from its being a link.
  fs::create_symlink(dir_ / "final/good.docx", dir_ / "final/link.docx");
  write_package(dir_ / "other/placed.docx", docx);

  struct Case {
    std::string file;
    std::string ref;
    std::string code;
    std::string message;
  };
  const std::string wrong = "Final file extension does not match artifact_type.";
  const std::string not_file = "Final Office file is empty or not a file.";
  const std::vector<Case> cases = {
      {"final/report.DOCX", "@session/w/final/report.DOCX", "ok", "ok"},
      {"final/old.doc", "@session/w/final/old.doc", "OFFICE_FINAL_INVALID", wrong},
      {"final/report.docx.bak", "@session/w/final/report.docx.bak", "OFFICE_FINAL_INVALID", wrong},
      {"final/report", "@session/w/final/report", "OFFICE_FINAL_INVALID", wrong},
      {"final/none.docx", "@session/w/final/none.docx", "OFFICE_FINAL_MISSING", "Final Office file does not exist."},
      {"final/empty.docx", "@session/w/final/empty.docx", "OFFICE_FINAL_INVALID", not_file},
      {"final/folder.docx", "@session/w/final/folder.docx", "OFFICE_FINAL_INVALID", not_file},
      {"final/link.docx", "@session/w/final/link.docx", "OFFICE_FINAL_INVALID", not_file},
      {"other/placed.docx", "@session/w/other/placed.docx", "OFFICE_FINAL_INVALID",
       "Final ref must include a final/ directory."},
  };
  for (const Case& c : cases) {
    auto result = ensure_final_file(dir_ / c.file, c.ref, context(OfficeArtifactType::document));
    EXPECT_EQ(code(result), c.code) << c.file;
    EXPECT_EQ(outcome(result), c.message) << c.file;
    // The reported path is the one passed in, not a resolved one: for link.docx it names the link
    // and not good.docx.
    if (!result) {
      EXPECT_EQ(Json::parse(result.error())["checked_path"], (dir_ / c.file).string());
    }
  }
}

// Covers the package check in stages: the archive must open, hold the required parts for its type,
// hold at least one slide or worksheet where the type needs it, and have no formula error values
// in its worksheets.
TEST_F(OfficeChecks, NativePackagesNeedTheirPartsSlidesAndWorksheetsWithoutFormulaErrors) {
  const fs::path f = dir_ / "final";
  // These archives open but have no entries, so the check gets as far as the required parts and
  // must list all three for the type, in a fixed order.
  write_package(f / "empty.docx", {});
  write_package(f / "empty.pptx", {});
  write_package(f / "empty.xlsx", {});
  // The relationships part lies under ppt/slides/ and has slide1.xml in its name, yet it is no
  // slide. Counting by folder prefix alone would wrongly let this package pass.
  write_package(f / "rels-only.pptx", {{"[Content_Types].xml", "<T/>"},
                                       {"_rels/.rels", "<R/>"},
                                       {"ppt/presentation.xml", "<p/>"},
                                       {"ppt/slides/_rels/slide1.xml.rels", "<R/>"}});
  write_package(f / "deck.pptx", {{"[Content_Types].xml", "<T/>"},
                                  {"_rels/.rels", "<R/>"},
                                  {"ppt/presentation.xml", "<p/>"},
                                  {"ppt/slides/slide1.xml", "<sld/>"}});
  write_package(f / "no-sheets.xlsx",
                {{"[Content_Types].xml", "<T/>"}, {"_rels/.rels", "<R/>"}, {"xl/workbook.xml", "<w/>"}});
  write_package(f / "div0.xlsx", workbook("<c><f>1/0</f><v>#DIV/0!</v></c>"));
  // The error text is here an ordinary shared string, and the cell holds only its index, 0. Text
  // that looks like an error is not a computed error, so the workbook must pass.
  write_package(f / "shared-only.xlsx", workbook("<c t=\"s\"><v>0</v></c>", "<sst><si><t>#DIV/0!</t></si></sst>"));
  // The value straddles the reader's 64 KiB pieces.
  write_package(f / "split.xlsx", workbook(std::string(65533, ' ') + "#NAME?" + std::string(100, ' ')));
  // In split.xlsx the 65533 spaces leave three bytes of the first 65536-byte piece, so it ends in
  // "#NA" and the next begins with "ME?". This workbook is the counterpart: its 300000 spaces run
  // over several pieces without error text and must not raise a false alarm.
  write_package(f / "clean.xlsx", workbook(std::string(300000, ' ') + "<v>42</v>"));
  // Computed error values in two sheets, found through the workbook's relationships.
  const std::string ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  // The sheet names and part numbers are crossed on purpose: Data is sheet2.xml and Q3 plan is
  // sheet1.xml, so naming a sheet by its file number would give the wrong cell. One target is
  // relative to xl/ and the other starts at the package root, and both must resolve. The name with
  // a space is expected in quotes, as in 'Q3 plan'!A2.
  write_package(f / "named.xlsx",
                {{"[Content_Types].xml", "<Types/>"},
                 {"_rels/.rels", "<Relationships/>"},
                 {"xl/workbook.xml",
                  "<workbook" + ns + R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                  R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Q3 plan" sheetId="2" r:id="rId2"/></sheets></workbook>)"},
                 {"xl/_rels/workbook.xml.rels",
                  R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                  R"(<Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet2.xml"/>)"
                  R"(<Relationship Id="rId2" Type="worksheet" Target="/xl/worksheets/sheet1.xml"/></Relationships>)"},
                 {"xl/worksheets/sheet2.xml",
                  "<worksheet" + ns + R"(><sheetData><row r="1"><c r="A1"><v>0</v></c><c r="B1" t="e"><f>1/A1</f><v>#DIV/0!</v></c></row>)"
                  R"(</sheetData></worksheet>)"},
                 {"xl/worksheets/sheet1.xml",
                  "<worksheet" + ns + R"(><sheetData><row r="2"><c r="A2" t="e"><f>INDEX(Data!A1:A1,5)</f><v>#REF!</v></c></row>)"
                  R"(</sheetData></worksheet>)"}});
  test::write_text(f / "text.xlsx", "this is not a zip archive at all");
  // A good workbook cut after its first half loses its central directory.
  write_package(f / "whole.xlsx", workbook("<v>1</v>"));
  std::string whole = test::read_text(f / "whole.xlsx");
  test::write_text(f / "truncated.xlsx", whole.substr(0, whole.size() / 2));

  struct Case {
    std::string file;
    OfficeArtifactType type;
    std::string message;  // "ok", or the message's beginning
  };
  // The row for missing.xlsx has no file behind it, which covers a failure to open. The
  // truncated.xlsx row stops after the check's own words, since what follows is the ZIP reader's
  // text.
  const std::vector<Case> cases = {
      {"empty.docx", OfficeArtifactType::document,
       R"(Final Office file is missing required OOXML parts: ["[Content_Types].xml", "_rels/.rels", "word/document.xml"])"},
      {"empty.pptx", OfficeArtifactType::presentation,
       R"(Final Office file is missing required OOXML parts: ["[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml"])"},
      {"empty.xlsx", OfficeArtifactType::spreadsheet,
       R"(Final Office file is missing required OOXML parts: ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml"])"},
      {"rels-only.pptx", OfficeArtifactType::presentation, "Final PPTX has no slide XML parts."},
      {"deck.pptx", OfficeArtifactType::presentation, "ok"},
      {"no-sheets.xlsx", OfficeArtifactType::spreadsheet, "Final XLSX has no worksheet XML parts."},
      {"div0.xlsx", OfficeArtifactType::spreadsheet, "Final XLSX contains formula error values."},
      {"named.xlsx", OfficeArtifactType::spreadsheet,
       "Final XLSX contains formula error values. Data!B1 shows #DIV/0!; 'Q3 plan'!A2 shows #REF!."},
      {"shared-only.xlsx", OfficeArtifactType::spreadsheet, "ok"},
      {"split.xlsx", OfficeArtifactType::spreadsheet, "Final XLSX contains formula error values."},
      {"clean.xlsx", OfficeArtifactType::spreadsheet, "ok"},
      {"text.xlsx", OfficeArtifactType::spreadsheet, "Final Office file is not a valid OOXML package: Not a zip archive"},
      {"truncated.xlsx", OfficeArtifactType::spreadsheet, "Final Office file is not a valid OOXML package: "},
      {"missing.xlsx", OfficeArtifactType::spreadsheet,
       "Failed to open final Office file: No such file or directory"},
  };
  for (const Case& c : cases) {
    auto result = ensure_native_office_file(f / c.file, context(c.type));
    const std::string got = outcome(result);
    // Compared by beginning, because some messages go on with cell names or library text that the
    // table leaves out.
    EXPECT_TRUE(got.starts_with(c.message)) << c.file << ": " << got;
    if (!result) {
      // Every failure of this check carries the same code, even a file that does not exist, for
      // which ensure_final_file gives OFFICE_FINAL_MISSING.
      EXPECT_EQ(code(result), "OFFICE_FINAL_INVALID");
    }
  }
}

TEST_F(OfficeChecks, DamagedEntriesGiveTheZipReadersText) {
  const fs::path f = dir_ / "final";
  write_package(f / "crc.xlsx", workbook("<sheetData>" + std::string(4000, 'A') + "</sheetData>"));
  std::string bytes = test::read_text(f / "crc.xlsx");
  // The worksheet is the last entry: damage the middle of its deflated data.
  const auto header = bytes.rfind("xl/worksheets/sheet1.xml", bytes.find("PK\x01\x02"));
  // The name occurs in the entry's local header and again in the central directory. Searching
  // backwards from the first central directory signature finds the local one, which stands just
  // before the data.
  ASSERT_NE(header, std::string::npos);
  // The name is 24 bytes long, so adding 24 steps past it and 8 more lands inside the compressed
  // data. XOR with a nonzero value is certain to change the byte, and the directory stays intact,
  // so the archive still opens and fails only when the worksheet is read.
  bytes[header + 24 + 8] ^= 0x55;
  test::write_text(f / "crc.xlsx", bytes);
  auto damaged = ensure_native_office_file(f / "crc.xlsx", context(OfficeArtifactType::spreadsheet));
  EXPECT_TRUE(outcome(damaged).starts_with("Failed to read worksheet XML 'xl/worksheets/sheet1.xml': "))
      << outcome(damaged);

  // An entry marked as encrypted does not open without its password: the walk fails.
  write_package(f / "locked.docx",
                {{"[Content_Types].xml", "<T/>"}, {"_rels/.rels", "<R/>"}, {"word/document.xml", "<w/>"}});
  bytes = test::read_text(f / "locked.docx");
  // In a central directory header the flags follow the 4-byte signature and two 2-byte version
  // fields, hence offset 8, and the lowest bit means encrypted. Searching on from at + 4 steps
  // past the signature just found, so the loop moves forward and ends.
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    bytes[at + 8] |= 1;  // the central directory's "encrypted" flag
  }
  test::write_text(f / "locked.docx", bytes);
  auto unknown = ensure_native_office_file(f / "locked.docx", context(OfficeArtifactType::document));
  EXPECT_TRUE(outcome(unknown).starts_with("Failed to inspect OOXML archive part: ")) << outcome(unknown);
}

TEST_F(OfficeChecks, ManifestsPassOnlyWhenTheyReportASoundPackageOfThisFile) {
  const fs::path final_path = dir_ / "final/book.xlsx";
  // One byte is enough, since the manifest check judges what the manifest says and does not open
  // the final file as a package.
  test::write_text(final_path, "x");
  // A second route to the same directory, used below to show that a final_path written through a
  // link still counts as this file.
  fs::create_symlink(dir_, home_.path() / "ws-link");
  const std::string fp = final_path.string();
  auto good = [&](Json extra) {
    Json m = {{"status", "succeeded"},
              {"final_path", fp},
              {"qa", {{"zip_valid", true}, {"valid_native_office", true}, {"formula_error_count", 0}}},
              {"previews", {"p1.png"}}};
    // A merge patch merges nested objects, replaces other values and deletes a key given as null.
    // So a patch of qa with zip_valid alone keeps the other two qa fields, and a null qa removes
    // the whole object. The guard is needed for good({}), which passes a null value: patching with
    // that would replace the manifest itself.
    if (extra.is_object()) m.merge_patch(extra);
    return m.dump();
  };
  const std::string qa_failed = "Office QA did not succeed: ";
  struct Case {
    std::string text;
    OfficeArtifactType type;
    std::string code;
    std::string message;
  };
  const std::string flags = "Office QA manifest does not mark the final file as a valid native Office document.";
  const std::string formula = "Office QA manifest reports formula errors.";
  const std::string other = "Office QA manifest belongs to a different final file.";
  const auto xlsx = OfficeArtifactType::spreadsheet;
  // Eleven cells named of twelve found: the message names the first ten.
  Json named_errors = Json::array();
  for (int row = 1; row <= 9; ++row)
    named_errors.push_back({{"cell", "Data!A" + std::to_string(row)}, {"value", "#DIV/0!"}, {"formula", "1/A2"}});
  // This tenth entry has no formula, so its text must end after the value, without the bracketed
  // part.
  named_errors.push_back({{"cell", "'Q3 plan'!B2"}, {"value", "#N/A"}});
  named_errors.push_back({{"cell", "Data!Z9"}, {"value", "#NUM!"}, {"formula", "SQRT(-1)"}});
  // Flags must be JSON booleans, so the string "true" fails. Only a positive whole count blocks,
  // for a document as well as a spreadsheet; -1, 1.5 and the thirty-digit number, which the parser
  // holds as floating point, pass. With a count of 12 and 11 entries listed, ten are named and "2
  // more" comes from 12 - 10, not from the list's length. A path may differ in slashes or go
  // through a link, and an absent one is accepted.
  const std::vector<Case> cases = {
      {good({}), xlsx, "ok", "ok"},
      {R"({"status": "failed", "error": "zip broken"})", xlsx, "OFFICE_QA_FAILED", qa_failed + "zip broken"},
      {R"({"status": "failed"})", xlsx, "OFFICE_QA_FAILED", qa_failed + "inspect-manifest status was not succeeded"},
      {good({{"qa", {{"zip_valid", "true"}}}}), xlsx, "OFFICE_QA_FAILED", flags},
      {good({{"qa", nullptr}}), xlsx, "OFFICE_QA_FAILED", flags},
      {good({{"qa", "not an object"}}), xlsx, "OFFICE_QA_FAILED", flags},
      {good({{"qa", {{"formula_error_count", -1}}}}), xlsx, "ok", "ok"},
      {good({{"qa", {{"formula_error_count", 1.5}}}}), xlsx, "ok", "ok"},
      {good({{"qa", {{"formula_error_count", 3}}}}), OfficeArtifactType::document, "OFFICE_QA_FAILED", formula},
      {good({{"qa", {{"formula_error_count", 12}, {"formula_errors", named_errors}}}}), xlsx, "OFFICE_QA_FAILED",
       formula + " Data!A1 shows #DIV/0! (=1/A2); Data!A2 shows #DIV/0! (=1/A2); Data!A3 shows #DIV/0! (=1/A2); "
                 "Data!A4 shows #DIV/0! (=1/A2); Data!A5 shows #DIV/0! (=1/A2); Data!A6 shows #DIV/0! (=1/A2); "
                 "Data!A7 shows #DIV/0! (=1/A2); Data!A8 shows #DIV/0! (=1/A2); Data!A9 shows #DIV/0! (=1/A2); "
                 "'Q3 plan'!B2 shows #N/A; and 2 more."},
      {good({{"final_path", (dir_ / "final/other.xlsx").string()}}), xlsx, "OFFICE_QA_FAILED", other},
      {good({{"final_path", dir_.string() + "//final/book.xlsx/"}}), xlsx, "ok", "ok"},
      {good({{"final_path", (home_.path() / "ws-link/final/book.xlsx").string()}}), xlsx, "ok", "ok"},
      {good({{"final_path", nullptr}}), xlsx, "ok", "ok"},
      {"\xEF\xBB\xBF" + good({}), xlsx, "ok", "ok"},
      {"{\"status\": \"succeeded\", \"x\": \"\xff\"}", xlsx, "OFFICE_QA_REQUIRED",
       "Missing or unreadable Office QA manifest: stream did not contain valid UTF-8"},
      {"{not json", xlsx, "OFFICE_QA_REQUIRED", "Office QA manifest is invalid JSON: "},
      {"[1, 2]", xlsx, "OFFICE_QA_FAILED", qa_failed + "inspect-manifest status was not succeeded"},
      {R"({"status": "succeeded", "qa": {"zip_valid": true, "valid_native_office": true, "formula_error_count": 123456789012345678901234567890}})",
       xlsx, "ok", "ok"},
  };
  const fs::path manifest = dir_ / "qa/inspect-manifest.json";
  // Each round overwrites the same manifest file, while the final file stays as it is.
  for (const Case& c : cases) {
    test::write_text(manifest, c.text);
    auto result = read_inspect_manifest(manifest, final_path, context(c.type));
    EXPECT_EQ(code(result), c.code) << c.text;
    EXPECT_TRUE(outcome(result).starts_with(c.message)) << c.text << " -> " << outcome(result);
    if (result) {
      EXPECT_TRUE(result->is_object());
    }
  }
  test::write_text(manifest, good({}));
  // The whole manifest is handed back on success, including fields such as previews that the check
  // does not judge.
  EXPECT_EQ((*read_inspect_manifest(manifest, final_path, context(xlsx)))["previews"], Json::array({"p1.png"}));

  fs::remove(manifest);
  auto none = read_inspect_manifest(manifest, final_path, context(xlsx));
  EXPECT_EQ(outcome(none), "Missing or unreadable Office QA manifest: No such file or directory");
  // When the manifest itself is at fault, the path reported is the manifest's and not the final
  // file's.
  EXPECT_EQ(Json::parse(none.error())["checked_path"], manifest.string());
}

TEST_F(OfficeChecks, TheSummaryNamesWhatTheManifestHoldsAndUnknownForTheRest) {
  const fs::path manifest = dir_ / "qa/inspect-manifest.json";
  // Must run before the first write, as it covers the case of no manifest at all.
  EXPECT_EQ(inspect_manifest_error_summary(manifest), std::nullopt);
  test::write_text(manifest, R"({"status": "failed"})");
  // Absent fields get a placeholder instead of failing the summary: "none" for the error and
  // "unknown" for the three qa values.
  EXPECT_EQ(inspect_manifest_error_summary(manifest),
            "status=failed error=none zip_valid=unknown valid_native_office=unknown formula_error_count=unknown");
  test::write_text(manifest,
                   R"({"status": "failed", "error": "bad", "qa": {"zip_valid": true, "valid_native_office": false,
                       "formula_error_count": 4}})");
  EXPECT_EQ(inspect_manifest_error_summary(manifest),
            "status=failed error=bad zip_valid=true valid_native_office=false formula_error_count=4");
  // Text that does not parse gives no summary, the same answer as for a missing file.
  test::write_text(manifest, "{");
  EXPECT_EQ(inspect_manifest_error_summary(manifest), std::nullopt);
}

}  // namespace
}  // namespace ostrel::tools
