#pragma once
// Markdown table rows as the patent rewrites read them: a row starts with a
// pipe (after leading white space) and holds at least two; pipes inside
// cells are not escaped or protected.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/regex.hpp"

namespace ostrel::evidence {

bool is_markdown_table_row(std::string_view line);

// The trimmed cells between the outer pipes; none for a line that is no row.
std::optional<std::vector<std::string>> parse_markdown_table_cells(std::string_view line);

// A delimiter row: every cell three or more dashes, optional colons at the ends.
bool is_markdown_table_separator_row(std::string_view line);

// The first header cell naming a patent-number column ("Patent Number",
// "Publication Number", "专利号", "专利编号"; ASCII case, asterisks, backticks
// and spaces ignored).
std::optional<std::size_t> patent_column_index_from_header_row(std::string_view line);

const infra::Regex& TABLE_SEPARATOR_CELL_RE();

}  // namespace ostrel::evidence
