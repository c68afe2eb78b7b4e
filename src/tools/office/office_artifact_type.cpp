/*
 * Maps the words a caller may use for an Office file to one of three types, and each type to its
 * fixed texts and lists. Outside text enters only through the parser; the other public functions
 * take the parsed enum and pick one of three values through a single helper, in the order
 * document, presentation, spreadsheet. Nothing here keeps state, so calls may come in any order.
 */
#include "tools/office/office_artifact_type.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {

std::optional<OfficeArtifactType> parse_office_artifact_type(std::string_view text) {
  // Trimming and lowering come first, so " PPTX " becomes "pptx" and matches the presentation
  // list; the words below must therefore stay lower case.
  const std::string value = infra::ascii_lowercase(infra::trim_whitespace(text));
  if (infra::is_one_of(value, {"doc", "docx", "word", "document", "documents"})) return OfficeArtifactType::document;
  if (infra::is_one_of(value, {"ppt", "pptx", "deck", "powerpoint", "presentation", "presentations"})) {
    return OfficeArtifactType::presentation;
  }
  if (infra::is_one_of(value, {"xls", "xlsx", "excel", "workbook", "spreadsheet", "spreadsheets"})) {
    return OfficeArtifactType::spreadsheet;
  }
  // Whole words alone match: "docs" or an empty text ends here and gives none, leaving the error
  // to the caller.
  return std::nullopt;
}

namespace {

// The three values are positional and of one type, so swapping two still compiles and hands out
// the wrong type's properties. All three are built before one is picked.
template <class T>
T by_type(OfficeArtifactType type, T document, T presentation, T spreadsheet) {
  switch (type) {
    case OfficeArtifactType::document:
      return document;
    case OfficeArtifactType::presentation:
      return presentation;
    case OfficeArtifactType::spreadsheet:
      break;
  }
  return spreadsheet;
}

using Texts = std::vector<std::string>;

}  // namespace

std::string_view office_artifact_extension(OfficeArtifactType type) {
  return by_type<std::string_view>(type, "docx", "pptx", "xlsx");
}

std::string_view office_artifact_workspace_folder(OfficeArtifactType type) {
  return by_type<std::string_view>(type, "documents", "presentations", "spreadsheets");
}

std::string_view office_artifact_skill(OfficeArtifactType type) {
  return by_type<std::string_view>(type, "Documents", "Presentations", "Spreadsheets");
}

std::string_view office_artifact_builder_file(OfficeArtifactType type) {
  return by_type<std::string_view>(type, "build_docx.py", "build_deck.py", "build_workbook.py");
}

std::vector<std::string> office_python_dependencies(OfficeArtifactType type) {
  // The type is spelled out because a braced list gives the template nothing to deduce it from.
  return by_type<Texts>(type, {"python-docx", "lxml", "pdf2image"}, {"python-pptx", "lxml"}, {"xlsxwriter", "openpyxl"});
}

// Module names, which can differ from the package names above: python-docx is imported as docx,
// python-pptx as pptx.
std::vector<std::string> office_python_imports(OfficeArtifactType type) {
  return by_type<Texts>(type, {"docx", "lxml", "pdf2image"}, {"pptx", "lxml"}, {"xlsxwriter", "openpyxl"});
}

std::vector<std::string> office_qa_capabilities(OfficeArtifactType type) {
  return by_type<Texts>(type, {"ooxml_structure_check", "optional_page_render"},
                        {"ooxml_structure_check", "optional_slide_render"},
                        {"ooxml_structure_check", "formula_error_scan", "optional_sheet_render"});
}

std::vector<std::string> office_qa_gates(OfficeArtifactType type) {
  return by_type<Texts>(type,
                        {"load_skill", "write_builder", "export_native_office", "render_png", "inspect_visual_layout",
                         "repair_builder_and_rerun"},
                        {"load_skill", "write_builder", "export_native_office", "render_png", "layout_json",
                         "contact_sheet", "inspect_visual_layout", "repair_builder_and_rerun"},
                        {"load_skill", "write_builder", "export_native_office", "inspect_ranges", "formula_error_scan",
                         "render_sheets", "repair_builder_and_rerun"});
}

std::vector<std::string> office_node_dependencies(OfficeArtifactType type) {
  return by_type<Texts>(type, {}, {"pptxgenjs"}, {});
}

std::vector<std::string> office_native_tools(OfficeArtifactType type) {
  return by_type<Texts>(type, {"LibreOffice", "Poppler"}, {"LibreOffice", "Poppler"}, {"LibreOffice"});
}

}  // namespace ostrel::tools
