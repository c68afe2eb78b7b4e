/*
 * Turns the shape of a result value into a pointer and a limit for reading back just the useful
 * part of the stored file. Three shapes are tried in turn: markdown text, a saved file's path,
 * then structured rows; the first that yields a pointer fixes the plan. The pointers are built
 * from positions in the value passed in, so they hold only for a stored file with the same layout.
 */
#include "tools/tool_context/exact_read_plan.hpp"

#include <array>

#include <fmt/core.h>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_results/json_pointer.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

constexpr std::uint64_t kMarkdownChars = 16000;
constexpr std::uint64_t kSearchRows = 10;

// The pointer to the first row, under "results" then "items", that has one
// of `members` as a non-blank text (members tried in order within a row).
template <std::size_t N>
std::optional<std::string> first_row_member(const Json& value, const std::array<std::string_view, N>& members) {
  if (!value.is_object()) return std::nullopt;
  for (std::string_view container : {"results", "items"}) {
    auto rows = value.find(container);
    if (rows == value.end() || !rows->is_array()) continue;
    // Row order beats member order: a saved_to in row 0 wins over a session_file_path in row 1.
    // "items" is reached only when no row of "results" matched.
    for (std::size_t i = 0; i < rows->size(); ++i)
      for (std::string_view member : members)
        if (infra::nonempty_text_member((*rows)[i], member)) return fmt::format("/{}/{}/{}", container, i, member);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> fetch_markdown_pointer(const Json& value) {
  return first_row_member(value, std::array<std::string_view, 1>{"markdown"});
}

std::optional<std::string> fetch_saved_text_path_pointer(const Json& value) {
  return first_row_member(value, std::array<std::string_view, 3>{"session_file_path", "file_path", "saved_to"});
}

std::optional<ToolResultPreferredReadRequest> exact_read_plan_for_value(std::string_view artifact_ref,
                                                                        ToolResultRawSource source, bool suppress,
                                                                        const Json& value) {
  if (suppress) return std::nullopt;
  ToolResultPreferredReadRequest plan{.artifact_ref = std::string(artifact_ref), .source = source};
  // Markdown goes first, so a row with both markdown and a saved path is read as text, capped by
  // characters.
  if (auto pointer = fetch_markdown_pointer(value)) {
    plan.json_pointer = std::move(pointer);
    plan.char_limit = kMarkdownChars;
    return plan;
  }
  if (auto pointer = fetch_saved_text_path_pointer(value)) {
    plan.json_pointer = std::move(pointer);
    return plan;
  }
  if (looks_like_structured_rows_result(value)) {
    // Structured rows without a pointer to them fall through to no plan.
    if (auto pointer = search_rows_pointer(value)) {
      plan.json_pointer = std::move(pointer);
      plan.array_limit = kSearchRows;
      return plan;
    }
  }
  return std::nullopt;
}

}  // namespace ostrel::tools
