// The OpenDocument spreadsheet reader (ods): the tables of content.xml, with
// repeated rows and columns expanded where they hold values.
#include <fmt/core.h>

#include "tools/files/office/office_package.hpp"
#include "tools/files/office/office_xml.hpp"
#include "tools/files/office/workbook.hpp"

namespace ostrel::tools {
namespace {

// Repeated cells holding a value are expanded; beyond this many cells a sheet
// is refused rather than exhausting memory.
constexpr std::size_t max_expanded_cells = 5'000'000;

// Walks mixed content in document order and descends into other elements, such as spans and links,
// so their text joins the paragraph. Annotations are left out with all they contain.
void append_paragraph_text(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
      continue;
    }
    if (child.type() != pugi::node_element) continue;
    std::string_view name = local_name(child);
    if (name == "s") {
      // A space element stands for a run of spaces: a count of 3 adds three, and a missing or zero
      // count adds one.
      out.append(std::max(1u, attribute_named(child, "c").as_uint(1)), ' ');
    } else if (name == "tab") {
      out += '\t';
    } else if (name == "line-break") {
      out += '\n';
    } else if (name != "annotation") {
      append_paragraph_text(child, out);
    }
  }
}

std::string cell_text(const pugi::xml_node& cell) {
  std::string text;
  // A flag rather than a test for empty text, so that an empty first paragraph still counts: ""
  // and "a" give a line end followed by "a".
  bool first = true;
  for (pugi::xml_node paragraph : cell.children()) {
    if (local_name(paragraph) != "p") continue;
    if (!first) text += '\n';
    first = false;
    append_paragraph_text(paragraph, text);
  }
  return text;
}

// The declared value type picks which attribute is read; only strings take their value from the
// paragraphs. A cell with no type or an unknown one comes back as a default cell.
SpreadsheetCell read_cell(const pugi::xml_node& cell) {
  std::string_view type = attribute_named(cell, "value-type").value();
  if (type == "float" || type == "percentage" || type == "currency") {
    return attribute_named(cell, "value").as_double();
  }
  if (type == "string") return SpreadsheetCell(std::in_place_type<std::string>, cell_text(cell));
  if (type == "boolean") {
    return SpreadsheetCell(std::in_place_type<bool>, std::string_view(attribute_named(cell, "boolean-value").value()) == "true");
  }
  if (type == "date") return CellIsoDateTime{attribute_named(cell, "date-value").value()};
  if (type == "time") return CellIsoDuration{attribute_named(cell, "time-value").value()};
  return {};
}

// Collects one table's cells. The row counter is the sheet row that the next row element starts at
// and carries on through nested groups, so cells are added in row order, then column order. Once
// too_large is set, reading stops and the cells are incomplete.
struct TableReader {
  std::vector<PlacedCell> cells;
  std::size_t row = 0;
  bool too_large = false;

  void read_rows(const pugi::xml_node& parent) {
    for (pugi::xml_node child : parent.children()) {
      std::string_view name = local_name(child);
      if (name == "table-row") {
        read_row(child);
      } else if (name == "table-header-rows" || name == "table-row-group" || name == "table-rows") {
        read_rows(child);
      }
      if (too_large) return;
    }
  }

  void read_row(const pugi::xml_node& row_node) {
    std::size_t repeat = std::max(1u, attribute_named(row_node, "number-rows-repeated").as_uint(1));
    std::vector<PlacedCell> row_cells;
    std::size_t column = 0;
    for (pugi::xml_node cell : row_node.children()) {
      std::string_view name = local_name(cell);
      // Cells covered by a merge are read as well, because they take up columns and the cells
      // after them would otherwise shift left.
      if (name != "table-cell" && name != "covered-table-cell") continue;
      std::size_t columns = std::max(1u, attribute_named(cell, "number-columns-repeated").as_uint(1));
      SpreadsheetCell value = read_cell(cell);
      if (!is_empty_cell(value)) {
        for (std::size_t i = 0; i < columns && !too_large; ++i) {
          // Row 0 is a placeholder; the real row is filled in when the finished row is copied out
          // below.
          row_cells.push_back({0, column + i, value});
          too_large = row_cells.size() > max_expanded_cells;
        }
      }
      // Empty cells advance the column too: a blank repeated 3 times followed by a value puts the
      // value in column 3.
      column += columns;
      if (too_large) return;
    }
    if (!row_cells.empty()) {
      // Checked before copying anything: 10 cells in a row repeated 1,000,000 times would make
      // 10,000,000 cells and are refused here.
      if (row_cells.size() * repeat + cells.size() > max_expanded_cells) {
        too_large = true;
        return;
      }
      for (std::size_t i = 0; i < repeat; ++i) {
        // A row at position 4 repeated twice puts its cells in rows 4 and 5, and the next row
        // starts at 6.
        for (const auto& placed : row_cells) cells.push_back({row + i, placed.column, placed.cell});
      }
    }
    // Blank rows move the counter as well, but however often they repeat they store nothing.
    row += repeat;
  }
};

}  // namespace

std::expected<Workbook, std::string> open_ods_workbook(const std::filesystem::path& path) {
  auto package = OfficePackage::open(path);
  if (!package) return std::unexpected(package.error());
  auto mimetype = package->read("mimetype");
  // Only an entry that was read and names another type is refused; a package without one goes on.
  // The prefix match also accepts the spreadsheet template type.
  if (mimetype && *mimetype && !(*mimetype)->starts_with("application/vnd.oasis.opendocument.spreadsheet")) {
    return std::unexpected(fmt::format("not an OpenDocument spreadsheet: {}", **mimetype));
  }
  auto content = read_required_part(*package, "content.xml");
  if (!content) return std::unexpected(content.error());
  auto document = parse_office_xml(*content, "content.xml");
  if (!document) return std::unexpected(document.error());
  pugi::xml_node spreadsheet = child_named(child_named((*document)->document_element(), "body"), "spreadsheet");
  if (!spreadsheet) return std::unexpected(std::string("content.xml holds no spreadsheet"));
  Workbook workbook;
  for (pugi::xml_node table : spreadsheet.children()) {
    if (local_name(table) != "table") continue;
    // A new reader for each table, so rows start at 0 and the cell limit counts per sheet.
    TableReader reader;
    reader.read_rows(table);
    WorkbookSheet sheet{attribute_named(table, "name").value(), SheetRange{}};
    if (reader.too_large) {
      // The error stays with this sheet, and the workbook's other sheets are still read.
      sheet.range = std::unexpected(fmt::format("sheet '{}' expands to more than {} cells", sheet.name,
                                                max_expanded_cells));
    } else {
      sheet.range = used_range_of(std::move(reader.cells));
    }
    workbook.sheets.push_back(std::move(sheet));
  }
  return workbook;
}

}  // namespace ostrel::tools
