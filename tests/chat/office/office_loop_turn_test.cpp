// The whole office loop through chat turns with the shipped runtime scripts
// and Debian's Python: plan_workspace, run_builder, render_inspect and
// finalize for a document built with python-docx, workbooks built with
// openpyxl and xlsxwriter (delivered with the values LibreOffice computed for
// their formulas, as the preview grid and the files tool read them) and a
// deck converted by LibreOffice from a flat ODP; a workbook whose formulas
// compute errors, or that stores an error value, fails QA and finalize, which
// name the cells; without soffice on the PATH the render is recorded as
// skipped, the formula values as not computed, and the QA still passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "chat/files/files_tool.hpp"
#include "chat/office/office_tool.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/files/path_status.hpp"
#include "infra/process/landlock_confinement.hpp"
#include "runtime/session_access.hpp"
#include "support/landlock_abis.hpp"
#include "support/office_suite_walls.hpp"
#include "support/text_files.hpp"
#include "support/update_packages.hpp"
#include "tools/exec/unattended_confinement.hpp"
#include "tools/files/office/sheet_grid.hpp"
#include "tools/files/office/workbook.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using infra::Json;

constexpr const char* kDocxBuilder = R"(import os
import docx
doc = docx.Document()
doc.add_heading("Quarterly memo", 0)
doc.add_heading("Totals", 1)
doc.add_paragraph("North grew by four percent.")
table = doc.add_table(rows=2, cols=2)
table.cell(0, 0).text = "region"
doc.save(os.path.join(os.environ["OFFICE_FINAL_DIR"], "memo.docx"))
)";

constexpr const char* kXlsxBuilder = R"(import os
import openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Totals"
sheet.append(["region", "total"])
sheet.append(["north", 42])
sheet["C2"] = "=B2*2"
sheet.merge_cells("A4:B4")
book.save(os.path.join(os.environ["OFFICE_FINAL_DIR"], "totals.xlsx"))
)";

// Two sheets as a model writes them with each library: a sum, a cross-sheet
// reference, formulas over text, a defined name and an array formula over two
// cells (xlsxwriter), a number format, a bold total and a column width; a copy
// as built is kept beside the final file.
constexpr const char* kOpenpyxlSales = R"py(import os, shutil
import openpyxl
from openpyxl.styles import Font
book = openpyxl.Workbook()
data = book.active
data.title = "Data"
data.append(["region", "amount", "label"])
data.append(["north", 2, "=UPPER(A2)"])
data.append(["south", 3, '=A3&" total"'])
data["B4"] = "=SUM(B2:B3)"
data["B4"].number_format = "0.00"
data["B4"].font = Font(bold=True)
data.column_dimensions["A"].width = 24
summary = book.create_sheet("Summary")
summary["A1"] = "=Data!B4*2"
summary["A2"] = "=Data!B4>4"
path = os.path.join(os.environ["OFFICE_FINAL_DIR"], "sales.xlsx")
book.save(path)
shutil.copyfile(path, os.path.join(os.environ["OFFICE_WORKSPACE_DIR"], "as-built.xlsx"))
)py";

constexpr const char* kXlsxwriterSales = R"py(import os, shutil
import xlsxwriter
path = os.path.join(os.environ["OFFICE_FINAL_DIR"], "sales.xlsx")
book = xlsxwriter.Workbook(path)
data = book.add_worksheet("Data")
total = book.add_format({"bold": True, "num_format": "0.00"})
data.write_row(0, 0, ["region", "amount", "label"])
data.write_row(1, 0, ["north", 2])
data.write_formula("C2", "=UPPER(A2)")
data.write_row(2, 0, ["south", 3])
data.write_formula("C3", '=A3&" total"')
data.write_formula("B4", "=SUM(B2:B3)", total)
data.set_column("A:A", 24)
book.define_name("total", "=Data!$B$4")
summary = book.add_worksheet("Summary")
summary.write_formula("A1", "=Data!B4*2")
summary.write_formula("A2", "=total>4")
data.write_array_formula("D2:D3", "{=B2:B3*10}")
book.close()
shutil.copyfile(path, os.path.join(os.environ["OFFICE_WORKSPACE_DIR"], "as-built.xlsx"))
)py";

// A division by zero, a formula over text, a reference to a sheet that is not
// there and a cross-sheet reference to the first, written with each library.
constexpr const char* kOpenpyxlErrors = R"py(import os
import openpyxl
book = openpyxl.Workbook()
data = book.active
data.title = "Data"
data["A1"] = "text"
data["A2"] = 0
data["B1"] = "=1/A2"
data["B2"] = "=A1+1"
data["B3"] = '=INDIRECT("Nowhere!A1")'
book.create_sheet("Summary")["A1"] = "=Data!B1*2"
book.save(os.path.join(os.environ["OFFICE_FINAL_DIR"], "errors.xlsx"))
)py";

constexpr const char* kXlsxwriterErrors = R"py(import os
import xlsxwriter
book = xlsxwriter.Workbook(os.path.join(os.environ["OFFICE_FINAL_DIR"], "errors.xlsx"))
data = book.add_worksheet("Data")
data.write("A1", "text")
data.write("A2", 0)
data.write_formula("B1", "=1/A2")
data.write_formula("B2", "=A1+1")
data.write_formula("B3", '=INDIRECT("Nowhere!A1")')
book.add_worksheet("Summary").write_formula("A1", "=Data!B1*2")
book.close()
)py";

// xlsxwriter stores the cached value it is given with the formula.
constexpr const char* kBrokenXlsxBuilder = R"(import os
import xlsxwriter
book = xlsxwriter.Workbook(os.path.join(os.environ["OFFICE_FINAL_DIR"], "broken.xlsx"))
sheet = book.add_worksheet()
sheet.write_formula("A1", "=1/0", None, "#DIV/0!")
book.close()
)";

// Decks are made with LibreOffice from a flat ODP holding two overlapping frames.
constexpr const char* kPptxBuilder = R"(import os, subprocess, tempfile
FODP = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" fo:page-height="15.75cm"/></style:page-layout></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation><draw:page draw:name="Slide1" draw:master-page-name="Default">
  <draw:frame draw:name="Title box" svg:x="2cm" svg:y="2cm" svg:width="12cm" svg:height="4cm"><draw:text-box><text:p>Board update</text:p></draw:text-box></draw:frame>
  <draw:frame draw:name="Overlapping note" svg:x="8cm" svg:y="4cm" svg:width="10cm" svg:height="4cm"><draw:text-box><text:p>Overlaps</text:p></draw:text-box></draw:frame>
 </draw:page></office:presentation></office:body></office:document>
"""
scratch = tempfile.mkdtemp(dir=os.environ["OFFICE_WORKSPACE_DIR"])
source = os.path.join(scratch, "board.fodp")
open(source, "w").write(FODP)
subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + scratch + "/profile",
                "--convert-to", "pptx", "--outdir", os.environ["OFFICE_FINAL_DIR"], source], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=scratch))
)";

// What one loop's office calls answered, and the workspace.
struct OfficeLoop {
  Json built, inspected, finalized, read;
  fs::path workspace;
};

class OfficeLoopTurn : public test_support::TurnTest {
 protected:
  OfficeLoopTurn() {
    register_office_tool(*tool_handlers);
    register_files_tool(*tool_handlers);
    home.set_env("OSTREL_OFFICE_OSS_PYTHON", "/usr/bin/python3");
    // LibreOffice's first start in a fresh profile takes seconds on a loaded
    // machine: the office runs keep their full limit.
    home.set_env("OSTREL_TEST_TIME_SCALE", "1");
    session = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  }

  using Loop = OfficeLoop;
  // One turn of the four actions, then the files tool's cat of the final file;
  // the builder is written before it starts.
  Loop run_loop(const std::string& type, const std::string& folder, const std::string& task,
                const std::string& builder_file, const char* builder_source, const std::string& final_file) {
    const std::string request_id = "r" + std::to_string(++turns);
    const std::string ws = "@session/outputs/" + folder + "/" + task;
    Loop loop{.workspace = session / "outputs" / folder / task};
    test::write_text(loop.workspace / "builder" / builder_file, builder_source);
    const Json base = {{"artifact_type", type}, {"workspace_ref", ws}};
    auto with = [&](Json extra) {
      Json call = base;
      call.update(extra);
      return call;
    };
    const std::vector<test_support::ScriptedCall> calls = {
        {"p" + request_id, "office", with({{"action", "plan_workspace"}, {"title", task}})},
        {"b" + request_id, "office", with({{"action", "run_builder"}, {"builder_ref", ws + "/builder/" + builder_file}})},
        {"i" + request_id, "office", with({{"action", "render_inspect"}, {"final_ref", ws + "/final/" + final_file}})},
        {"f" + request_id, "office", with({{"action", "finalize"}, {"final_ref", ws + "/final/" + final_file}})},
        {"c" + request_id, "files", {{"action", "cat"}, {"path_ref", ws + "/final/" + final_file}}},
    };
    for (const auto& call : calls) {
      auto reply = test::sse_response(test_support::step_frames(llm::LlmProvider::OpenAi, "", {call}));
      reply.for_streamed_request = true;
      llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(reply));
    }
    auto last = test::sse_response(test_support::step_frames(llm::LlmProvider::OpenAi, "delivered", {}));
    last.for_streamed_request = true;
    llm_double.enqueue(test::LlmRoute::openai_chat_completions, std::move(last));
    remember_request_permission_mode(manager, request_id, app::ChatPermissionMode::full_access);
    auto result = run(request_saying("make the " + type), request_id);
    EXPECT_TRUE(result) << result.error();
    const Json body = Json::parse(model_requests().back().body);
    for (const Json& message : body["messages"]) {
      const std::string id = message.value("tool_call_id", "");
      if (id.empty()) continue;
      const Json content = Json::parse(message["content"].get<std::string>());
      const Json value = content.contains("state") ? content["state"] : content;
      if (id == "b" + request_id) loop.built = value;
      if (id == "i" + request_id) loop.inspected = value;
      if (id == "f" + request_id) loop.finalized = value;
      if (id == "c" + request_id) loop.read = value;
    }
    return loop;
  }

  fs::path session;
  int turns = 0;
};

bool soffice_installed() { return infra::is_existing_file("/usr/bin/soffice"); }

bool office_suite_runs() { return soffice_installed() && test::office_suite_walls_available(); }

// Sheet name -> "A1" -> the cell's text as the workbook readers give it.
std::map<std::string, std::map<std::string, std::string>> cell_texts(const fs::path& path) {
  std::map<std::string, std::map<std::string, std::string>> texts;
  auto book = tools::open_workbook(path);
  EXPECT_TRUE(book) << book.error();
  if (!book) return texts;
  for (const auto& sheet : book->sheets) {
    if (!sheet.range) continue;
    for (const auto& placed : sheet.range->cells) {
      texts[sheet.name][tools::a1_reference(sheet.range->top + placed.row, sheet.range->left + placed.column)] =
          tools::sheet_cell_text(placed.cell);
    }
  }
  return texts;
}


// The sales workbook delivered with its computed values beside the
// builder's formulas (`arrays`: the xlsxwriter one, with its array formula).
void expect_delivered_sales(const OfficeLoop& book, bool arrays) {
  ASSERT_EQ(book.inspected["status"], "qa_succeeded") << book.inspected.dump();
  const Json& qa = book.inspected["qa"]["manifest"]["qa"];
  EXPECT_EQ(qa["formula_values"]["status"], "computed") << qa.dump();
  EXPECT_EQ(qa["formula_values"]["formula_cells"], arrays ? 7 : 5);
  EXPECT_EQ(qa["formula_values"]["valued_cells"], arrays ? 7 : 5);
  EXPECT_EQ(qa["formula_error_count"], 0);
  EXPECT_EQ(book.finalized["status"], "final_ready") << book.finalized.dump();

  const fs::path delivered = book.workspace / "final/sales.xlsx";
  const auto cells = cell_texts(delivered);
  EXPECT_EQ(cells.at("Data").at("B4"), "5");
  EXPECT_EQ(cells.at("Data").at("C2"), "NORTH");
  EXPECT_EQ(cells.at("Data").at("C3"), "south total");
  EXPECT_EQ(cells.at("Summary").at("A1"), "10");
  EXPECT_EQ(cells.at("Summary").at("A2"), "true");
  if (arrays) {
    EXPECT_EQ(cells.at("Data").at("D2"), "20");
    EXPECT_EQ(cells.at("Data").at("D3"), "30");
  }
  // The builder's formulas, styles, widths and names stay as it wrote them: only the worksheets' formula cells changed.
  const auto built = test::zip_entries(book.workspace / "as-built.xlsx");
  const auto parts = test::zip_entries(delivered);
  ASSERT_EQ(parts.size(), built.size());
  for (const auto& [name, bytes] : built) {
    if (name.starts_with("xl/worksheets/")) continue;
    EXPECT_EQ(parts.at(name), bytes) << name;
  }
  const std::string data = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(data.find("<f>SUM(B2:B3)</f><v>5</v>"), std::string::npos) << data;
  EXPECT_NE(data.find(R"(t="str"><f>UPPER(A2)</f><v>NORTH</v>)"), std::string::npos) << data;
  EXPECT_NE(parts.at("xl/worksheets/sheet2.xml").find(R"(t="b"><f>)"), std::string::npos);
  // The model reading its own output gets the numbers.
  const std::string content = book.read["raw_payload"]["content"].get<std::string>();
  const std::string rows = arrays ? "| 30 | 3 | south total | south |\n|  | 5 |  |  |" : "| 3 | south total | south |\n| 5 |  |  |";
  EXPECT_NE(content.find(rows), std::string::npos) << content;
  EXPECT_NE(content.find("| 10 |\n| --- |\n| true |"), std::string::npos) << content;
}

// The errors workbook fails QA and finalize, which name each cell and its error.
void expect_errors_named(const OfficeLoop& book) {
  EXPECT_EQ(book.built["status"], "builder_succeeded") << book.built.dump();
  EXPECT_EQ(book.inspected["error_code"], "OFFICE_QA_FAILED") << book.inspected.dump();
  EXPECT_EQ(book.inspected["error"],
            "Office QA manifest reports formula errors. Data!B1 shows #DIV/0! (=1/A2); Data!B2 shows #VALUE! "
            "(=A1+1); Data!B3 shows #REF! (=INDIRECT(\"Nowhere!A1\")); Summary!A1 shows #DIV/0! (=Data!B1*2).");
  EXPECT_EQ(book.finalized["error_code"], "OFFICE_FINAL_INVALID") << book.finalized.dump();
  EXPECT_EQ(book.finalized["error"],
            "Final XLSX contains formula error values. Data!B1 shows #DIV/0!; Data!B2 shows #VALUE!; "
            "Data!B3 shows #REF!; Summary!A1 shows #DIV/0!.");
}

// A Word or PowerPoint final rendered and delivered.
void expect_rendered(const OfficeLoop& loop) {
  EXPECT_EQ(loop.inspected["qa"]["manifest"]["qa"]["render"]["status"], "rendered") << loop.inspected.dump();
  EXPECT_EQ(loop.finalized["status"], "final_ready") << loop.built.dump() << loop.inspected.dump();
  EXPECT_TRUE(fs::exists(loop.workspace / "preview/page-1.png"));
}

TEST_F(OfficeLoopTurn, ADocumentAndAWorkbookGoThroughTheWholeLoopWithRenderedPreviews) {
  if (!office_suite_runs()) GTEST_SKIP() << "the office suite cannot run inside the inspect run's walls here";
  Loop doc = run_loop("docx", "documents", "memo", "build_docx.py", kDocxBuilder, "memo.docx");
  EXPECT_EQ(doc.built["status"], "builder_succeeded") << doc.built.dump();
  EXPECT_EQ(doc.inspected["status"], "qa_succeeded") << doc.inspected.dump();
  EXPECT_EQ(doc.inspected["qa"]["manifest"]["qa"]["render"]["status"], "rendered") << doc.inspected.dump();
  EXPECT_EQ(doc.finalized["status"], "final_ready") << doc.finalized.dump();
  EXPECT_EQ(doc.finalized["final"]["size_bytes"], fs::file_size(doc.workspace / "final/memo.docx"));
  EXPECT_TRUE(fs::exists(doc.workspace / "preview/page-1.png"));
  EXPECT_TRUE(fs::exists(doc.workspace / "qa/build-manifest.json"));
  const Json layout = Json::parse(test::read_text(doc.workspace / "layout/inspect-layout.json"));
  EXPECT_EQ(layout["headings"][1]["text"], "Totals") << layout.dump();
  EXPECT_EQ(layout["tables"][0]["columns"], 2);

  Loop book = run_loop("xlsx", "spreadsheets", "totals", "build_xlsx.py", kXlsxBuilder, "totals.xlsx");
  EXPECT_EQ(book.finalized["status"], "final_ready") << book.inspected.dump() << book.finalized.dump();
  EXPECT_TRUE(fs::exists(book.workspace / "preview/page-1.png"));
  const Json sheets = Json::parse(test::read_text(book.workspace / "layout/inspect-layout.json"))["sheets"];
  EXPECT_EQ(sheets[0]["name"], "Totals");
  EXPECT_EQ(sheets[0]["merged_ranges"], Json::array({"A4:B4"}));
  EXPECT_EQ(sheets[0]["formulas"][0]["formula"], "B2*2");
  EXPECT_EQ(sheets[0]["formulas"][0]["value"], "84");
  // openpyxl stores no value for a formula: the delivered workbook holds the computed one, which the preview shows.
  auto grid = tools::read_sheet_grid(book.workspace / "final/totals.xlsx", "xlsx", 0);
  ASSERT_TRUE(grid) << grid.error();
  const auto formula = std::ranges::find_if(grid->sheet.cells, [](const auto& cell) { return cell.row == 1 && cell.column == 2; });
  ASSERT_NE(formula, grid->sheet.cells.end());
  EXPECT_EQ(formula->text, "84");
}

TEST_F(OfficeLoopTurn, DeliveredWorkbooksCarryTheComputedValuesBesideTheBuildersFormulas) {
  if (!office_suite_runs()) GTEST_SKIP() << "the office suite cannot run inside the inspect run's walls here";
  for (const auto& [library, source] : {std::pair{"openpyxl", kOpenpyxlSales}, std::pair{"xlsxwriter", kXlsxwriterSales}}) {
    SCOPED_TRACE(library);
    const bool arrays = std::string(library) == "xlsxwriter";
    expect_delivered_sales(run_loop("xlsx", "spreadsheets", library, "build_xlsx.py", source, "sales.xlsx"), arrays);
  }
}

TEST_F(OfficeLoopTurn, FormulasThatComputeErrorsFailQaAndFinalizeWhichNameTheCells) {
  if (!office_suite_runs()) GTEST_SKIP() << "the office suite cannot run inside the inspect run's walls here";
  for (const auto& [library, source] : {std::pair{"openpyxl", kOpenpyxlErrors}, std::pair{"xlsxwriter", kXlsxwriterErrors}}) {
    SCOPED_TRACE(library);
    expect_errors_named(
        run_loop("xlsx", "spreadsheets", std::string(library) + "-errors", "build_xlsx.py", source, "errors.xlsx"));
  }
}

TEST_F(OfficeLoopTurn, AFormulaErrorFailsQaAndFinalizeAndADeckShowsItsOverlappingShapes) {
  if (!office_suite_runs()) GTEST_SKIP() << "the office suite cannot run inside the inspect run's walls here";
  Loop broken = run_loop("xlsx", "spreadsheets", "broken", "build_xlsx.py", kBrokenXlsxBuilder, "broken.xlsx");
  EXPECT_EQ(broken.built["status"], "builder_succeeded") << broken.built.dump();
  EXPECT_EQ(broken.inspected["error_code"], "OFFICE_QA_FAILED") << broken.inspected.dump();
  EXPECT_EQ(broken.finalized["error_code"], "OFFICE_FINAL_INVALID") << broken.finalized.dump();
  // The whole office errors, as the tool cards show them.
  std::string shown;
  for (const auto& e : events()) shown += e.payload.dump();
  EXPECT_NE(shown.find("Office QA manifest reports formula errors."), std::string::npos);
  EXPECT_NE(shown.find("Final XLSX contains formula error values."), std::string::npos);

  Loop deck = run_loop("pptx", "presentations", "board", "build_pptx.py", kPptxBuilder, "board.pptx");
  EXPECT_EQ(deck.finalized["status"], "final_ready") << deck.built.dump() << deck.inspected.dump();
  const Json slides = Json::parse(test::read_text(deck.workspace / "layout/inspect-layout.json"))["slides"];
  EXPECT_EQ(slides[0]["overlapping_pairs"], Json::array({Json::array({"Title box", "Overlapping note"})}))
      << slides.dump();
  EXPECT_TRUE(fs::exists(deck.workspace / "preview/page-1.png"));
}

TEST_F(OfficeLoopTurn, WithoutSofficeOnThePathTheRenderIsSkippedAndQaStillPasses) {
  home.set_env("PATH", (home.path() / "empty-bin").string());
  Loop doc = run_loop("docx", "documents", "plain", "build_docx.py", kDocxBuilder, "memo.docx");
  EXPECT_EQ(doc.inspected["status"], "qa_succeeded") << doc.inspected.dump();
  const Json& render = doc.inspected["qa"]["manifest"]["qa"]["render"];
  EXPECT_EQ(render["status"], "skipped");
  if (test::office_suite_walls_available()) {
    EXPECT_EQ(render["reason"], "soffice is not on the PATH");
  }
  EXPECT_EQ(doc.finalized["status"], "final_ready");

  // A workbook's formulas keep what the builder stored, and the manifest says they were not computed.
  Loop book = run_loop("xlsx", "spreadsheets", "plain", "build_xlsx.py", kOpenpyxlSales, "sales.xlsx");
  EXPECT_EQ(book.inspected["status"], "qa_succeeded") << book.inspected.dump();
  const Json& values = book.inspected["qa"]["manifest"]["qa"]["formula_values"];
  EXPECT_EQ(values["status"], "not_computed") << values.dump();
  EXPECT_EQ(values["valued_cells"], 0);
  EXPECT_EQ(values["reason"], render["reason"]);
  EXPECT_EQ(book.finalized["status"], "final_ready");
  EXPECT_EQ(test::read_text(book.workspace / "final/sales.xlsx"), test::read_text(book.workspace / "as-built.xlsx"));
}

// The same walls at the older Landlock ABIs of the kernels users run (the
// program made to see them; the tests above run at the kernel's own): a
// workbook's values, its formula errors named, and Word and PowerPoint finals
// rendered.
TEST_F(OfficeLoopTurn, TheSuiteComputesAndRendersAtOlderLandlockAbis) {
  if (!office_suite_runs()) GTEST_SKIP() << "the office suite cannot run inside the inspect run's walls here";
  const std::vector<int> abis = test::landlock_abis_to_test();
  if (abis.size() < 2) GTEST_SKIP() << "this kernel's Landlock ABI is the oldest the walls are tested at";
  for (std::size_t i = 1; i < abis.size(); ++i) {
    const std::string abi = std::to_string(abis[i]);
    SCOPED_TRACE("ABI " + abi);
    home.set_env(test::landlock_abi_setting, abi);
    expect_delivered_sales(
        run_loop("xlsx", "spreadsheets", "xlsxwriter-" + abi, "build_xlsx.py", kXlsxwriterSales, "sales.xlsx"), true);
    expect_errors_named(
        run_loop("xlsx", "spreadsheets", "errors-" + abi, "build_xlsx.py", kOpenpyxlErrors, "errors.xlsx"));
    expect_rendered(run_loop("docx", "documents", "memo-" + abi, "build_docx.py", kDocxBuilder, "memo.docx"));
    expect_rendered(run_loop("pptx", "presentations", "board-" + abi, "build_pptx.py", kPptxBuilder, "board.pptx"));
  }
}

}  // namespace
}  // namespace ostrel::chat
