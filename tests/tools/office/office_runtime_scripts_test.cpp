// The shipped runtime scripts run alone with Debian's Python: the inspect
// script's verdict on broken packages, the formula values it has LibreOffice
// compute and writes into a workbook's own cells (or says it could not), and
// the builder runner's exit status and build manifest.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "infra/files/zip_archive.hpp"
#include "infra/process/process.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Parts = std::vector<std::pair<std::string, std::string>>;

// The ASSERT macros return from this void function only, so a failed write is recorded and the
// calling test carries on with an incomplete or absent package. Parts go in by their order in the
// list, under the given names and with the bytes unchanged, which lets the tests hand in XML that
// is deliberately minimal or odd.
void write_script_fixture_package(const fs::path& path, const Parts& parts) {
  fs::create_directories(path.parent_path());
  auto writer = infra::ZipWriter::create(path, std::chrono::system_clock::now());
  ASSERT_TRUE(writer) << writer.error();
  for (const auto& [name, bytes] : parts) ASSERT_TRUE(writer->add_file(name, bytes));
  ASSERT_TRUE(writer->finish());
}

// Each test gets its own instance, and with it a fresh home, workspace and script copy. The
// fixture creates neither the workspace nor the tools folder: a test puts its files into the
// workspace before it runs a script there, and fills the tools folder only when it wants programs
// to be found.
class OfficeRuntimeScripts : public ::testing::Test {
 protected:
  // The shipped scripts run from a writable copy, so a write beside them shows.
  OfficeRuntimeScripts() {
    fs::copy(test::source_dir() / "resources/office-runtime-oss/python", scripts_, fs::copy_options::recursive);
    // A bytecode folder that came along with the copy would make the later check for a missing
    // __pycache__ fail without the script having written anything.
    fs::remove_all(scripts_ / "__pycache__");
  }
  // PATH is a folder of the test's own: without soffice the office suite's work is skipped.
  infra::ProcessResult run_script(const std::string& script, std::map<std::string, std::string> env) {
    // The map is taken by value, so these entries go into a copy and callers can reuse theirs.
    // PATH and OFFICE_WORKSPACE_DIR replace whatever the caller set under those names. The
    // interpreter is named by its full path and so does not depend on this PATH.
    env["PATH"] = tools_.string();
    env["OFFICE_WORKSPACE_DIR"] = ws_.string();
    auto ran = infra::run_process({.program = "/usr/bin/python3",
                                   .arguments = {(scripts_ / script).string()},
                                   .working_dir = ws_,
                                   .environment = env});
    EXPECT_TRUE(ran) << ran.error();
    // A function that returns a value cannot use ASSERT, so a failed start is recorded above and
    // an empty result goes back to the caller.
    return ran ? *ran : infra::ProcessResult{};
  }
  // Runs the inspection over one file and returns the manifest it wrote. The folders are the same
  // for each call, so a later run replaces the manifest of an earlier one; a test that needs both
  // must keep the first result.
  Json inspect(const fs::path& final_path, const std::string& type) {
    auto ran = run_script("render_inspect.py", {{"OFFICE_FINAL_PATH", final_path.string()},
                                                {"OFFICE_QA_DIR", (ws_ / "qa").string()},
                                                {"OFFICE_PREVIEW_DIR", (ws_ / "preview").string()},
                                                {"OFFICE_LAYOUT_DIR", (ws_ / "layout").string()},
                                                {"OFFICE_ARTIFACT_TYPE", type}});
    // Exit status 0 is expected for a broken package too: the verdict is in the manifest's status
    // and error. The one case here that expects exit 1 is a manifest that cannot be written, and
    // it calls run_script directly.
    EXPECT_EQ(ran.status.exit_code, 0) << ran.stderr_text;
    return Json::parse(test::read_text(ws_ / "qa/inspect-manifest.json"));
  }
  // The home must stay the first member. Members are initialised in the order they are declared,
  // and the three paths below are built from its path.
  test::TempHome home_;
  fs::path ws_ = home_.path() / "ws";
  // This folder does not exist until a test creates it, so by default a lookup of soffice or
  // pdftoppm finds nothing.
  fs::path tools_ = home_.path() / "no-tools";
  fs::path scripts_ = home_.path() / "office-runtime-python";
};


TEST_F(OfficeRuntimeScripts, BrokenPackagesGetAFailedManifestAndSoundOnesTheirFormulaErrorCount) {
  const fs::path f = ws_ / "final";
  // The smallest workbook the inspection accepts: the content types and relationships are empty
  // elements. Both formula cells already hold an error, A1 with the error type t="e" and B1 with
  // the text #NAME? and no type, so the expected count of 2 shows that the error type is not
  // required.
  const Parts book = {{"[Content_Types].xml", "<Types/>"},
                      {"_rels/.rels", "<Relationships/>"},
                      {"xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)"},
                      {"xl/worksheets/sheet1.xml",
                       R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
                       R"(<row r="1"><c r="A1" t="e"><f>1/0</f><v>#DIV/0!</v></c><c r="B1"><f>X()</f><v>#NAME?</v></c></row>)"
                       R"(</sheetData></worksheet>)"}};
  write_script_fixture_package(f / "errors.xlsx", book);
  test::write_text(f / "text.xlsx", "plain text, not a package");
  const std::string whole = test::read_text(f / "errors.xlsx");
  // A ZIP file ends with its end-of-central-directory record, 22 bytes long when it has no
  // comment. Cutting 30 bytes removes that record and 8 bytes before it, while the local entries
  // at the front stay whole.
  test::write_text(f / "truncated.xlsx", whole.substr(0, whole.size() - 30));
  // Only one of the parts a document needs is there, so the error has to list the other two, in
  // the order the case below gives.
  write_script_fixture_package(f / "parts.docx", {{"[Content_Types].xml", "<Types/>"}});
  // The "encrypted" flag on every entry: the entries cannot be read without a password.
  std::string locked = whole;
  // PK 03 04 starts a local file header, whose flag field is at offset 6; bit 0 of it means
  // encrypted. The search resumes 4 bytes on, past the signature just found.
  for (std::size_t at = locked.find("PK\x03\x04"); at != std::string::npos; at = locked.find("PK\x03\x04", at + 4))
    locked[at + 6] |= 1;
  // The central directory repeats the flags for each entry. Its header, PK 01 02, has one more
  // two-byte version field in front, so the flags are at offset 8 here. Both copies are set so
  // that the two headers agree.
  for (std::size_t at = locked.find("PK\x01\x02"); at != std::string::npos; at = locked.find("PK\x01\x02", at + 4))
    locked[at + 8] |= 1;
  test::write_text(f / "locked.xlsx", locked);

  // The error is compared by its start, since the rest can hold a path or a detail from the ZIP
  // reader. formula_errors is read for succeeded cases only, so the zeros in the failed rows check
  // nothing.
  struct Case {
    std::string file, type, status, error_start;
    int formula_errors;
  };
  // Each row names a file made above, except absent.docx, which is never written. The truncated
  // file's expected text is kept short, so it matches either of the two messages about an unusable
  // ZIP archive.
  const std::vector<Case> cases = {
      {"errors.xlsx", "xlsx", "succeeded", "", 2},
      {"text.xlsx", "xlsx", "failed", "final file is not a ZIP archive", 0},
      {"truncated.xlsx", "xlsx", "failed", "final file is not", 0},
      {"locked.xlsx", "xlsx", "failed", "final file is not a readable ZIP archive", 0},
      {"parts.docx", "docx", "failed", "missing required OOXML parts: _rels/.rels, word/document.xml", 0},
      {"absent.docx", "docx", "failed", "final file not found: ", 0},
  };
  for (const Case& c : cases) {
    const Json manifest = inspect(f / c.file, c.type);
    EXPECT_EQ(manifest["status"], c.status) << c.file << " " << manifest.dump();
    if (c.status == "failed") {
      EXPECT_TRUE(manifest["error"].get<std::string>().starts_with(c.error_start)) << c.file << " " << manifest.dump();
    } else {
      EXPECT_EQ(manifest["qa"]["formula_error_count"], c.formula_errors);
      EXPECT_EQ(manifest["qa"]["zip_valid"], true);
      // The render is skipped rather than failed because no office suite is on the PATH, and the
      // inspection still counts as succeeded.
      EXPECT_EQ(manifest["qa"]["render"]["status"], "skipped");
    }
    // The path is reported for failed files as well, even for the one that does not exist.
    EXPECT_EQ(manifest["final_path"], (f / c.file).string());
  }

  // A QA folder that cannot hold the manifest: exit 1 with one line.
  test::write_text(ws_ / "qa-file", "x");
  // This goes through run_script because inspect would demand exit status 0 and then read a
  // manifest that cannot be there. The workbook itself is the sound one, so only the QA path, a
  // regular file, can cause the failure.
  auto blocked = run_script("render_inspect.py", {{"OFFICE_FINAL_PATH", (f / "errors.xlsx").string()},
                                                  {"OFFICE_QA_DIR", (ws_ / "qa-file").string()},
                                                  {"OFFICE_ARTIFACT_TYPE", "xlsx"}});
  EXPECT_EQ(blocked.status.exit_code, 1);
  EXPECT_TRUE(blocked.stderr_text.starts_with("render_inspect: could not write inspect-manifest.json: "))
      << blocked.stderr_text;
  // Exactly one line break means the message stands alone, with no Python traceback around it.
  EXPECT_EQ(std::ranges::count(blocked.stderr_text, '\n'), 1);
  // The helper module it imports leaves no bytecode beside the shipped scripts.
  EXPECT_FALSE(fs::exists(scripts_ / "__pycache__"));
}

// A workbook written as libraries write one: formulas without values (or a
// stale 0, or a stale text), a prefixed namespace, cells placed by their
// order, a shared formula, a defined name, a sheet named out of order by its
// relationship, array formulas over several cells with every cell written
// (xlsxwriter) or only the first (openpyxl). LibreOffice computes the values
// and each formula cell gets its value and type, every cell of an array
// range too (the missing ones added to their rows); its formula and every
// other byte of the package stay.
TEST_F(OfficeRuntimeScripts, TheSuitesValuesGoIntoTheBuildersOwnCellsAndErrorsAreNamed) {
  if (!fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string s = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // The first three cells have no reference and the second row no number, so their places follow
  // from order: A1=2, B1=3, C1=A1*B1=6, then row 2. The array A1:A3*10 over D1:D3 gives 20, 40 and
  // 10. C2 is 4+5=9, and C3, whose own formula element is empty, takes the shared formula shifted
  // down one row: A3+B3=2.
  const std::string data_sheet =
      R"(<?xml version="1.0" encoding="UTF-8"?><x:worksheet xmlns:x=")" + s + R"("><x:sheetData>)"
      R"(<x:row r="1"><x:c><x:v>2</x:v></x:c><x:c><x:v>3</x:v></x:c><x:c><x:f>A1*B1</x:f><x:v>0</x:v></x:c>)"
      R"(<x:c r="D1"><x:f t="array" ref="D1:D3">A1:A3*10</x:f><x:v>0</x:v></x:c></x:row>)"
      R"(<x:row><x:c r="A2"><x:v>4</x:v></x:c><x:c r="B2"><x:v>5</x:v></x:c>)"
      R"(<x:c r="C2"><x:f t="shared" ref="C2:C3" si="0">A2+B2</x:f></x:c><x:c r="D2"><x:v>0</x:v></x:c></x:row>)"
      R"(<x:row r="3"><x:c r="A3"><x:v>1</x:v></x:c><x:c r="B3"><x:v>1</x:v></x:c><x:c r="C3"><x:f t="shared" si="0"/></x:c>)"
      R"(<x:c r="D3"><x:v>0</x:v></x:c></x:row>)"
      R"(</x:sheetData></x:worksheet>)";
  // Each cell tests another starting state. A1 has a formula with an inline string, B1 a number
  // formula typed as text, C1 an empty value, and D1 is a plain label that must stay as it is. E1
  // is the only written cell of an array over E1:F2, so F1, E2 and F2 have to be added.
  const std::string plan_sheet =
      R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns=")" + s + R"("><sheetData><row r="1">)"
      R"(<c r="A1" t="inlineStr"><f>Data!C1&amp;" &lt;units&gt;"</f><is><t>old</t></is></c>)"
      R"(<c r="B1" t="str" s="0"><f>rate*10</f><v>stale</v></c><c r="C1"><f>1/(Data!A1-2)</f><v></v></c>)"
      R"(<c r="D1" t="inlineStr"><is><t>label</t></is></c><c r="E1" s="0"><f t="array" ref="E1:F2">Data!A1:B2</f></c>)"
      R"(</row></sheetData></worksheet>)";
  // The relationships are crossed: "Q3 plan" comes first in the workbook but points through rId2
  // to sheet2.xml, and "Data" through rId1 to sheet1.xml. Matching sheets to files by position
  // would put the values into the wrong sheet. The name rate stands for Data!A1, which is 2.
  const Parts book = {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="xml" ContentType="application/xml"/>)"
       R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
       R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
       R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type=")" + rel + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns=")" + s + R"(" xmlns:r=")" + rel + R"(">)"
       R"(<sheets><sheet name="Q3 plan" sheetId="1" r:id="rId2"/><sheet name="Data" sheetId="2" r:id="rId1"/></sheets>)"
       R"(<definedNames><definedName name="rate">Data!$A$1</definedName></definedNames></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type=")" + rel + R"(/worksheet" Target="worksheets/sheet1.xml"/>)"
       R"(<Relationship Id="rId2" Type=")" + rel + R"(/worksheet" Target="worksheets/sheet2.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", data_sheet},
      {"xl/worksheets/sheet2.xml", plan_sheet},
  };
  const fs::path final_path = ws_ / "final/plan.xlsx";
  write_script_fixture_package(final_path, book);
  // Both forms are kept from before the first inspection: the raw bytes to prove that a file was
  // not touched, and the unpacked entries to compare part by part once it has been rewritten.
  const auto built = test::zip_entries(final_path);
  const std::string built_bytes = test::read_text(final_path);

  // Without the suite nothing is computed, and the manifest says so.
  Json manifest = inspect(final_path, "xlsx");
  // The 13 formula cells are 6 in Data (C1, C2, C3 and the array's D1 to D3) and 7 in Q3 plan (A1,
  // B1, C1 and the array's E1, F1, E2, F2). Cells of an array range count even when the sheet does
  // not write them yet.
  EXPECT_EQ(manifest["qa"]["formula_values"],
            (Json{{"status", "not_computed"}, {"reason", "soffice is not on the PATH"}, {"formula_cells", 13},
                  {"valued_cells", 0}}));
  // The division by zero in C1 is not an error yet: its stored value is empty, and nothing has
  // computed it.
  EXPECT_EQ(manifest["qa"]["formula_error_count"], 0);
  EXPECT_EQ(test::read_text(final_path), built_bytes);

  // soffice alone on the PATH (no pdftoppm: the page renders are skipped).
  fs::create_directories(tools_);
  fs::create_symlink("/usr/bin/soffice", tools_ / "soffice");
  manifest = inspect(final_path, "xlsx");
  // All 13 cells receive a value, including C1, as an error is written into the cell like any
  // other result.
  EXPECT_EQ(manifest["qa"]["formula_values"],
            (Json{{"status", "computed"}, {"reason", nullptr}, {"formula_cells", 13}, {"valued_cells", 13}}))
      << manifest.dump();
  EXPECT_EQ(manifest["qa"]["formula_error_count"], 1);
  // The sheet name is quoted because it contains a space. The formula is given as it stands in the
  // sheet, without a leading equals sign.
  EXPECT_EQ(manifest["qa"]["formula_errors"],
            Json::array({{{"cell", "'Q3 plan'!C1"}, {"value", "#DIV/0!"}, {"formula", "1/(Data!A1-2)"}}}));
  const auto delivered = test::zip_entries(final_path);
  // Equal counts rule out an added part; a part lost or renamed makes the lookup by name below
  // throw. The two sheets are left out of the loop because their expected text is built
  // separately.
  ASSERT_EQ(delivered.size(), built.size());
  for (const auto& [name, bytes] : built) {
    if (name.starts_with("xl/worksheets/")) continue;
    EXPECT_EQ(delivered.at(name), bytes) << name;
  }
  // Builds the expected sheet from the one that was put in, so a changed byte that is not listed
  // makes the comparison fail. The text is a copy, each pair replaces the first match only, and a
  // pair whose text is not found is reported instead of being passed over in silence.
  auto with = [](std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
    for (const auto& [from, to] : changes) {
      auto at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
  };
  // Stored values are replaced in place, as in C1, where 0 becomes 6. Where there was none, as in
  // C2 and C3, a value element follows the formula and uses the sheet's x prefix. The empty shared
  // formula element of C3 stays as it is and is not expanded.
  EXPECT_EQ(delivered.at("xl/worksheets/sheet1.xml"),
            with(data_sheet, {{"<x:f>A1*B1</x:f><x:v>0</x:v>", "<x:f>A1*B1</x:f><x:v>6</x:v>"},
                              {"A1:A3*10</x:f><x:v>0</x:v>", "A1:A3*10</x:f><x:v>20</x:v>"},
                              {R"(si="0">A2+B2</x:f>)", R"(si="0">A2+B2</x:f><x:v>9</x:v>)"},
                              {R"(<x:c r="D2"><x:v>0</x:v>)", R"(<x:c r="D2"><x:v>40</x:v>)"},
                              {R"(<x:f t="shared" si="0"/>)", R"(<x:f t="shared" si="0"/><x:v>2</x:v>)"},
                              {R"(<x:c r="D3"><x:v>0</x:v>)", R"(<x:c r="D3"><x:v>10</x:v>)"}}));
  // The cell type follows the result. A1 goes from an inline string to t="str", with its text
  // escaped again; B1 loses its text type because 20 is a number; C1 gains t="e". The added array
  // cells carry the style of E1, F1 is appended to row 1, and row 2 is created for E2 and F2.
  EXPECT_EQ(delivered.at("xl/worksheets/sheet2.xml"),
            with(plan_sheet, {{R"(<c r="A1" t="inlineStr"><f>Data!C1&amp;" &lt;units&gt;"</f><is><t>old</t></is></c>)",
                               R"(<c r="A1" t="str"><f>Data!C1&amp;" &lt;units&gt;"</f><v>6 &lt;units&gt;</v></c>)"},
                              {R"(<c r="B1" t="str" s="0"><f>rate*10</f><v>stale</v></c>)",
                               R"(<c r="B1" s="0"><f>rate*10</f><v>20</v></c>)"},
                              {R"(<c r="C1"><f>1/(Data!A1-2)</f><v></v></c>)",
                               R"(<c r="C1" t="e"><f>1/(Data!A1-2)</f><v>#DIV/0!</v></c>)"},
                              {R"(Data!A1:B2</f></c></row>)",
                               R"(Data!A1:B2</f><v>2</v></c><c r="F1" s="0"><v>3</v></c></row>)"
                               R"(<row r="2"><c r="E2" s="0"><v>4</v></c><c r="F2" s="0"><v>5</v></c></row>)"}}));

  // A second inspection finds the values in place and leaves the file as it is.
  const std::string valued_bytes = test::read_text(final_path);
  manifest = inspect(final_path, "xlsx");
  EXPECT_EQ(manifest["qa"]["formula_values"]["status"], "computed");
  // Byte equality is stricter than equal entries: even a repacking with the same contents could
  // change the archive's bytes.
  EXPECT_EQ(test::read_text(final_path), valued_bytes);
}

// One start of the suite serves a run: a workbook's formula values and its
// pages come from the same start, a document's pages from one, and the fresh
// profile records the suite's build, so that start asks for no restart. The
// suite's program is started through a wrapper that counts its starts, beside
// the installation's version file as an installation has it.
TEST_F(OfficeRuntimeScripts, OneStartOfTheSuiteServesTheValuesAndThePages) {
  if (!fs::exists("/usr/bin/soffice") || !fs::exists("/usr/bin/pdftoppm"))
    GTEST_SKIP() << "LibreOffice and Poppler are not installed";
  // The path in /usr/bin can be a link, so it is resolved first; soffice.bin and versionrc are
  // then taken from the installation's own program folder.
  const fs::path program = fs::canonical("/usr/bin/soffice").parent_path();
  const fs::path suite = home_.path() / "suite";
  const fs::path starts = home_.path() / "suite-starts";
  fs::create_directories(suite);
  fs::create_directories(tools_);
  // This soffice always fails. Values and pages can therefore only come from the soffice.bin next
  // to it, which the script must locate through the link in the tools folder, since that folder
  // has no soffice.bin.
  test::write_text(suite / "soffice", "#!/bin/sh\nexit 1\n");
  // The wrapper adds one line with its process id per start and then replaces itself with the real
  // program through exec, passing its arguments on unchanged. A suite that restarted itself
  // through this path would add a second line.
  test::write_text(suite / "soffice.bin", "#!/bin/sh\necho $$ >> " + starts.string() + "\nexec " +
                                              (program / "soffice.bin").string() + " \"$@\"\n");
  for (const char* name : {"soffice", "soffice.bin"}) fs::permissions(suite / name, fs::perms::owner_all);
  fs::create_symlink(program / "versionrc", suite / "versionrc");
  fs::create_symlink(suite / "soffice", tools_ / "soffice");
  fs::create_symlink("/usr/bin/pdftoppm", tools_ / "pdftoppm");
  // The log exists only after the first start, so an absent file counts as 0. The count is a
  // running total over the whole test.
  auto started = [&] { return fs::exists(starts) ? std::ranges::count(test::read_text(starts), '\n') : 0; };

  const std::string s = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string package_rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type=")" + rel + R"(/officeDocument" Target="{}"/></Relationships>)";
  auto types = [](const std::string& overrides) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/>)" + overrides + "</Types>";
  };
  // The "{}" in the template is found and replaced by the target part, so one text serves both the
  // workbook and the document. replace returns a reference to the local string, but the lambda's
  // deduced return type is a plain string, so a copy leaves the function.
  auto rels_to = [&](const std::string& target) {
    std::string text = package_rels;
    return text.replace(text.find("{}"), 2, target);
  };
  const fs::path book = ws_ / "final/book.xlsx";
  // A1 is 4, so B1 is A1*3=12 and C1 is B1/0, an error that depends on another computed cell.
  // Neither formula has a stored value, which means the suite has to run before the inspection can
  // report them.
  write_script_fixture_package(
      book, {{"[Content_Types].xml",
              types(R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)")},
             {"_rels/.rels", rels_to("xl/workbook.xml")},
             {"xl/workbook.xml", R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns=")" + s + R"(" xmlns:r=")" +
                                     rel + R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
             {"xl/_rels/workbook.xml.rels",
              R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
              R"(<Relationship Id="rId1" Type=")" + rel + R"(/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
             {"xl/worksheets/sheet1.xml",
              R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns=")" + s + R"("><sheetData>)"
              R"(<row r="1"><c r="A1"><v>4</v></c><c r="B1"><f>A1*3</f></c><c r="C1"><f>B1/0</f></c></row>)"
              R"(</sheetData></worksheet>)"}});
  Json manifest = inspect(book, "xlsx");
  EXPECT_EQ(manifest["status"], "succeeded") << manifest.dump();
  EXPECT_EQ(manifest["qa"]["formula_values"],
            (Json{{"status", "computed"}, {"reason", nullptr}, {"formula_cells", 2}, {"valued_cells", 2}}))
      << manifest.dump();
  EXPECT_EQ(manifest["qa"]["formula_errors"],
            Json::array({{{"cell", "Data!C1"}, {"value", "#DIV/0!"}, {"formula", "B1/0"}}}));
  EXPECT_EQ(manifest["qa"]["render"], (Json{{"status", "rendered"}, {"reason", nullptr}, {"pages", 1}}));
  EXPECT_TRUE(fs::exists(ws_ / "preview/page-1.png"));
  EXPECT_NE(test::zip_entries(book).at("xl/worksheets/sheet1.xml").find("<f>A1*3</f><v>12</v>"), std::string::npos);
  // The values and the page image are both checked by now, so a single line in the log proves that
  // one start delivered both.
  EXPECT_EQ(started(), 1);

  const fs::path memo = ws_ / "final/memo.docx";
  write_script_fixture_package(
      memo, {{"[Content_Types].xml",
              types(R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)")},
             {"_rels/.rels", rels_to("word/document.xml")},
             {"word/document.xml",
              R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
              R"(<w:body><w:p><w:r><w:t>One start.</w:t></w:r></w:p></w:body></w:document>)"}});
  manifest = inspect(memo, "docx");
  EXPECT_EQ(manifest["status"], "succeeded") << manifest.dump();
  EXPECT_EQ(manifest["qa"]["render"], (Json{{"status", "rendered"}, {"reason", nullptr}, {"pages", 1}}));
  // The total is now 2: one start for the workbook and one for the document.
  EXPECT_EQ(started(), 2);
}

// An office suite whose start never ends (hung on a lock or a socket, or
// never exiting) is stopped at its share of the run's time, which the tests
// shorten: the script still writes its manifest well before the office
// tool's limit, naming the cause for the values and the pages alike, and a
// workbook whose values could not be computed fails its QA rather than pass
// with blank cells.
TEST_F(OfficeRuntimeScripts, AConversionThatNeverEndsIsStoppedAndNamed) {
  fs::create_directories(tools_);
  const fs::path starts = home_.path() / "suite-starts";
  // exec keeps the process id, so the number in the log is that of the sleeping process itself and
  // can be used below to see whether it is gone.
  test::write_text(tools_ / "soffice", "#!/bin/sh\necho $$ >> " + starts.string() + "\nexec /bin/sleep 300\n");
  fs::permissions(tools_ / "soffice", fs::perms::owner_all);
  fs::create_symlink("/usr/bin/pdftoppm", tools_ / "pdftoppm");
  const std::string sheet =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
      R"(<row r="1"><c r="A1"><v>0</v></c><c r="B1"><f>1/A1</f></c></row></sheetData></worksheet>)";
  const fs::path final_path = ws_ / "final/errors.xlsx";
  write_script_fixture_package(final_path, {{"[Content_Types].xml", "<Types/>"},
                                            {"_rels/.rels", "<Relationships/>"},
                                            {"xl/workbook.xml", "<workbook/>"},
                                            {"xl/worksheets/sheet1.xml", sheet}});
  const std::string built = test::read_text(final_path);
  // Called directly in order to pass the time scale, which shortens the script's limits to a
  // fiftieth; the 300 seconds of sleep then far outlast them.
  auto ran = run_script("render_inspect.py", {{"OFFICE_FINAL_PATH", final_path.string()},
                                              {"OFFICE_QA_DIR", (ws_ / "qa").string()},
                                              {"OFFICE_PREVIEW_DIR", (ws_ / "preview").string()},
                                              {"OFFICE_ARTIFACT_TYPE", "xlsx"},
                                              {"OSTREL_TEST_TIME_SCALE", "0.02"}});
  // A stopped suite is a finding for the manifest, not a failure of the script, so the exit status
  // stays 0.
  EXPECT_EQ(ran.status.exit_code, 0) << ran.stderr_text;
  const Json manifest = Json::parse(test::read_text(ws_ / "qa/inspect-manifest.json"));
  // The cause contains the number of seconds allowed, so only its start and end are checked. The
  // text itself is then reused to require the same wording in the manifest's error and in the
  // render result.
  const std::string cause = manifest["qa"]["formula_values"]["reason"].get<std::string>();
  EXPECT_TRUE(cause.starts_with("the office suite did not finish converting to xlsx and pdf within ")) << cause;
  EXPECT_TRUE(cause.ends_with(" s; it was stopped")) << cause;
  EXPECT_EQ(manifest["qa"]["formula_values"]["status"], "failed");
  EXPECT_EQ(manifest["status"], "failed");
  EXPECT_EQ(manifest["error"], "the workbook's formula values could not be computed: " + cause);
  EXPECT_EQ(manifest["final_path"], final_path.string());
  EXPECT_EQ(manifest["qa"]["render"], (Json{{"status", "failed"}, {"reason", cause}, {"pages", 0}}));
  // Started once, for the values and the pages, and stopped.
  const std::string started = test::read_text(starts);
  // This has to be an ASSERT: the next step reads the log as a single process id, and a second
  // line would mean another start that the check does not cover.
  ASSERT_EQ(std::ranges::count(started, '\n'), 1) << started;
  // Signal 0 delivers nothing and only asks whether the process exists. A killed child that has
  // not been waited for still exists, so the check also requires that the script collected it.
  EXPECT_NE(::kill(std::stoi(started), 0), 0) << "the stuck converter still runs";
  EXPECT_EQ(test::read_text(final_path), built);
  // The whole QA folder is listed, so a leftover conversion folder, profile or partial output of
  // any name would make the comparison fail.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(ws_ / "qa")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"inspect-manifest.json"}) << "no temporary file stays";
}

TEST_F(OfficeRuntimeScripts, TheRunnerKeepsTheBuildersStatusAndTracebackAndRecordsTheFinalFiles) {
  // One environment serves all three runs; only the text of build.py changes between them.
  const std::map<std::string, std::string> env = {{"OFFICE_BUILDER_PATH", (ws_ / "builder/build.py").string()},
                                                  {"OFFICE_FINAL_DIR", (ws_ / "final").string()},
                                                  {"OFFICE_QA_DIR", (ws_ / "qa").string()},
                                                  {"OFFICE_ARTIFACT_TYPE", "docx"}};
  fs::create_directories(ws_ / "final");
  fs::create_directories(ws_ / "qa");
  // The import works only when the runner puts the builder's own folder on Python's module path,
  // since the working folder is the workspace.
  test::write_text(ws_ / "builder/helper.py", "VALUE = 'from the builder folder'\n");
  // The builder deletes the QA folder, so the runner has to create it again before it can write
  // the manifest. The final assertion makes the run fail unless the builder runs as the main
  // module with the workspace as its working folder.
  test::write_text(ws_ / "builder/build.py",
                   "import os, shutil, helper\n"
                   "open(os.path.join(os.environ['OFFICE_FINAL_DIR'], 'memo.docx'), 'w').write(helper.VALUE)\n"
                   "shutil.rmtree(os.environ['OFFICE_QA_DIR'])\n"
                   "assert __name__ == '__main__' and os.getcwd() == os.environ['OFFICE_WORKSPACE_DIR']\n");
  auto built = run_script("run_builder.py", env);
  EXPECT_EQ(built.status.exit_code, 0) << built.stderr_text;
  const Json manifest = Json::parse(test::read_text(ws_ / "qa/build-manifest.json"));
  EXPECT_EQ(manifest["status"], "succeeded");
  EXPECT_EQ(manifest["final_files"][0]["name"], "memo.docx");
  // The helper's text, "from the builder folder", is 23 characters of plain ASCII and so 23 bytes;
  // the runner records the file without needing it to be a real document.
  EXPECT_EQ(manifest["final_files"][0]["size_bytes"], 23);

  // An uncaught exception must look the same as without the runner: Python's usual exit status 1,
  // and the traceback on standard error, where the missing module is named.
  test::write_text(ws_ / "builder/build.py", "import sys\nimport docx_that_is_missing\n");
  auto missing = run_script("run_builder.py", env);
  EXPECT_EQ(missing.status.exit_code, 1);
  EXPECT_NE(missing.stderr_text.find("Traceback (most recent call last)"), std::string::npos);
  EXPECT_NE(missing.stderr_text.find("ModuleNotFoundError: No module named 'docx_that_is_missing'"), std::string::npos);

  // sys.exit raises SystemExit rather than ending the process at once, so the runner must pass the
  // code 3 on and still record the failure in the manifest.
  test::write_text(ws_ / "builder/build.py", "import sys\nsys.exit(3)\n");
  EXPECT_EQ(run_script("run_builder.py", env).status.exit_code, 3);
  EXPECT_EQ(Json::parse(test::read_text(ws_ / "qa/build-manifest.json"))["status"], "failed");
}

}  // namespace
}  // namespace ostrel::tools
