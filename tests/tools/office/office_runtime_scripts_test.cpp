// The shipped runtime scripts run alone with Debian's Python: the inspect
// script's verdict on broken packages, and the builder runner's exit status
// and build manifest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "infra/files/zip_archive.hpp"
#include "infra/process/process.hpp"
#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "support/test_paths.hpp"
#include "support/text_files.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;
using infra::Json;
using Parts = std::vector<std::pair<std::string, std::string>>;

void write_script_fixture_package(const fs::path& path, const Parts& parts) {
  fs::create_directories(path.parent_path());
  auto writer = infra::ZipWriter::create(path, std::chrono::system_clock::now());
  ASSERT_TRUE(writer) << writer.error();
  for (const auto& [name, bytes] : parts) ASSERT_TRUE(writer->add_file(name, bytes));
  ASSERT_TRUE(writer->finish());
}

class OfficeRuntimeScripts : public ::testing::Test {
 protected:
  infra::ProcessResult run_script(const std::string& script, std::map<std::string, std::string> env) {
    env["PATH"] = (home_.path() / "no-tools").string();  // no soffice: renders are skipped
    env["OFFICE_WORKSPACE_DIR"] = ws_.string();
    auto ran = infra::run_process({.program = "/usr/bin/python3",
                                   .arguments = {(test::source_dir() / "resources/office-runtime-oss/python" / script).string()},
                                   .working_dir = ws_,
                                   .environment = env});
    EXPECT_TRUE(ran) << ran.error();
    return ran ? *ran : infra::ProcessResult{};
  }
  Json inspect(const fs::path& final_path, const std::string& type) {
    auto ran = run_script("render_inspect.py", {{"OFFICE_FINAL_PATH", final_path.string()},
                                                {"OFFICE_QA_DIR", (ws_ / "qa").string()},
                                                {"OFFICE_PREVIEW_DIR", (ws_ / "preview").string()},
                                                {"OFFICE_LAYOUT_DIR", (ws_ / "layout").string()},
                                                {"OFFICE_ARTIFACT_TYPE", type}});
    EXPECT_EQ(ran.status.exit_code, 0) << ran.stderr_text;
    return Json::parse(test::read_text(ws_ / "qa/inspect-manifest.json"));
  }
  test::TempHome home_;
  fs::path ws_ = home_.path() / "ws";
};

TEST_F(OfficeRuntimeScripts, BrokenPackagesGetAFailedManifestAndSoundOnesTheirFormulaErrorCount) {
  const fs::path f = ws_ / "final";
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
  test::write_text(f / "truncated.xlsx", whole.substr(0, whole.size() - 30));
  write_script_fixture_package(f / "parts.docx", {{"[Content_Types].xml", "<Types/>"}});
  // The "encrypted" flag on every entry: the entries cannot be read without a password.
  std::string locked = whole;
  for (std::size_t at = locked.find("PK\x03\x04"); at != std::string::npos; at = locked.find("PK\x03\x04", at + 4))
    locked[at + 6] |= 1;
  for (std::size_t at = locked.find("PK\x01\x02"); at != std::string::npos; at = locked.find("PK\x01\x02", at + 4))
    locked[at + 8] |= 1;
  test::write_text(f / "locked.xlsx", locked);

  struct Case {
    std::string file, type, status, error_start;
    int formula_errors;
  };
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
      EXPECT_EQ(manifest["qa"]["render"]["status"], "skipped");
    }
    EXPECT_EQ(manifest["final_path"], (f / c.file).string());
  }

  // A QA folder that cannot hold the manifest: exit 1 with one line.
  test::write_text(ws_ / "qa-file", "x");
  auto blocked = run_script("render_inspect.py", {{"OFFICE_FINAL_PATH", (f / "errors.xlsx").string()},
                                                  {"OFFICE_QA_DIR", (ws_ / "qa-file").string()},
                                                  {"OFFICE_ARTIFACT_TYPE", "xlsx"}});
  EXPECT_EQ(blocked.status.exit_code, 1);
  EXPECT_TRUE(blocked.stderr_text.starts_with("render_inspect: could not write inspect-manifest.json: "))
      << blocked.stderr_text;
  EXPECT_EQ(std::ranges::count(blocked.stderr_text, '\n'), 1);
}

TEST_F(OfficeRuntimeScripts, TheRunnerKeepsTheBuildersStatusAndTracebackAndRecordsTheFinalFiles) {
  const std::map<std::string, std::string> env = {{"OFFICE_BUILDER_PATH", (ws_ / "builder/build.py").string()},
                                                  {"OFFICE_FINAL_DIR", (ws_ / "final").string()},
                                                  {"OFFICE_QA_DIR", (ws_ / "qa").string()},
                                                  {"OFFICE_ARTIFACT_TYPE", "docx"}};
  fs::create_directories(ws_ / "final");
  fs::create_directories(ws_ / "qa");
  test::write_text(ws_ / "builder/helper.py", "VALUE = 'from the builder folder'\n");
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
  EXPECT_EQ(manifest["final_files"][0]["size_bytes"], 23);

  test::write_text(ws_ / "builder/build.py", "import sys\nimport docx_that_is_missing\n");
  auto missing = run_script("run_builder.py", env);
  EXPECT_EQ(missing.status.exit_code, 1);
  EXPECT_NE(missing.stderr_text.find("Traceback (most recent call last)"), std::string::npos);
  EXPECT_NE(missing.stderr_text.find("ModuleNotFoundError: No module named 'docx_that_is_missing'"), std::string::npos);

  test::write_text(ws_ / "builder/build.py", "import sys\nsys.exit(3)\n");
  EXPECT_EQ(run_script("run_builder.py", env).status.exit_code, 3);
  EXPECT_EQ(Json::parse(test::read_text(ws_ / "qa/build-manifest.json"))["status"], "failed");
}

}  // namespace
}  // namespace ostrel::tools
