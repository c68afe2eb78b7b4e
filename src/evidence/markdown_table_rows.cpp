/*
 * Splits single table lines into cells and recognises the delimiter row and the patent-number
 * column from those cells. The row test comes first in each parse, so the other functions treat a
 * line that is no row as having no cells. No state is carried from line to line; which row is the
 * header is for the caller to know.
 */
#include "evidence/markdown_table_rows.hpp"

#include <algorithm>

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

bool is_markdown_table_row(std::string_view line) {
  const std::string_view rest = infra::trim_whitespace_start(line);
  return rest.starts_with('|') && std::ranges::count(rest, '|') >= 2;
}

std::optional<std::vector<std::string>> parse_markdown_table_cells(std::string_view line) {
  if (!is_markdown_table_row(line)) return std::nullopt;
  std::string_view inner = infra::trim_whitespace(line);
  inner.remove_prefix(1);
  // The closing pipe is optional: "| a | b |" and "| a | b" both give "a" and "b", while "||"
  // gives one empty cell.
  if (inner.ends_with('|')) inner.remove_suffix(1);
  std::vector<std::string> cells;
  while (true) {
    const std::size_t pipe = inner.find('|');
    // Without a further pipe the count is npos and the whole remainder becomes the last cell,
    // which is why the cell is stored before the loop ends.
    cells.emplace_back(infra::trim_whitespace(inner.substr(0, pipe)));
    if (pipe == std::string_view::npos) break;
    inner.remove_prefix(pipe + 1);
  }
  return cells;
}

bool is_markdown_table_separator_row(std::string_view line) {
  const auto cells = parse_markdown_table_cells(line);
  if (!cells || cells->empty()) return false;
  return std::ranges::all_of(*cells, [](const std::string& cell) { return TABLE_SEPARATOR_CELL_RE().search(cell); });
}

std::optional<std::size_t> patent_column_index_from_header_row(std::string_view line) {
  const auto cells = parse_markdown_table_cells(line);
  if (!cells) return std::nullopt;
  for (std::size_t index = 0; index < cells->size(); ++index) {
    std::string key = infra::ascii_lowercase((*cells)[index]);
    // "**Patent Number**" becomes "patentnumber"; the names below are searched for within the
    // cell, so added words do not prevent a match.
    std::erase_if(key, [](char c) { return c == '*' || c == '`' || c == ' '; });
    for (std::string_view name : {"专利号", "专利编号", "patentnumber", "publicationnumber"})
      if (key.find(name) != std::string::npos) return index;
  }
  return std::nullopt;
}

const infra::Regex& TABLE_SEPARATOR_CELL_RE() {
  static const infra::Regex pattern = infra::Regex::fixed("^:?-{3,}:?$");
  return pattern;
}

}  // namespace ostrel::evidence
