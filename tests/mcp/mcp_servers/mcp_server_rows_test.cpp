// Server rows as the sidebar and the `mcp` tool receive them, built from a
// written servers.json: source rules, the status table, the description made
// of tool descriptions, and the two written forms (declared order, sorted).
#include <gtest/gtest.h>

#include "infra/records/record.hpp"
#include "mcp/mcp_servers/mcp_server_rows.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Writes a hand-built servers.json under a temporary home and checks the rows and tools derived
// from it. The two builders make stored tools and entries with the file's own keys; a test gathers
// them in an object keyed by server name, writes it, then calls the listing functions. Those take
// no path, so the file has to be in place under the temporary home before the call. Results are
// compared by index, which makes their order part of what is checked.
Json tool(const std::string& server, const std::string& name, const std::string& description) {
  return {{"alias_name", "mcp_" + server + "__" + name},
          {"original_name", name},
          {"description", description},
          {"input_schema", {{"type", "object"}}},
          {"role", "unknown"}};
}

Json entry(const std::string& name, const std::string& source, bool enabled, Json tools, Json last_error = nullptr,
           bool http = false) {
  // The HTTP form has no launcher key, which is why its row is expected to show a null launcher.
  Json transport = http ? Json{{"kind", "streamable_http"}, {"url", "https://mcp.example.test/mcp"}}
                        : Json{{"kind", "stdio"}, {"launcher", "npx"}, {"command", "npx"}};
  // The check time is null only for an entry with neither tools nor an error, as for a server that
  // has not been probed; the "empty" row relies on this.
  return {{"name", name},         {"source", source},         {"enabled", enabled},
          {"transport", transport}, {"tool_snapshots", tools}, {"last_error", last_error},
          {"last_checked_at", last_error.is_null() && tools.empty() ? Json(nullptr) : Json("2026-12-01T10:00:00+00:00")}};
}

TEST(SidebarMcpServerRows, FollowTheSourceStatusAndDescriptionRules) {
  test::TempHome home;
  // Each entry isolates one rule: a source in odd case and spacing, repeated and blank tool
  // descriptions, a disabled server, a real error, a blank error, and a server without tools.
  Json servers = {
      {"official-one", entry("official-one", " Built_In ", true, {tool("official_one", "find", "Finds")}, nullptr, true)},
      {"ws", entry("ws", "workspace", true,
                   {tool("ws", "a", "  Same text "), tool("ws", "b", "Same text"), tool("ws", "c", "  "),
                    tool("ws", "d", "Second"), tool("ws", "e", "Third")})},
      {"bundled", entry("bundled", "bundled", false, {tool("bundled", "x", "X")})},
      {"failing", entry("failing", "user", true, {tool("failing", "x", "X")}, "boom")},
      {"blank-error", entry("blank-error", "", true, {tool("blank_error", "x", "X")}, "   ")},
      {"empty", entry("empty", "custom", true, Json::array())},
  };
  test::write_text(home.user_data_root() / "mcp" / ".state" / "servers.json", Json{{"servers", servers}}.dump());
  auto rows = sidebar_list_mcp_servers_impl();
  ASSERT_TRUE(rows) << rows.error();

  struct Expected {
    std::string name, source, status;
    bool pinned, can_delete;
    std::string description;
    std::uint64_t tool_count;
  };
  // Rows come in name order. Disabled wins over the other states; an enabled server is partial
  // when it has a real error or no tools. "bundled" and " Built_In " both show as official and
  // cannot be deleted, yet only the latter is pinned. For "ws" the blank text is skipped and
  // "Third" is left out after two distinct texts, while the count still covers all five tools.
  const std::vector<Expected> expected = {
      {"blank-error", "user", "active", false, true, "X", 1},  // a blank error counts as none
      {"bundled", "official", "disabled", false, false, "X", 1},
      {"empty", "custom", "partial", false, true, "", 0},
      {"failing", "user", "partial", false, true, "X", 1},
      {"official-one", "official", "active", true, false, "Finds", 1},
      {"ws", "workspace", "active", false, true, "Same text\n\nSecond", 5},  // equal after trimming: one text
  };
  // A wrong row count has to stop the test here, because the loop indexes rows by the expected
  // length.
  ASSERT_EQ(rows->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& row = (*rows)[i];
    const auto& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(row.name, want.name);
    EXPECT_EQ(row.source, want.source);
    EXPECT_EQ(row.status, want.status);
    EXPECT_EQ(row.pinned, want.pinned);
    EXPECT_EQ(row.can_delete, want.can_delete);
    EXPECT_EQ(row.description, want.description);
    EXPECT_EQ(row.tool_count, want.tool_count);
  }
  // A disabled server's tools cannot be used.
  EXPECT_EQ((*rows)[1].tools[0].status, "disabled");
  EXPECT_FALSE((*rows)[1].tools[0].can_use);

  // The interface's text keeps the declared order, with null for what is missing.
  const auto& official = (*rows)[4];
  // Comparing the dumped text instead of parsed values makes the key order count as well. Row 4 is
  // "official-one", the HTTP entry, so this also covers the null launcher.
  EXPECT_EQ(infra::json_dump(infra::write_json(official)),
            R"({"name":"official-one","source":"official","transport":"streamable_http","launcher":null,)"
            R"("description":"Finds","status":"active","enabled":true,"can_delete":false,"pinned":true,)"
            R"("tool_count":1,"last_checked_at":"2026-12-01T10:00:00+00:00","last_error":null,)"
            R"("tools":[{"name":"mcp_official_one__find","original_name":"find","description":"Finds",)"
            R"("status":"active","can_use":true}]})");
  const auto& empty = (*rows)[2];
  EXPECT_EQ(infra::json_dump(infra::write_json(empty)),
            R"({"name":"empty","source":"custom","transport":"stdio","launcher":"npx","description":"",)"
            R"("status":"partial","enabled":true,"can_delete":true,"pinned":false,"tool_count":0,)"
            R"("last_checked_at":null,"last_error":null,"tools":[]})");
  // The `mcp` tool's form is the same row with its keys sorted.
  EXPECT_EQ(infra::json_dump(sidebar_mcp_server_item_json(empty)),
            R"({"can_delete":true,"description":"","enabled":true,"last_checked_at":null,"last_error":null,)"
            R"("launcher":"npx","name":"empty","pinned":false,"source":"custom","status":"partial",)"
            R"("tool_count":0,"tools":[],"transport":"stdio"})");
}

TEST(SidebarMcpTools, ListEveryStoredToolSortedByAliasWithTheServersFlag) {
  test::TempHome home;
  // "zeta" is stored ahead of "alpha" and server "b" is written ahead of "a", so the aliases have
  // to be sorted across servers to match the order below.
  Json servers = {
      {"b", entry("b", "user", false, {tool("b", "zeta", "Z"), tool("b", "alpha", "A")})},
      {"a", entry("a", "user", true, {tool("a", "x", "X")})},
  };
  test::write_text(home.user_data_root() / "mcp" / ".state" / "servers.json", Json{{"servers", servers}}.dump());
  auto tools = sidebar_list_mcp_tools_impl();
  ASSERT_TRUE(tools) << tools.error();
  // All three tools are counted: a disabled server's tools stay in the list and are marked as
  // unusable instead of being dropped.
  ASSERT_EQ(tools->size(), 3u);
  EXPECT_EQ((*tools)[0].name, "mcp_a__x");
  EXPECT_EQ((*tools)[1].name, "mcp_b__alpha");
  EXPECT_EQ((*tools)[2].name, "mcp_b__zeta");
  EXPECT_EQ(infra::json_dump(infra::write_json((*tools)[1])),
            R"({"name":"mcp_b__alpha","source":"mcp","description":"A","status":"disabled","can_use":false,)"
            R"("server_name":"b","original_name":"alpha"})");
  EXPECT_EQ((*tools)[0].status, "active");
  EXPECT_TRUE((*tools)[0].can_use);

  // A damaged list shows as empty.
  test::write_text(home.user_data_root() / "mcp" / ".state" / "servers.json", "{not json");
  // The broken text replaces a list that was just read with success, so an empty result also shows
  // that the file is read again and earlier rows are not reused. Both functions give an empty list
  // here, not an error.
  EXPECT_TRUE(sidebar_list_mcp_tools_impl()->empty());
  EXPECT_TRUE(sidebar_list_mcp_servers_impl()->empty());
}

}  // namespace
}  // namespace ostrel::mcp
