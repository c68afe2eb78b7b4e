// The registry's operations against the list file, with a scripted prober:
// install, refresh, enable, disable, delete, and what the model sees of them.
#include "mcp/mcp_servers/mcp_server_manager.hpp"

#include <gtest/gtest.h>

#include "mcp/mcp_servers/mcp_server_names.hpp"
#include "mcp_registry_fixture.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

class McpServerManagerOps : public test_support::McpRegistryTest {
 protected:
  // Each call builds a new manager, so whatever a later call sees of this install was read back
  // from storage rather than kept in an object.
  std::expected<McpServerInfo, std::string> install(const McpInstallRequest& request) {
    return manager().install_server_with_app(request, {}, no_stop);
  }
  // A failed read is recorded as a test failure and yields an empty store, on which servers.at()
  // then throws.
  McpServersStateStore stored() {
    auto store = read_state_store_from_path(state_file());
    EXPECT_TRUE(store) << store.error();
    return store ? *store : McpServersStateStore{};
  }
  // Counts up so that each replacement command differs from the last: "other1", then "other2". A
  // second reconfiguration is thus a real change of transport as well.
  int changes = 0;
  // Replaces a stored server's command, as a reconfiguration would.
  void reconfigure(const std::string& name) {
    auto changed = mutate_state_store<bool>(state_file(), [&](McpServersStateStore& store) -> std::expected<bool, std::string> {
      store.servers.at(name).transport.config = runtime::McpStdioTransport{.command = "other" + std::to_string(++changes)};
      return true;
    });
    ASSERT_TRUE(changed) << changed.error();
  }
};

TEST_F(McpServerManagerOps, AnInstallProbesStoresAndOffersTheToolsNextTime) {
  // "Fetch" and "fetch" differ only in case and so compete for one alias. The first listed gets
  // mcp_docs__fetch and the second mcp_docs__fetch__2, which is why that alias resolves to "fetch"
  // further down.
  tools_by_server["docs"] = {tool("search_docs", "  Finds docs  "), tool("Fetch"), tool("fetch")};
  auto installed = install(stdio_install(" Docs "));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->name, "docs");
  EXPECT_EQ(installed->source, "user");
  EXPECT_EQ(installed->status, "active");
  EXPECT_TRUE(installed->enabled);
  EXPECT_TRUE(installed->can_delete);
  EXPECT_EQ(installed->tool_count, 3u);
  EXPECT_TRUE(installed->last_checked_at.has_value());

  const auto entry = stored().servers.at("docs");
  EXPECT_EQ(entry.source, "user");
  EXPECT_EQ(entry.installed_at, entry.updated_at);
  EXPECT_EQ(entry.last_error, std::nullopt);
  ASSERT_EQ(entry.tool_snapshots.size(), 3u);
  EXPECT_EQ(entry.tool_snapshots[0].description, "Finds docs");
  EXPECT_EQ(entry.tool_snapshots[0].mcp_role, "discovery");
  // The tool came without a description, so its own name is stored in that place.
  EXPECT_EQ(entry.tool_snapshots[1].description, "Fetch");

  std::vector<std::string> names;
  for (const auto& definition : McpServerManager::load_enabled_tool_definitions_from_state_path(state_file()))
    names.push_back(definition.name);
  // The definitions come in alias order, not in the order the server listed them: search_docs was
  // first and is now last.
  EXPECT_EQ(names, (std::vector<std::string>{"mcp_docs__fetch", "mcp_docs__fetch__2", "mcp_docs__search_docs"}));

  // Spaces around an alias are ignored, but its case is not: the upper-case spelling below finds
  // nothing.
  auto resolved = manager().resolve_tool_alias(" mcp_docs__fetch__2 ");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->server_name, "docs");
  EXPECT_EQ(resolved->original_name, "fetch");
  // The search tool was classed as discovery, so its alias is offered in the plan for its sibling.
  EXPECT_EQ(resolved->planning_profile.discovery_aliases, std::vector<std::string>{"mcp_docs__search_docs"});
  EXPECT_FALSE(manager().resolve_tool_alias("MCP_DOCS__FETCH"));
  EXPECT_FALSE(manager().resolve_tool_alias("   "));
  EXPECT_EQ(manager().snapshot_enabled_resolved_tool_calls()->size(), 3u);
}

TEST_F(McpServerManagerOps, AnInstallThatCannotCompleteStoresNothing) {
  tools_by_server["docs"] = {tool("find")};
  ASSERT_TRUE(install(stdio_install("docs")));
  // Taken after one good install, so that an unwanted write of any kind shows up as a difference
  // in the file's text.
  const auto before = file_text();

  struct Case {
    std::string label;
    McpInstallRequest request;
    std::optional<std::string> probe_failure;
    std::string error;
  };
  // "DOCS" collides because names are lowered before they are compared. "empty" has no entry in
  // tools_by_server, so the scripted probe succeeds with an empty list, which the install then
  // refuses.
  const Case cases[] = {
      {"bad name", stdio_install("-docs"), std::nullopt, "INVALID_MCP_SERVER_NAME: use lowercase letters, numbers, '-' or '_'"},
      {"bad transport", {"other", McpStdioInstall{.launcher = McpStdioLauncher::command}}, std::nullopt,
       "MCP_COMMAND_REQUIRED"},
      {"taken name", stdio_install("DOCS"), std::nullopt, "MCP_SERVER_ALREADY_EXISTS: 'docs'"},
      {"probe failure", stdio_install("other"), "MCP_PROBE_TIMEOUT: no answer", "MCP_PROBE_TIMEOUT: no answer"},
      {"no tools", stdio_install("empty"), std::nullopt, "MCP_SERVER_HAS_NO_TOOLS: 'empty' did not expose any tools"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Assigned on each pass, so a case without a failure clears the one left by the case before
    // it.
    failure = c.probe_failure;
    EXPECT_EQ(install(c.request), std::unexpected(c.error));
    EXPECT_EQ(file_text(), before);
  }
}

TEST_F(McpServerManagerOps, ADuplicateThatAppearsDuringTheProbeIsRefusedUnderTheLock) {
  tools_by_server["docs"] = {tool("find")};
  while_probing = [this] {
    // Cleared first, because the nested install probes too and would otherwise run this hook again
    // without end.
    while_probing = nullptr;
    ASSERT_TRUE(manager().install_server_with_app(stdio_install("docs", "first"), {}, no_stop));
  };
  // The outer install starts while the name is still free, so an early check alone would let it
  // through. The name must be checked again when storing; the surviving command "first" shows that
  // the later install did not overwrite the earlier one.
  EXPECT_EQ(install(stdio_install("docs", "second")), std::unexpected(std::string("MCP_SERVER_ALREADY_EXISTS: 'docs'")));
  EXPECT_EQ(std::get<runtime::McpStdioTransport>(stored().servers.at("docs").transport.config).command, "first");
}

TEST_F(McpServerManagerOps, AnHttpServerIsStoredUnderTheNameAskedForAndItsTokenStaysOutOfTheFile) {
  tools_by_server["search"] = {tool("search")};
  const McpInstallRequest request{"search", McpStreamableHttpInstall{.url = "https://mcp.example.com/mcp",
                                                                     .bearer_token = "tok-123"}};
  auto installed = install(request);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->name, "search");
  EXPECT_EQ(file_text().find("tok-123"), std::string::npos);
  // A new manager resolves the alias with the token in place, although the file does not hold it:
  // the token is kept in the credential store and joined to the transport again on reading.
  auto resolved = manager().resolve_tool_alias("mcp_search__search");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(std::get<runtime::McpStreamableHttpTransport>(resolved->transport).bearer_token, "tok-123");
  EXPECT_EQ(install(request), std::unexpected(std::string("MCP_SERVER_ALREADY_EXISTS: 'search'")));
}

TEST_F(McpServerManagerOps, ARefreshRecordsTheProbeOutcomeEvenWhenItFails) {
  tools_by_server["docs"] = {tool("find")};
  ASSERT_TRUE(install(stdio_install("docs")));

  tools_by_server["docs"] = {tool("find"), tool("read")};
  auto refreshed = manager().refresh_server_with_app("Docs", {}, no_stop);
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_EQ(refreshed->tool_count, 2u);

  // A failed probe is an outcome to record, not an error of the refresh. The call succeeds with
  // status "partial", and the old tools are dropped, so their aliases stop resolving. Only a
  // server that is not stored makes the call itself fail.
  failure = "MCP_PROBE_TIMEOUT: no answer";
  auto failed = manager().refresh_server_with_app("docs", {}, no_stop);
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(failed->status, "partial");
  EXPECT_EQ(failed->tool_count, 0u);
  EXPECT_EQ(failed->last_error, "MCP_PROBE_TIMEOUT: no answer");
  EXPECT_TRUE(stored().servers.at("docs").tool_snapshots.empty());
  EXPECT_FALSE(manager().resolve_tool_alias("mcp_docs__find"));

  EXPECT_EQ(manager().refresh_server_with_app("ghost", {}, no_stop),
            std::unexpected(std::string("MCP_SERVER_NOT_FOUND: 'ghost'")));
}

TEST_F(McpServerManagerOps, AResultProbedAgainstAnOldTransportIsNotApplied) {
  tools_by_server["docs"] = {tool("find")};
  tools_by_server["gone"] = {tool("find")};
  ASSERT_TRUE(install(stdio_install("docs")));
  ASSERT_TRUE(install(stdio_install("gone")));

  // Runs after the probe has its answer and before the refresh stores it, so the stored transport
  // no longer matches the one probed. The command stays "other1", the value written by the hook.
  while_probing = [this] { reconfigure("docs"); };
  EXPECT_EQ(manager().refresh_server_with_app("docs", {}, no_stop),
            std::unexpected(std::string("MCP_SERVER_CHANGED_DURING_REFRESH: 'docs'")));
  EXPECT_EQ(std::get<runtime::McpStdioTransport>(stored().servers.at("docs").transport.config).command, "other1");

  // Refreshing everything skips the reconfigured server and the one deleted meanwhile.
  failure = "down";
  // The hook clears itself, so that later probes do not try to delete "gone" a second time. The
  // probes answer "down", yet last_error for docs stays empty, which shows that the stale result
  // was left out while the server itself is still listed.
  while_probing = [this] {
    while_probing = nullptr;
    reconfigure("docs");
    ASSERT_TRUE(manager().delete_server("gone"));
  };
  auto all = manager().refresh_servers_with_app({}, no_stop);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().name, "docs");
  EXPECT_EQ(all->front().last_error, std::nullopt);
  EXPECT_NE(logged.log().find("[mcp-state] Skipping stale refresh result for 'docs' because transport changed"),
            std::string::npos);
}

TEST_F(McpServerManagerOps, DisablingNeverProbesAndEnablingProbesOnlyADisabledServer) {
  tools_by_server["docs"] = {tool("find")};
  ASSERT_TRUE(install(stdio_install("docs")));
  // A baseline, so the checks below count just the probes made after the install.
  const int after_install = probes;

  auto disabled = manager().set_server_enabled_with_app("DOCS", false, {}, no_stop);
  ASSERT_TRUE(disabled) << disabled.error();
  EXPECT_EQ(disabled->status, "disabled");
  EXPECT_EQ(probes, after_install);
  EXPECT_FALSE(manager().resolve_tool_alias("mcp_docs__find"));
  EXPECT_TRUE(McpServerManager::load_enabled_tool_definitions_from_state_path(state_file()).empty());

  // Enabling goes through although the probe fails: the server ends up enabled with the failure
  // stored, rather than staying disabled.
  failure = "down";
  auto enabled = manager().set_server_enabled_with_app("docs", true, {}, no_stop);
  ASSERT_TRUE(enabled) << enabled.error();
  EXPECT_TRUE(enabled->enabled);
  EXPECT_EQ(enabled->status, "partial");  // enabled, with the failure recorded
  EXPECT_EQ(probes, after_install + 1);

  // Enabling a server that is already enabled neither probes nor changes the file, even though its
  // last probe failed. A retry needs a refresh.
  const auto before = file_text();
  ASSERT_TRUE(manager().set_server_enabled_with_app("docs", true, {}, no_stop));
  EXPECT_EQ(probes, after_install + 1);
  EXPECT_EQ(file_text(), before);

  for (bool wanted : {true, false})
    EXPECT_EQ(manager().set_server_enabled_with_app("ghost", wanted, {}, no_stop),
              std::unexpected(std::string("MCP_SERVER_NOT_FOUND: 'ghost'")));

  // The server must be disabled first, since enabling an enabled one does not probe and the hook
  // would never run. The probe still answers "down", but the changed transport is what gets
  // reported.
  ASSERT_TRUE(manager().set_server_enabled_with_app("docs", false, {}, no_stop));
  while_probing = [this] { reconfigure("docs"); };
  EXPECT_EQ(manager().set_server_enabled_with_app("docs", true, {}, no_stop),
            std::unexpected(std::string("MCP_SERVER_CHANGED_DURING_ENABLE: 'docs'")));
}

TEST_F(McpServerManagerOps, DeleteRemovesTheServerAndItsKeptToken) {
  tools_by_server["web"] = {tool("search")};
  ASSERT_TRUE(install({"web", McpStreamableHttpInstall{.url = "https://mcp.example.com", .bearer_token = "tok"}}));
  ASSERT_TRUE(manager().delete_server(" Web "));
  EXPECT_TRUE(stored().servers.empty());
  // The lookup has two layers: the outer result says that the store could be read, the inner
  // optional that no token is left under this server's key.
  auto kept = runtime::memory_credential_store().lookup("mcp_server_bearer_token:web");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->has_value());
  EXPECT_EQ(manager().delete_server("web"), std::unexpected(std::string("MCP_SERVER_NOT_FOUND: 'web'")));
  // A one-letter name is refused as invalid before the server is looked up, so the error is not
  // the one for a missing server.
  EXPECT_EQ(manager().delete_server("w"), std::unexpected(std::string(invalid_server_name_error)));
}

TEST(McpServerManagerInMemory, ATestManagerResolvesItsOwnServersAndRefusesChanges) {
  // This manager is built from a list and has no state file. It resolves aliases as the snapshots
  // give them, here without the mcp_ prefix, and refuses a delete because there is nowhere to
  // record it.
  McpServerManager registry({McpServerInfo{
      .name = "docs", .tools = {McpToolSnapshot{"search", "docs__search", "", "discovery"}}, .tool_count = 1}});
  EXPECT_TRUE(registry.resolve_tool_alias("docs__search"));
  EXPECT_EQ(registry.delete_server("docs"), std::unexpected(std::string("MCP_STATE_PATH_UNAVAILABLE")));
}

TEST(McpServerManagerInMemory, TheCatalogueListsTheToolsOfEveryServerSortedByAliasBytes) {
  const infra::Json query_schema = {{"type", "object"}, {"properties", {{"query", {{"type", "string"}}}}}};
  // Servers and tools are given out of order on purpose, so the result cannot match by luck.
  // "mcp_a__x" comes before "mcp_a__x__2" as its prefix, and both come before "mcp_a_b__y" because
  // '_' (0x5F) is a smaller byte than 'b' (0x62).
  McpServerManager registry({McpServerInfo{.name = "a_b",
                                           .enabled = false,
                                           .tools = {McpToolSnapshot{"y", "mcp_a_b__y", "Finds things", "unknown",
                                                                     query_schema}}},
                             McpServerInfo{.name = "a",
                                           .tools = {McpToolSnapshot{"x2", "mcp_a__x__2", "Second", "unknown"},
                                                     McpToolSnapshot{"x", "mcp_a__x", "First", "unknown"}}}});
  auto items = registry.list_tool_catalog_items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].alias_name, "mcp_a__x");
  EXPECT_EQ(items[1].alias_name, "mcp_a__x__2");
  EXPECT_EQ(items[2].alias_name, "mcp_a_b__y");
  // A disabled server's tools are listed, marked as such, with their role worked out anew.
  EXPECT_EQ(items[2].server_name, "a_b");
  EXPECT_EQ(items[2].original_name, "y");
  EXPECT_EQ(items[2].description, "Finds things");
  EXPECT_FALSE(items[2].server_enabled);
  EXPECT_TRUE(items[0].server_enabled);
  // The snapshot says "unknown", so comparing with a fresh classification of the same name,
  // description and schema checks that the stored role is not simply passed on.
  EXPECT_EQ(items[2].role, mcp_tool_role_name(classify_mcp_tool_role("y", "Finds things", query_schema)));
}

}  // namespace
}  // namespace ostrel::mcp
