// The semantic kind of an MCP tool from its names, document search first.
#include "mcp/mcp_input/capability_semantic_kind.hpp"

#include <gtest/gtest.h>

namespace ostrel::mcp {
namespace {

TEST(McpSemanticKind, NamesDecideInTheOrderSearchFetchWeb) {
  struct Case {
    std::string_view alias;
    std::string_view original_name;
    McpSemanticKind kind;
  };
  for (const auto& c : std::vector<Case>{
           {"mcp_docs__Patent_Search", "x", McpSemanticKind::document_search},
           {"mcp_docs__run", "search_papers", McpSemanticKind::document_search},  // the server-side name counts
           {"mcp_docs__patent_search_detail", "", McpSemanticKind::document_search},  // search is tried first
           {"mcp_docs__get_patent", "", McpSemanticKind::document_fetch},
           {"mcp_docs__paper_fetch", "", McpSemanticKind::document_fetch},
           {"mcp_web__web_search", "", McpSemanticKind::web_search},
           {"mcp_docs__search", "", McpSemanticKind::none},
       })
    EXPECT_EQ(resolve_semantic_kind_for_mcp_tool(c.alias, infra::Json::object(), "docs", c.original_name, "execute"),
              c.kind)
        << c.alias;
}

}  // namespace
}  // namespace ostrel::mcp
