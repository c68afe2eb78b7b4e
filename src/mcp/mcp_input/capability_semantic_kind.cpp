/*
 * Sorts tools into kinds by looking for words in their names. Each check lower-cases the tool's
 * name and its optional original name, joins them into one text and searches that, so the words of
 * a kind may come from either name or be split between the two.
 */
#include "mcp/mcp_input/capability_semantic_kind.hpp"

#include <string>

#include "infra/text/ascii.hpp"

namespace ostrel::mcp {
namespace {

// The lower-cased names the tool is known by, joined.
std::string names_of(std::string_view tool_name, std::optional<std::string_view> original_name) {
  std::string names = infra::ascii_lowercase(tool_name);
  // The space keeps a word from arising across the seam of the two names.
  if (original_name) names += " " + infra::ascii_lowercase(*original_name);
  return names;
}

// Matches inside longer words as well, so "papers" counts as "paper".
bool has(const std::string& names, std::string_view word) { return names.find(word) != std::string::npos; }

bool names_documents(const std::string& names) { return has(names, "patent") || has(names, "paper"); }

}  // namespace

bool names_document_search(std::string_view tool_name, std::optional<std::string_view> original_name) {
  const auto names = names_of(tool_name, original_name);
  return names_documents(names) && has(names, "search");
}

bool names_document_fetch(std::string_view tool_name, std::optional<std::string_view> original_name) {
  const auto names = names_of(tool_name, original_name);
  return names_documents(names) && (has(names, "fetch") || has(names, "get") || has(names, "detail"));
}

bool names_web_search(std::string_view tool_name, std::optional<std::string_view> original_name) {
  const auto names = names_of(tool_name, original_name);
  return has(names, "web_search") || (has(names, "web") && has(names, "search"));
}

McpSemanticKind resolve_semantic_kind_for_mcp_tool(std::string_view alias, const infra::Json&, std::string_view,
                                                   std::string_view original_name, std::string_view) {
  // The order settles names that fit several kinds: "search_paper_details" is a search, not a
  // fetch, and "web_paper_search" is a document search.
  if (names_document_search(alias, original_name)) return McpSemanticKind::document_search;
  if (names_document_fetch(alias, original_name)) return McpSemanticKind::document_fetch;
  if (names_web_search(alias, original_name)) return McpSemanticKind::web_search;
  return McpSemanticKind::none;
}

}  // namespace ostrel::mcp
