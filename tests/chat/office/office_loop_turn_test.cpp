// The whole office loop through chat turns with the shipped runtime scripts
// and Debian's Python: plan_workspace, run_builder, render_inspect and
// finalize for a document built with python-docx, a workbook built with
// openpyxl (whose formula the preview grid shows, as openpyxl stores no value
// for it) and a deck converted by LibreOffice from a flat ODP; a workbook
// holding a formula error value fails QA and finalize; without soffice on the
// PATH the render is recorded as skipped and the QA still passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "chat/office/office_tool.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/turn/turn_fixture.hpp"
#include "infra/files/path_status.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"
#include "tools/files/office/sheet_grid.hpp"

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

class OfficeLoopTurn : public test_support::TurnTest {
 protected:
  OfficeLoopTurn() {
    register_office_tool(*tool_handlers);
    home.set_env("OSTREL_OFFICE_OSS_PYTHON", "/usr/bin/python3");
    // LibreOffice's first start in a fresh profile takes seconds on a loaded
    // machine: the office runs keep their full limit.
    home.set_env("OSTREL_TEST_TIME_SCALE", "1");
    session = runtime::get_session_state(*manager.sessions, "s1").value().session_dir;
  }

  struct Loop {
    Json built, inspected, finalized;
    fs::path workspace;
  };
  // One turn of the four actions; the builder is written before it starts.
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
    }
    return loop;
  }

  fs::path session;
  int turns = 0;
};

bool soffice_installed() { return infra::is_existing_file("/usr/bin/soffice"); }

TEST_F(OfficeLoopTurn, ADocumentAndAWorkbookGoThroughTheWholeLoopWithRenderedPreviews) {
  if (!soffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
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
  // openpyxl stores no value for a formula: the preview shows the formula there.
  auto grid = tools::read_sheet_grid(book.workspace / "final/totals.xlsx", "xlsx", 0);
  ASSERT_TRUE(grid) << grid.error();
  const auto formula = std::ranges::find_if(grid->sheet.cells, [](const auto& cell) { return cell.row == 1 && cell.column == 2; });
  ASSERT_NE(formula, grid->sheet.cells.end());
  EXPECT_EQ(formula->text, "=B2*2");
}

TEST_F(OfficeLoopTurn, AFormulaErrorFailsQaAndFinalizeAndADeckShowsItsOverlappingShapes) {
  if (!soffice_installed()) GTEST_SKIP() << "LibreOffice is not installed";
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
  EXPECT_EQ(render["reason"], "soffice is not on the PATH");
  EXPECT_EQ(doc.finalized["status"], "final_ready");
}

}  // namespace
}  // namespace ostrel::chat
