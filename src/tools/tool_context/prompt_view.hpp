#pragma once
// The compact view of a search result's rows that the model reads instead of
// the rows themselves: every returned row, reduced to identifiers, titles,
// dates, parties, scores, links and one short text, plus a note of which long
// fields were left out and how to read them in full. Pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "tools/tool_results/prompt_view.hpp"

namespace ostrel::tools {

inline constexpr std::size_t prompt_view_text_max_chars = 360;

// A view of a patent or paper search, else of a web search; none for any other
// result. `arguments` is the call's input (null when there is none).
std::optional<ToolResultPromptViewV1> build_prompt_view_data(std::string_view tool_name,
                                                             const infra::Json& arguments,
                                                             const infra::Json& result);

// Every row compacted, in order; none dropped. `rows` is always set.
ToolResultPromptViewV1 build_search_prompt_view(std::string_view kind, const std::vector<infra::Json>& rows);

infra::Json compact_search_row_for_prompt_view(const infra::Json& row);

// The first of "/results", "/rows", "/docs", "/hits" and "/data/docs" that
// points at an array.
std::optional<std::string> search_rows_pointer(const infra::Json& value);

// Rows holding at least one object, or no rows while a returned or total count
// (0 included) says the search ran.
bool looks_like_structured_rows_result(const infra::Json& value);

// The two written forms of a view; they agree in fields and omissions. The
// value holds its members sorted, the text keeps the declared order.
infra::Json prompt_view_to_json_value(const ToolResultPromptViewV1& view);
std::string prompt_view_to_json_text(const ToolResultPromptViewV1& view);

}  // namespace ostrel::tools
