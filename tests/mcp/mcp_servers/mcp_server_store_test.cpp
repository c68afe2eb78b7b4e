// The server list file: what a write leaves on disk, what a read accepts, the
// repair pass, and concurrent changes under the file lock.
#include "mcp/mcp_servers/mcp_server_store.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "infra/text/user_secrets.hpp"
#include "mcp_registry_fixture.hpp"
#include "support/text_files.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;
using infra::OrderedJson;

// Exercises the server list file through the fixture's temporary state path: stores are built in
// memory or as raw text, written, read back and compared with both the returned entries and the
// bytes on disk. Secrets take a separate path, being left out of the file on a write and joined to
// the entry again on a read, so a round trip needs both places. Other tests cover refusal of
// faulty files, the repair a read may write back, changes from several threads, and the listing
// record derived from an entry.
class McpServerStore : public test_support::McpRegistryTest {};

// The alias is fixed and does not follow the name, which suits these tests because they use "web"
// as the key. An empty token stands for a server without one.
McpServerEntry http_entry(std::string name, std::string token) {
  return {.name = std::move(name),
          .enabled = true,
          .transport = {.config = runtime::McpStreamableHttpTransport{.url = "https://mcp.example.com/mcp",
                                                                      .bearer_token = std::move(token),
                                                                      .headers = {{"x-team", "blue"}}}},
          .tool_snapshots = {McpToolSnapshot{.name = "search",
                                             .alias = "mcp_web__search",
                                             .description = "Search the web",
                                             .mcp_role = "discovery",
                                             .input_schema = Json{{"type", "object"}}}}};
}

TEST_F(McpServerStore, AWriteKeepsTokensOutOfTheFileAndReadsBackWhatWasWritten) {
  McpServersStateStore store;
  store.servers.emplace("web", http_entry("web", "s3cret-token"));
  store.servers.emplace("files", McpServerEntry{.name = "files",
                                                .source = "builtin",
                                                .enabled = false,
                                                .transport = {.config = runtime::McpStdioTransport{
                                                                  .command = "npx", .args = {"-y", "files-mcp"},
                                                                  .env = {{"LOG", " debug "}}},
                                                              .launcher = McpStdioLauncher::npx},
                                                .installed_at = "2026-01-01T00:00:00+00:00"});
  // A single thread uses the file here, so the unlocked write is called directly; concurrent
  // changes go through mutate_state_store.
  ASSERT_TRUE(write_state_store_to_path_unlocked(state_file(), store));

  const std::string text = file_text();
  EXPECT_EQ(text.find("s3cret-token"), std::string::npos);
  // The ordered type keeps keys as they stand in the text. Plain Json sorts them, which would hide
  // a change in the written order.
  const auto written = OrderedJson::parse(text);
  EXPECT_EQ(written.begin().key(), "servers");
  EXPECT_TRUE(written["updated_at"].is_string());
  const auto& web = written["servers"]["web"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : web.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "source", "enabled", "transport", "installed_at", "updated_at",
                                            "tool_snapshots", "last_checked_at", "last_error"}));
  EXPECT_EQ(web["transport"].begin().key(), "kind");
  // The key stays with a null value, so the file keeps its full shape while the token itself is
  // held elsewhere.
  EXPECT_TRUE(web["transport"]["bearer_token"].is_null());
  EXPECT_EQ(web["tool_snapshots"][0].begin().key(), "alias_name");
  EXPECT_EQ(written["servers"]["files"]["transport"]["launcher"], "npx");

  auto read = read_state_store_from_path(state_file());
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->servers.at("web").transport == store.servers.at("web").transport);  // the token comes back
  // The environment value " debug " has to survive with its spaces, since the whole transport is
  // compared.
  EXPECT_TRUE(read->servers.at("files").transport == store.servers.at("files").transport);
  // The source is stored as it was given; turning it into the one shown to users is left to the
  // listing record.
  EXPECT_EQ(read->servers.at("files").source, "builtin");
  EXPECT_EQ(read->servers.at("web").tool_snapshots[0].description, "Search the web");

  for (const auto& entry : std::filesystem::directory_iterator(state_file().parent_path()))
    EXPECT_EQ(entry.path().filename(), "servers.json");  // no temporary file left beside it
}

// A probe's error may quote the server's words: the file keeps them without
// the user's secret and bounded.
TEST_F(McpServerStore, ALastErrorIsWrittenWithoutTheUsersSecretAndBounded) {
  // The secret has to be registered before the write, so that it is known when the error text is
  // cleaned.
  infra::remember_user_secret("own-probe-token-0042");
  McpServersStateStore store;
  auto entry = http_entry("web", "own-probe-token-0042");
  entry.last_error = "MCP initialize failed: HTTP 401 Unauthorized bad token own-probe-token-0042" +
                     std::string(1 << 20, 'x');
  store.servers.emplace("web", std::move(entry));
  ASSERT_TRUE(write_state_store_to_path_unlocked(state_file(), store));
  const std::string text = file_text();
  EXPECT_EQ(text.find("own-probe-token-0042"), std::string::npos);
  // The error alone starts at over a million characters, so this bound holds only if the stored
  // text is cut hard.
  EXPECT_LT(text.size(), 8192u);
  const auto stored = OrderedJson::parse(text)["servers"]["web"]["last_error"].get<std::string>();
  EXPECT_TRUE(stored.starts_with("MCP initialize failed: HTTP 401 Unauthorized bad token [redacted]xxx")) << stored;
  // The count is taken after the secret is replaced: the words up to and including "[redacted]"
  // are 65 characters, and 65 + 1048576 = 1048641. With the 20-character secret still in place it
  // would be ten more. Replacing first also means a cut cannot leave half a secret behind.
  EXPECT_TRUE(stored.ends_with("... [cut: 1048641 characters in all]")) << stored.substr(stored.size() - 50);
}

TEST_F(McpServerStore, AnAuthorizationHeaderValueIsKeptInTheCredentialStoreNotInTheFile) {
  McpServersStateStore store;
  auto entry = http_entry("web", "");
  // This replaces the builder's headers, and the token is empty, so the authorization header is
  // the one secret in the entry.
  std::get<runtime::McpStreamableHttpTransport>(entry.transport.config).headers = {{"authorization", "Basic c2VjcmV0"},
                                                                                   {"x-team", "blue"}};
  store.servers.emplace("web", entry);
  ASSERT_TRUE(write_state_store_to_path_unlocked(state_file(), store));
  const std::string text = file_text();
  EXPECT_EQ(text.find("c2VjcmV0"), std::string::npos);
  // The header name stays with an empty value and marks where the kept value belongs on a read. An
  // ordinary header such as x-team is written in full.
  EXPECT_EQ(Json::parse(text)["servers"]["web"]["transport"]["headers"],
            (Json{{"authorization", ""}, {"x-team", "blue"}}));

  auto read = read_state_store_from_path(state_file());
  ASSERT_TRUE(read) << read.error();
  const auto& http = std::get<runtime::McpStreamableHttpTransport>(read->servers.at("web").transport.config);
  EXPECT_EQ(http.headers.at("authorization"), "Basic c2VjcmV0");  // restored on read

  // A server that leaves the list takes its kept value with it.
  forget_kept_server_secrets("web");
  // Forgetting does not touch the file, which still lists the server with its blank header. The
  // read therefore succeeds and gives the empty value, not an error.
  read = read_state_store_from_path(state_file());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::get<runtime::McpStreamableHttpTransport>(read->servers.at("web").transport.config)
                .headers.at("authorization"),
            "");
}

TEST_F(McpServerStore, AMinimalEntryReadsWithItsDefaultsAndWritesEveryKey) {
  test::write_text(state_file(), R"({"servers": {"docs": {"name": "docs", "enabled": true,
      "transport": {"kind": "stdio", "launcher": "command", "command": "docs-srv"},
      "tool_snapshots": [{"alias_name": "mcp_docs__find", "original_name": "find", "input_schema": {}}]}}})");
  auto store = read_state_store_from_path(state_file());
  ASSERT_TRUE(store) << store.error();
  const auto& docs = store->servers.at("docs");
  // Absent keys fall into two kinds: source, installed_at, description and role get a plain
  // default value, while last_checked_at and updated_at stay none.
  EXPECT_EQ(docs.source, "user");
  EXPECT_EQ(docs.installed_at, "");
  EXPECT_EQ(docs.last_checked_at, std::nullopt);
  EXPECT_EQ(docs.tool_snapshots.at(0).description, "");
  EXPECT_EQ(docs.tool_snapshots.at(0).mcp_role, "unknown");
  EXPECT_EQ(store->updated_at, std::nullopt);

  ASSERT_TRUE(write_state_store_to_path_unlocked(state_file(), *store));
  const auto written = Json::parse(file_text());
  // The text above gave the entry four keys; a write fills in the other five, so a file written
  // once has the full set.
  EXPECT_EQ(written["servers"]["docs"].size(), 9u);
  EXPECT_EQ(written["servers"]["docs"]["transport"],
            (Json{{"kind", "stdio"}, {"launcher", "command"}, {"command", "docs-srv"}, {"args", Json::array()},
                  {"env", Json::object()}, {"cwd", nullptr}}));
}

TEST_F(McpServerStore, AFaultyFileListsNothingIsLoggedAndRefusesEveryChangeUntouched) {
  // This head leaves three objects open: the root, the server map and the entry. Each case that
  // uses it has to close them after its own part, or it would fail as broken JSON instead of for
  // the fault it names.
  const std::string entry_head = R"({"servers": {"docs": {"name": "docs", "enabled": true, )";
  const std::string stdio = R"("transport": {"kind": "stdio", "launcher": "command", "command": "x"})";
  struct Case {
    std::string label;
    std::string text;
    std::string error;  // part of the error
  };
  // The repeated keys are the subtle cases: an ordinary JSON parse accepts them and keeps one
  // value, so "enabled" could flip without notice. The other cases pair a missing key or an
  // unknown word with the part of the message that names it.
  const Case cases[] = {
      {"not JSON", "{servers", "Failed to parse MCP state"},
      {"repeated key", entry_head + R"("enabled": false, )" + stdio + "}}}", "duplicate field `enabled`"},
      {"repeated transport key",
       entry_head + R"("transport": {"kind": "stdio", "launcher": "command", "command": "x", "command": "y"}}}})",
       "duplicate field `command`"},
      {"unknown kind", entry_head + R"("transport": {"kind": "sse", "url": "u"}}}})", "sse"},
      {"missing kind", entry_head + R"("transport": {"url": "u"}}}})", "missing field `kind`"},
      {"unknown launcher", entry_head + R"("transport": {"kind": "stdio", "launcher": "uvx", "command": "x"}}}})",
       "uvx"},
      {"unknown provider",
       entry_head + R"("transport": {"kind": "streamable_http", "url": "u", "credential_provider": "other"}}}})",
       "other"},
      {"missing name", R"({"servers": {"docs": {"enabled": true, )" + stdio + "}}}", "missing field `name`"},
      {"unknown role",
       entry_head + stdio +
           R"(, "tool_snapshots": [{"alias_name": "a", "original_name": "b", "input_schema": {}, "role": "boss"}]}}})",
       "boss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::write_text(state_file(), c.text);
    auto read = read_state_store_from_path(state_file());
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("Failed to parse MCP state '" + state_file().string() + "': "), std::string::npos)
        << read.error();
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();

    // Listing turns the read failure into an empty list and a log line, so the caller still gets a
    // value.
    auto listed = manager().list_servers();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    EXPECT_NE(logged.log().find("[mcp-state] Failed to read MCP state store: Failed to parse MCP state"),
              std::string::npos);
    // A change has to report the read error itself. Carrying on from an empty store would write
    // that over the file and lose every server in it, which the comparison of the text below rules
    // out.
    EXPECT_EQ(manager().delete_server("docs"), std::unexpected(read.error()));
    EXPECT_EQ(file_text(), c.text);
  }
}

TEST_F(McpServerStore, AReadEmptiesToolsKeptAfterAnAuthOrNoToolsErrorAndWritesThatBackOnce) {
  // Builds the same entry with one stored tool each time, so the error text is the only thing that
  // differs between the cases.
  const auto file = [](const std::string& error) {
    return R"({"servers": {"docs": {"name": "docs", "enabled": true,
      "transport": {"kind": "stdio", "launcher": "command", "command": "x"}, "last_error": ")" + error + R"(",
      "tool_snapshots": [{"alias_name": "mcp_docs__find", "original_name": "find", "input_schema": {}}]}}})";
  };
  test::write_text(state_file(), file("MCP_AUTH_REQUIRED: sign in"));
  auto first = read_state_store_from_path(state_file());
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->servers.at("docs").tool_snapshots.empty());
  // The repair shows up in the returned store and in the file, so a read can write.
  EXPECT_TRUE(Json::parse(file_text())["servers"]["docs"]["tool_snapshots"].empty());
  const auto rewritten = file_text();
  ASSERT_TRUE(read_state_store_from_path(state_file()));
  // A write stamps updated_at, so a needless second write would be likely to show up as changed
  // text.
  EXPECT_EQ(file_text(), rewritten);  // nothing left to repair, nothing written

  // A blank error counts as none, so the stored tool stays.
  test::write_text(state_file(), file("   "));
  auto spaces = read_state_store_from_path(state_file());
  ASSERT_TRUE(spaces);
  EXPECT_EQ(spaces->servers.at("docs").tool_snapshots.size(), 1u);
}

TEST_F(McpServerStore, ConcurrentChangesAllLand) {
  std::vector<std::thread> writers;
  // The index is captured by value because the loop changes it while the threads run.
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([this, i] {
      // Reading, changing and writing have to happen under one lock. If two threads read the same
      // list, the later write would drop the server the earlier one added, and fewer than eight
      // would remain. The return type is spelled out because a bare "return true" would be deduced
      // as bool.
      auto added = mutate_state_store<bool>(state_file(), [i](McpServersStateStore& store) -> std::expected<bool, std::string> {
        const std::string name = "srv" + std::to_string(i);
        store.servers.emplace(name, McpServerEntry{.name = name,
                                                   .enabled = true,
                                                   .transport = {.config = runtime::McpStdioTransport{.command = "x"}}});
        return true;
      });
      EXPECT_TRUE(added) << added.error();
    });
  // Joining first makes sure that all the writes are over before the file is read.
  for (auto& writer : writers) writer.join();
  auto store = read_state_store_from_path(state_file());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->servers.size(), 8u);
}

TEST_F(McpServerStore, ListingRecordsDeriveStatusSourceAndDeletability) {
  McpServerEntry entry{.name = "a1", .source = "  Built_In ", .enabled = true,
                       .transport = {.config = runtime::McpStdioTransport{.command = "x"}}};
  entry.tool_snapshots.push_back({.name = "find", .alias = "mcp_a1__find"});
  struct Case {
    std::string source;
    bool enabled;
    bool with_tools;
    std::optional<std::string> last_error;
    std::string status, effective;
    bool pinned, can_delete;
  };
  // The source is trimmed and lower-cased before it is matched, and an empty one means "user". An
  // unknown source such as "team" is kept as it is but cannot be deleted. "timed out" makes a
  // server with tools partial, while the blank error leaves it active.
  const Case cases[] = {
      {"  Built_In ", true, true, std::nullopt, "active", "official", true, false},
      {"", true, true, "   ", "active", "user", false, true},
      {"WorkSpace", true, true, "timed out", "partial", "workspace", false, true},
      {"bundled", true, false, std::nullopt, "partial", "official", false, false},
      {"team", false, true, std::nullopt, "disabled", "team", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // A fresh copy is needed for each case: the "bundled" case clears the tools, and the "team"
    // case after it expects to have them.
    McpServerEntry e = entry;
    e.source = c.source;
    e.enabled = c.enabled;
    if (!c.with_tools) e.tool_snapshots.clear();
    e.last_error = c.last_error;
    const auto info = entry_to_info(e);
    EXPECT_EQ(info.status, c.status);
    EXPECT_EQ(info.source, c.effective);
    EXPECT_EQ(info.pinned, c.pinned);
    EXPECT_EQ(info.can_delete, c.can_delete);
    // No case sets a launcher, so this is what a stdio transport reports by default.
    EXPECT_EQ(info.launcher, "command");
  }
}

}  // namespace
}  // namespace ostrel::mcp

namespace ostrel::mcp {
namespace {

// The deepest tool schema a server's listing can carry (its message read as
// outside text is) reads back from the server list, which keeps it five
// levels down; one level more and the listing is refused as it is read.
TEST_F(McpServerStore, TheDeepestSchemaAListingCarriesReadsBackFromTheFile) {
  // The depth counts the schema's own objects: 1 gives {} and 3 gives {"a":{"a":{}}}. The loop
  // opens one object fewer than the depth, and the innermost {} makes up the number.
  const auto listing = [](int schema_depth) {
    std::string schema;
    for (int i = 1; i < schema_depth; ++i) schema += R"({"a":)";
    schema += "{}" + std::string(schema_depth - 1, '}');
    return R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"deep","inputSchema":)" + schema + "}]}}";
  };
  // Four levels surround the schema in the message: the root object, "result", the "tools" array
  // and the tool object. A schema this deep therefore brings the whole message exactly to the
  // limit.
  const int deepest = infra::max_outside_json_depth - 4;
  // One more level puts the message past the limit, which proves that the depth used below is the
  // greatest a listing can have.
  EXPECT_TRUE(infra::json_parse_within(listing(deepest + 1)).too_deep);
  auto message = infra::json_parse_within(listing(deepest));
  ASSERT_TRUE(message.value) << message.error;

  McpServersStateStore store;
  auto entry = http_entry("web", "t");
  entry.tool_snapshots[0].input_schema = (*message.value)["result"]["tools"][0]["inputSchema"];
  store.servers.emplace("web", entry);
  ASSERT_TRUE(write_state_store_to_path_unlocked(state_file(), store));
  // In the file five levels surround the schema: root, "servers", the entry, the snapshot array
  // and the snapshot. The file is thus one level deeper than the limit for outside text, and
  // reading it under that same limit would refuse a list the program wrote itself.
  auto read = read_state_store_from_path(state_file());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->servers.at("web").tool_snapshots.at(0).input_schema, entry.tool_snapshots[0].input_schema);
}

}  // namespace
}  // namespace ostrel::mcp
