// The Office Open XML reader (xlsx, xlsm): the sheet list of xl/workbook.xml,
// the shared strings, the date formats of xl/styles.xml and each worksheet's
// cells.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>

#include <fmt/core.h>

#include "infra/text/ascii.hpp"
#include "tools/files/office/office_package.hpp"
#include "tools/files/office/office_xml.hpp"
#include "tools/files/office/workbook.hpp"

namespace ostrel::tools {
namespace {

// The text of a string item: its <t> pieces, leaving out phonetic runs.
void append_item_text(const pugi::xml_node& node, std::string& out) {
  // Walks the children in document order and descends into runs, so "Net " and "sales" in two runs
  // join to "Net sales". Elements with other names add nothing.
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = local_name(child);
    if (name == "t") {
      out += child.text().get();
    } else if (name == "r") {
      append_item_text(child, out);
    }
  }
}

std::vector<std::string> read_shared_strings(const OfficePackage& package) {
  std::vector<std::string> strings;
  auto text = package.read("xl/sharedStrings.xml");
  // The shared strings are optional: without a usable part the list is empty, and cells that point
  // into it read as empty cells.
  if (!text || !*text) return strings;
  auto document = parse_office_xml(**text, "xl/sharedStrings.xml");
  if (!document) return strings;
  for (pugi::xml_node item : (*document)->document_element().children()) {
    if (local_name(item) != "si") continue;
    std::string value;
    append_item_text(item, value);
    // A string's position is the index that cells refer to, so an item without text must be pushed
    // too, or the later ones would shift.
    strings.push_back(std::move(value));
  }
  return strings;
}

// A number format shows a date or a time when it holds d, m, y, h or s outside
// quoted text, escapes and bracketed colours or conditions.
bool is_date_format_code(std::string_view code) {
  if (infra::equals_ignore_ascii_case(code, "General")) return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      // Jumps to the closing quote, so the letters of 0 "days" do not make the format a date.
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      // These characters take the next one with them, which is skipped here on top of the loop's
      // own step: in 0\h the h is a literal.
      ++i;
    } else if (c == '[') {
      auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      std::string_view inside = code.substr(i + 1, end - i - 1);
      // [h], [mm], [ss]: elapsed time.
      if (!inside.empty() && std::string_view("hmsHMS").find(inside.front()) != std::string_view::npos) return true;
      i = end;
    } else if (std::string_view("dmyhsDMYHS").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Covers formats that a file may use by number without spelling out their code. read_date_styles
// asks it only about ids that the file does not define itself.
bool is_builtin_date_format(unsigned id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

// For each cell style index, whether its number format shows a date or time.
std::vector<bool> read_date_styles(const OfficePackage& package) {
  std::vector<bool> date_styles;
  auto text = package.read("xl/styles.xml");
  if (!text || !*text) return date_styles;
  auto document = parse_office_xml(**text, "xl/styles.xml");
  if (!document) return date_styles;
  pugi::xml_node root = (*document)->document_element();
  std::set<unsigned> custom_dates;
  // Holds the id of each format the file defines, date or not, so that a definition in the file
  // can overrule the built-in meaning of its number.
  std::set<unsigned> custom_formats;
  for (pugi::xml_node format : child_named(root, "numFmts").children()) {
    if (local_name(format) != "numFmt") continue;
    unsigned id = format.attribute("numFmtId").as_uint();
    custom_formats.insert(id);
    if (is_date_format_code(format.attribute("formatCode").value())) custom_dates.insert(id);
  }
  for (pugi::xml_node xf : child_named(root, "cellXfs").children()) {
    if (local_name(xf) != "xf") continue;
    unsigned id = xf.attribute("numFmtId").as_uint();
    // Exactly one entry per xf, because a cell's style attribute is an index into this list. If
    // the file defines id 14 as "0.00", the entry is false although the built-in 14 is a date.
    date_styles.push_back(custom_formats.contains(id) ? custom_dates.contains(id) : is_builtin_date_format(id));
  }
  return date_styles;
}

// "BC12" -> row 11, column 54 (0-based); none for a malformed reference.
std::optional<std::pair<std::size_t, std::size_t>> parse_cell_reference(std::string_view reference) {
  std::size_t column = 0, i = 0;
  while (i < reference.size() && infra::ascii_upper(reference[i]) >= 'A' && infra::ascii_upper(reference[i]) <= 'Z') {
    // Letters count as digits 1 to 26, with no zero: "BC" gives 2 * 26 + 3 = 55, and the final
    // subtraction makes it column 54.
    column = column * 26 + static_cast<std::size_t>(infra::ascii_upper(reference[i]) - 'A' + 1);
    // The cap ends a long run of letters well before the multiplication could overflow.
    if (column > 1'000'000) return std::nullopt;
    ++i;
  }
  std::size_t row = 0;
  auto [end, error] = std::from_chars(reference.data() + i, reference.data() + reference.size(), row);
  // Letters, then digits up to the very end, are required. Row 0 is refused because the
  // subtraction below would wrap. An empty reference fails too, which read_worksheet relies on for
  // cells without one.
  if (i == 0 || error != std::errc() || end != reference.data() + reference.size() || row == 0) return std::nullopt;
  return std::pair(row - 1, column - 1);
}

std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number within the range of a double: "12 kg" gives none, and
  // read_cell then keeps it as text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The sheet's merged areas ("B2:D5"); a malformed or single-cell reference is skipped.
std::vector<MergedArea> read_merged_areas(const pugi::xml_node& worksheet) {
  std::vector<MergedArea> areas;
  for (pugi::xml_node merge : child_named(worksheet, "mergeCells").children()) {
    if (local_name(merge) != "mergeCell") continue;
    std::string_view ref = merge.attribute("ref").value();
    auto colon = ref.find(':');
    if (colon == std::string_view::npos) continue;
    auto first = parse_cell_reference(ref.substr(0, colon));
    auto last = parse_cell_reference(ref.substr(colon + 1));
    if (!first || !last) continue;
    // The corners may come in any order: "D5:B2" gives rows 1 to 4 and columns 1 to 3, so first
    // never exceeds last.
    areas.push_back({std::min(first->first, last->first), std::min(first->second, last->second),
                     std::max(first->first, last->first), std::max(first->second, last->second)});
  }
  return areas;
}

// Lookup tables shared by all sheets of one workbook. They are references into vectors that
// open_xlsx_workbook owns, so a context must not outlive that call.
struct SheetContext {
  const std::vector<std::string>& shared_strings;
  const std::vector<bool>& date_styles;
};

SpreadsheetCell read_cell(const pugi::xml_node& cell, const SheetContext& context) {
  std::string_view type = cell.attribute("t").value();
  pugi::xml_node value_node = child_named(cell, "v");
  std::string_view value = value_node.text().get();
  // Inline text sits in an "is" element rather than in "v", so this case must come before the test
  // for a missing value.
  if (type == "inlineStr") {
    std::string text;
    append_item_text(child_named(cell, "is"), text);
    return SpreadsheetCell(std::in_place_type<std::string>, std::move(text));
  }
  if (!value_node) return {};
  if (type == "s") {
    std::size_t index = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
    // An index that is malformed or past the end of the list gives an empty cell and does not fail
    // the sheet.
    if (error != std::errc() || index >= context.shared_strings.size()) return {};
    return SpreadsheetCell(std::in_place_type<std::string>, context.shared_strings[index]);
  }
  if (type == "str") return SpreadsheetCell(std::in_place_type<std::string>, std::string(value));
  if (type == "b") return SpreadsheetCell(std::in_place_type<bool>, value == "1" || value == "true");
  if (type == "e") return CellError{std::string(value)};
  if (type == "d") return CellIsoDateTime{std::string(value)};
  auto number = parse_number(value);
  // Text that is no number is kept as it stands. An empty "v" therefore gives an empty string, not
  // an empty cell.
  if (!number) return SpreadsheetCell(std::in_place_type<std::string>, std::string(value));
  std::size_t style = cell.attribute("s").as_uint();
  // A missing style attribute reads as style 0. The bounds test leaves numbers plain when the
  // styles could not be read and the list is empty.
  if (style < context.date_styles.size() && context.date_styles[style]) return CellDateTime{*number};
  return *number;
}

// The formula of a cell that holds no value computed for it (an empty or
// missing <v>), else nothing: a text result that is empty is still a value.
std::string formula_without_value(const pugi::xml_node& cell) {
  const pugi::xml_node formula = child_named(cell, "f");
  if (!formula) return {};
  std::string_view type = cell.attribute("t").value();
  if (type == "str" || type == "inlineStr") return {};
  const pugi::xml_node value = child_named(cell, "v");
  if (value && *value.text().get() != '\0') return {};
  return formula.text().get();
}

std::expected<SheetRange, std::string> read_worksheet(const OfficePackage& package, const std::string& part,
                                                      const SheetContext& context) {
  auto text = read_required_part(package, part);
  if (!text) return std::unexpected(text.error());
  auto document = parse_office_xml(*text, part);
  if (!document) return std::unexpected(document.error());
  std::vector<PlacedCell> cells;
  std::size_t next_row = 0;
  for (pugi::xml_node row : child_named((*document)->document_element(), "sheetData").children()) {
    if (local_name(row) != "row") continue;
    std::size_t row_index = next_row;
    // Row numbers in the file start at 1. A missing or zero number leaves the row directly after
    // the previous one.
    if (unsigned number = row.attribute("r").as_uint(); number > 0) row_index = number - 1;
    std::size_t next_column = 0;
    for (pugi::xml_node cell : row.children()) {
      if (local_name(cell) != "c") continue;
      std::size_t column = next_column;
      // A cell's own reference overrides both counters, and the row stays changed for what
      // follows. After "C5", a cell without a reference lands in row 4, column 3 (0-based), and an
      // unnumbered next row is row 5.
      if (auto place = parse_cell_reference(cell.attribute("r").value())) {
        column = place->second;
        row_index = place->first;
      }
      // Empty cells are pushed as well: used_range_of drops those without a formula, and one with
      // a formula must survive to show it.
      cells.push_back({row_index, column, read_cell(cell, context), formula_without_value(cell)});
      next_column = column + 1;
    }
    next_row = row_index + 1;
  }
  SheetRange range = used_range_of(std::move(cells));
  // The merged areas are added afterwards because used_range_of builds a new range and knows only
  // cells. They are not shifted to the range's corner.
  range.merges = read_merged_areas((*document)->document_element());
  return range;
}

}  // namespace

std::expected<Workbook, std::string> open_xlsx_workbook(const std::filesystem::path& path) {
  auto package = OfficePackage::open(path);
  if (!package) return std::unexpected(package.error());
  // Without a readable workbook part there is no sheet list, so a failure here fails the whole
  // file, while a failure in a worksheet stays with that sheet.
  auto workbook_text = read_required_part(*package, "xl/workbook.xml");
  if (!workbook_text) return std::unexpected(workbook_text.error());
  auto workbook_document = parse_office_xml(*workbook_text, "xl/workbook.xml");
  if (!workbook_document) return std::unexpected(workbook_document.error());
  std::map<std::string, std::string> targets;
  // Maps relationship ids to part names. If the part is missing the map stays empty, and each
  // sheet is still listed, with an error as its range.
  if (auto rels = package->read("xl/_rels/workbook.xml.rels"); rels && *rels) {
    targets = read_relationships(**rels, "xl/");
  }
  // Strings and styles are read once, before the loop, since each worksheet's cells refer to them
  // by index.
  std::vector<std::string> shared_strings = read_shared_strings(*package);
  std::vector<bool> date_styles = read_date_styles(*package);
  SheetContext context{shared_strings, date_styles};

  Workbook workbook;
  for (pugi::xml_node sheet : child_named((*workbook_document)->document_element(), "sheets").children()) {
    if (local_name(sheet) != "sheet") continue;
    WorkbookSheet entry{sheet.attribute("name").value(), SheetRange{}};
    auto target = targets.find(std::string(relationship_id(sheet)));
    if (target == targets.end()) {
      entry.range = std::unexpected(fmt::format("no worksheet part for sheet '{}'", entry.name));
    } else {
      entry.range = read_worksheet(*package, target->second, context);
    }
    workbook.sheets.push_back(std::move(entry));
  }
  return workbook;
}

}  // namespace ostrel::tools
