/*
 * Pins down how a plan is built: first the folder name derived from the slug or title, then the
 * complete JSON plan for each of the three artifact types. The name feeds the workspace ref, the
 * refs of its subfolders and the file name of the final artifact, so a change in the naming rule
 * shows up in the plan tests as well. The plans are compared as dumped text, which makes key
 * order, wording and spacing part of the contract. Any edit to a plan's text or lists has to be
 * repeated in the matching expected string here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "infra/text/json.hpp"
#include "support/temp_home.hpp"
#include "tools/office/office_plan.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

// The name is built by lowering ASCII letters, keeping ASCII letters and digits, turning each run
// of other characters into one hyphen and dropping hyphens at both ends. For "Q3 Board Update
// (v2)" the space and bracket before v2 collapse into one hyphen and the closing bracket
// disappears, leaving q3-board-update-v2.
TEST(OfficeTaskFolderName, FollowsTheSlugRuleCharacterByCharacter) {
  struct Case {
    std::optional<std::string> task_slug;
    std::optional<std::string> title;
    const char* name;
  };
  // The slug wins over the title unless it is absent or blank, so five spaces fall through to
  // "Budget 2026". A slug of nothing but accented letters is not blank: it is chosen, reduces to
  // nothing and ends as office-artifact without the title being tried. In "Ünïcode Ünïcode" the
  // first Ü yields a leading hyphen that is dropped, each ï becomes a hyphen, and the space with
  // the second Ü merges into one, giving n-code-n-code.
  const Case cases[] = {
      {std::nullopt, "Q3 Board Update (v2)", "q3-board-update-v2"},
      {"  --My_Report--  ", std::nullopt, "my-report"},
      {"report.v2_final", "ignored", "report-v2-final"},
      {"Ünïcode Ünïcode", std::nullopt, "n-code-n-code"},
      {"     ", "Budget 2026", "budget-2026"},
      {std::nullopt, std::nullopt, "office-artifact"},
      {"ÉÜÏ", "Chosen only when the slug is blank", "office-artifact"},
      {"A--B", std::nullopt, "a-b"},
  };
  for (const Case& c : cases) {
    // Designated initializers must follow the declaration order of the fields, so reordering
    // OfficeToolArgs breaks this line at compile time.
    OfficeToolArgs args{.action = "plan_workspace", .artifact_type = "docx", .task_slug = c.task_slug, .title = c.title};
    // The placeholder text serves the failure message alone and tells an absent value from an
    // empty one.
    EXPECT_EQ(office_task_folder_name(args), c.name) << c.task_slug.value_or("<none>") << " / "
                                                     << c.title.value_or("<none>");
  }
}

// Gives each plan test a real session directory of its own and one helper that turns a plan into
// text.
class OfficePlan : public ::testing::Test {
 protected:
  // Passing an error_code makes removal report problems there instead of throwing out of the
  // teardown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(session_, ec);
  }
  // Builds a plan from a title alone and returns its JSON text. The title must not be null, since
  // it is copied into a std::string. The version is handed through and comes back twice in the
  // plan, as runtime.python_version and inside runtime.setup_tool.
  std::string plan(OfficeArtifactType type, const char* title, std::string_view version = "3.12") {
    // The artifact_type text "x" is no valid spelling, on purpose for this check: the plan has to
    // take its type from the enum argument and not read the string again. With the slug left out,
    // the title decides the folder name.
    OfficeToolArgs args{.action = "plan_workspace", .artifact_type = "x", .title = std::string(title)};
    auto result = plan_workspace(session_, args, type, version);
    // EXPECT is needed because ASSERT returns without a value and so cannot be used in a function
    // that returns a string. The message is evaluated just on failure, when the result does hold
    // an error.
    EXPECT_TRUE(result) << result.error();
    // After a failed plan the empty string makes the caller's comparison fail too, without reading
    // a value that is not there.
    return result ? infra::json_dump(*result) : "";
  }
  // Canonical form requires an existing directory and removes symlinks, so planning works from a
  // resolved root. The refs in the plan start with @session/ and never show this path, which is
  // why the expected text can be constant although the directory differs from run to run.
  fs::path session_ = fs::canonical(test::make_temp_dir("ostrel-office-plan-"));
};

// The title "Memo" becomes memo, which appears both as the folder and as the stem of the final
// file: documents/memo/final/memo.docx. The builder name build_docx.py depends on the type and not
// on the title.
TEST_F(OfficePlan, ADocumentPlanAsAWhole) {
  // Adjacent raw literals join with nothing between them, so the line breaks here add no
  // characters to the expected text. The backslashes before the quotes around apply_sync are real
  // characters, being the JSON escapes in the dump. Object keys come in sorted order, while arrays
  // keep the order the plan gives them. The gate list occurs twice, under qa.gates and as
  // qa_gates, and both copies must agree. Package names and import names differ for one entry,
  // python-docx against docx, so the two lists cannot be merged.
  EXPECT_EQ(plan(OfficeArtifactType::document, "Memo"),
            R"({"artifact_type":"docx",)"
            R"("builder":{"default_ref":"@session/outputs/documents/memo/builder/build_docx.py",)"
            R"("mutation_rule":"Edit the builder, then rerun build -> export -> render/inspect. Do not hand-edit the generated final Office file."},)"
            R"("dirs":{"builder":"@session/outputs/documents/memo/builder","final":"@session/outputs/documents/memo/final",)"
            R"("layout":"@session/outputs/documents/memo/layout","preview":"@session/outputs/documents/memo/preview",)"
            R"("qa":"@session/outputs/documents/memo/qa","scratch":"@session/outputs/documents/memo/scratch"},)"
            R"("final":{"default_ref":"@session/outputs/documents/memo/final/memo.docx",)"
            R"("deliverable_rule":"Only files under final/ should be linked in the final user response unless QA intermediates are requested."},)"
            R"("next_steps":["Load the Documents skill and follow its SKILL.md contract.",)"
            R"("Call runtime action=\"apply_sync\" with runtime.setup_tool before check_runtime or run_builder so managed Python and Office packages are available.",)"
            R"("Write the deterministic builder at builder.default_ref.",)"
            R"("Run the builder with Ostrel Desktop's bundled OSS Office runtime.",)"
            R"("Render or inspect QA outputs into preview/, layout/, and qa/.",)"
            R"("If QA fails, modify the builder and rerun before final delivery."],)"
            R"("qa":{"gates":["load_skill","write_builder","export_native_office","render_png","inspect_visual_layout","repair_builder_and_rerun"],)"
            R"("output_dirs":{"layout":"@session/outputs/documents/memo/layout","preview":"@session/outputs/documents/memo/preview",)"
            R"("qa":"@session/outputs/documents/memo/qa"},)"
            R"("repair_rule":"If any QA gate fails, edit the deterministic builder and rerun the full build/export/render or inspect loop."},)"
            R"("qa_gates":["load_skill","write_builder","export_native_office","render_png","inspect_visual_layout","repair_builder_and_rerun"],)"
            R"("runtime":{"builder_runtime":"office_runtime_oss_python","native_tools":["LibreOffice","Poppler"],)"
            R"("node_dependencies":[],"python_dependencies":["python-docx","lxml","pdf2image"],)"
            R"("python_imports":["docx","lxml","pdf2image"],"python_version":"3.12",)"
            R"("qa_capabilities":["ooxml_structure_check","optional_page_render"],)"
            R"("selection_rule":"Use Ostrel Desktop's bundled open-source Office runtime. Do not use another vendor's hosted document-generation tools, system-global package installs, or manually patched final files.",)"
            R"("setup_tool":{"action":"apply_sync","dependencies":["python-docx","lxml","pdf2image"],"name":"runtime","python_version":"3.12"},)"
            R"("source":"office_runtime_oss"},)"
            R"("skill":"Documents","status":"planned","workspace_ref":"@session/outputs/documents/memo"})");
}

// Uses 3.11 in place of the helper's default to prove that the version is taken from the argument;
// it must show up in both the runtime block and its setup_tool.
TEST_F(OfficePlan, APresentationPlanAsAWhole) {
  // The longer title exercises the slug in every ref, down to final/q3-board-update-v2.pptx.
  // Compared with a document, the gates gain layout_json and contact_sheet between render_png and
  // inspect_visual_layout, eight in all. This is the one type with a Node dependency, and its
  // Python list has no pdf2image. The setup_tool dependencies repeat python_dependencies and leave
  // the Node package out.
  EXPECT_EQ(plan(OfficeArtifactType::presentation, "Q3 Board Update (v2)", "3.11"),
            R"({"artifact_type":"pptx",)"
            R"("builder":{"default_ref":"@session/outputs/presentations/q3-board-update-v2/builder/build_deck.py",)"
            R"("mutation_rule":"Edit the builder, then rerun build -> export -> render/inspect. Do not hand-edit the generated final Office file."},)"
            R"("dirs":{"builder":"@session/outputs/presentations/q3-board-update-v2/builder",)"
            R"("final":"@session/outputs/presentations/q3-board-update-v2/final",)"
            R"("layout":"@session/outputs/presentations/q3-board-update-v2/layout",)"
            R"("preview":"@session/outputs/presentations/q3-board-update-v2/preview",)"
            R"("qa":"@session/outputs/presentations/q3-board-update-v2/qa",)"
            R"("scratch":"@session/outputs/presentations/q3-board-update-v2/scratch"},)"
            R"("final":{"default_ref":"@session/outputs/presentations/q3-board-update-v2/final/q3-board-update-v2.pptx",)"
            R"("deliverable_rule":"Only files under final/ should be linked in the final user response unless QA intermediates are requested."},)"
            R"("next_steps":["Load the Presentations skill and follow its SKILL.md contract.",)"
            R"("Call runtime action=\"apply_sync\" with runtime.setup_tool before check_runtime or run_builder so managed Python and Office packages are available.",)"
            R"("Write the deterministic builder at builder.default_ref.",)"
            R"("Run the builder with Ostrel Desktop's bundled OSS Office runtime.",)"
            R"("Render or inspect QA outputs into preview/, layout/, and qa/.",)"
            R"("If QA fails, modify the builder and rerun before final delivery."],)"
            R"("qa":{"gates":["load_skill","write_builder","export_native_office","render_png","layout_json","contact_sheet","inspect_visual_layout","repair_builder_and_rerun"],)"
            R"("output_dirs":{"layout":"@session/outputs/presentations/q3-board-update-v2/layout",)"
            R"("preview":"@session/outputs/presentations/q3-board-update-v2/preview",)"
            R"("qa":"@session/outputs/presentations/q3-board-update-v2/qa"},)"
            R"("repair_rule":"If any QA gate fails, edit the deterministic builder and rerun the full build/export/render or inspect loop."},)"
            R"("qa_gates":["load_skill","write_builder","export_native_office","render_png","layout_json","contact_sheet","inspect_visual_layout","repair_builder_and_rerun"],)"
            R"("runtime":{"builder_runtime":"office_runtime_oss_python","native_tools":["LibreOffice","Poppler"],)"
            R"("node_dependencies":["pptxgenjs"],"python_dependencies":["python-pptx","lxml"],)"
            R"("python_imports":["pptx","lxml"],"python_version":"3.11",)"
            R"("qa_capabilities":["ooxml_structure_check","optional_slide_render"],)"
            R"("selection_rule":"Use Ostrel Desktop's bundled open-source Office runtime. Do not use another vendor's hosted document-generation tools, system-global package installs, or manually patched final files.",)"
            R"("setup_tool":{"action":"apply_sync","dependencies":["python-pptx","lxml"],"name":"runtime","python_version":"3.11"},)"
            R"("source":"office_runtime_oss"},)"
            R"("skill":"Presentations","status":"planned","workspace_ref":"@session/outputs/presentations/q3-board-update-v2"})");
}

// Digits survive the naming rule, so "Budget 2026" becomes budget-2026 for both the folder and the
// .xlsx file.
TEST_F(OfficePlan, ASpreadsheetPlanAsAWhole) {
  // Spreadsheets differ most in their checks: seven gates, with inspect_ranges, formula_error_scan
  // and render_sheets in place of the page image and layout steps. The formula scan is named again
  // among the runtime's qa_capabilities, which have three entries here against two for the other
  // types. Poppler is absent from native_tools, and package and import names are the same, so
  // those two lists match.
  EXPECT_EQ(plan(OfficeArtifactType::spreadsheet, "Budget 2026"),
            R"({"artifact_type":"xlsx",)"
            R"("builder":{"default_ref":"@session/outputs/spreadsheets/budget-2026/builder/build_workbook.py",)"
            R"("mutation_rule":"Edit the builder, then rerun build -> export -> render/inspect. Do not hand-edit the generated final Office file."},)"
            R"("dirs":{"builder":"@session/outputs/spreadsheets/budget-2026/builder","final":"@session/outputs/spreadsheets/budget-2026/final",)"
            R"("layout":"@session/outputs/spreadsheets/budget-2026/layout","preview":"@session/outputs/spreadsheets/budget-2026/preview",)"
            R"("qa":"@session/outputs/spreadsheets/budget-2026/qa","scratch":"@session/outputs/spreadsheets/budget-2026/scratch"},)"
            R"("final":{"default_ref":"@session/outputs/spreadsheets/budget-2026/final/budget-2026.xlsx",)"
            R"("deliverable_rule":"Only files under final/ should be linked in the final user response unless QA intermediates are requested."},)"
            R"("next_steps":["Load the Spreadsheets skill and follow its SKILL.md contract.",)"
            R"("Call runtime action=\"apply_sync\" with runtime.setup_tool before check_runtime or run_builder so managed Python and Office packages are available.",)"
            R"("Write the deterministic builder at builder.default_ref.",)"
            R"("Run the builder with Ostrel Desktop's bundled OSS Office runtime.",)"
            R"("Render or inspect QA outputs into preview/, layout/, and qa/.",)"
            R"("If QA fails, modify the builder and rerun before final delivery."],)"
            R"("qa":{"gates":["load_skill","write_builder","export_native_office","inspect_ranges","formula_error_scan","render_sheets","repair_builder_and_rerun"],)"
            R"("output_dirs":{"layout":"@session/outputs/spreadsheets/budget-2026/layout","preview":"@session/outputs/spreadsheets/budget-2026/preview",)"
            R"("qa":"@session/outputs/spreadsheets/budget-2026/qa"},)"
            R"("repair_rule":"If any QA gate fails, edit the deterministic builder and rerun the full build/export/render or inspect loop."},)"
            R"("qa_gates":["load_skill","write_builder","export_native_office","inspect_ranges","formula_error_scan","render_sheets","repair_builder_and_rerun"],)"
            R"("runtime":{"builder_runtime":"office_runtime_oss_python","native_tools":["LibreOffice"],)"
            R"("node_dependencies":[],"python_dependencies":["xlsxwriter","openpyxl"],)"
            R"("python_imports":["xlsxwriter","openpyxl"],"python_version":"3.12",)"
            R"("qa_capabilities":["ooxml_structure_check","formula_error_scan","optional_sheet_render"],)"
            R"("selection_rule":"Use Ostrel Desktop's bundled open-source Office runtime. Do not use another vendor's hosted document-generation tools, system-global package installs, or manually patched final files.",)"
            R"("setup_tool":{"action":"apply_sync","dependencies":["xlsxwriter","openpyxl"],"name":"runtime","python_version":"3.12"},)"
            R"("source":"office_runtime_oss"},)"
            R"("skill":"Spreadsheets","status":"planned","workspace_ref":"@session/outputs/spreadsheets/budget-2026"})");
}

}  // namespace
}  // namespace ostrel::tools
