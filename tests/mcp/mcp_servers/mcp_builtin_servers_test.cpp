// The built-in servers and the credential-provider servers against the list
// file, with a scripted prober: seeding, URL rewrites, the bootstrap's
// probes, marking, re-probing and the credential sync that triggers them.
#include "mcp/mcp_servers/mcp_builtin_servers.hpp"

#include <gtest/gtest.h>

#include "infra/config/service_regions.hpp"
#include "mcp/mcp_servers/mcp_credential_sync.hpp"
#include "mcp_registry_fixture.hpp"
#include "runtime/quillop_credentials.hpp"

namespace ostrel::mcp {
namespace {

// The provider is set by default. Passing false makes a server that the credential marking and
// re-probing must leave alone.
McpServerTransport http_transport(std::string url, bool credential_provider = true) {
  runtime::McpStreamableHttpTransport http{.url = std::move(url)};
  if (credential_provider) http.credential_provider = "quillop_access_key";
  return {.config = http};
}

// The reference points into the entry, so it must not outlive it: a call on stored() is fine
// within one expression only. An entry with another transport makes std::get throw.
const std::string& url_of(const McpServerEntry& entry) {
  return std::get<runtime::McpStreamableHttpTransport>(entry.transport.config).url;
}

// Runs the manager against a list file in the US region, with a prober that records each call and
// answers from failure or with one made-up tool. Tests write entries with write_servers, call the
// manager and read the file back with stored.
class BuiltinServers : public test_support::McpRegistryTest {
 protected:
  BuiltinServers() {
    // The two trailing slashes are deliberate: the joined URLs must still have one slash before
    // the path. The EU base has none, so both forms are covered.
    logged.home.set_env("OSTREL_REGION_US_CONNECT_DOMAIN", "https://connect.us.test//");
    logged.home.set_env("OSTREL_REGION_EU_CONNECT_DOMAIN", "https://connect.eu.test");
    infra::set_current_env(infra::AuthEnv::us);
    // The prober captures this, so it may run only while the fixture exists.
    set_mcp_server_probes_for_tests(
        {.probe = [this](std::string_view name, const McpServerTransport& transport, const McpCallEnvironment&,
                         const std::stop_token&) -> McpProbeResult {
          // The lock keeps the two records in step if probes come from several threads.
          std::lock_guard lock(mutex);
          probed.emplace_back(name);
          probed_urls.push_back(std::get<runtime::McpStreamableHttpTransport>(transport.config).url);
          // The call is recorded before the failure is returned, so probed lists failed probes
          // too.
          if (failure) return std::unexpected(*failure);
          // The tool is named from the first three letters of the server: patent-search gets
          // find_pat.
          return convert_tool_definitions_to_snapshots(name, {tool("find_" + std::string(name).substr(0, 3))});
        }});
  }
  // The region, the refresh hook and the two keys are set through free functions and would carry
  // over into the next test. The hook matters most: the sync test's lambda refers to a local
  // counter that no longer exists here.
  ~BuiltinServers() override {
    infra::set_current_env(infra::AuthEnv::us);
    set_credential_change_refresh_for_tests({});
    runtime::store_quillop_api_key(std::nullopt);
    runtime::store_quillop_access_key(std::nullopt);
  }

  // Entries are merged by name: one of the same name is replaced, the others in the file stay.
  // Tests use this to add a server after a bootstrap.
  void write_servers(const std::vector<McpServerEntry>& entries) {
    auto written = mutate_state_store<bool>(state_file(), [&](McpServersStateStore& store) -> std::expected<bool, std::string> {
      for (const auto& entry : entries) store.servers[entry.name] = entry;
      return true;
    });
    // A fatal assertion in a helper leaves only the helper, so the calling test goes on after a
    // failed write.
    ASSERT_TRUE(written) << written.error();
  }
  // Reads the file again on each call, so tests see what was written and not what the manager
  // holds. The check is not fatal, as ASSERT needs a void function; an unreadable file gives an
  // empty store.
  McpServersStateStore stored() {
    auto store = read_state_store_from_path(state_file());
    EXPECT_TRUE(store) << store.error();
    return store ? *store : McpServersStateStore{};
  }
  static McpServerEntry entry(std::string name, std::string source, McpServerTransport transport, bool enabled = true) {
    return {.name = std::move(name), .source = std::move(source), .enabled = enabled, .transport = std::move(transport)};
  }
  // The tool is called earlier, a name the prober does not produce with its find_ prefix.
  static std::vector<McpToolSnapshot> one_tool(std::string_view server) {
    return convert_tool_definitions_to_snapshots(server, {tool("earlier")});
  }

  std::vector<std::string> probed;
  std::vector<std::string> probed_urls;
};

TEST_F(BuiltinServers, TheEntriesJoinTheRegionsConnectBaseWithOneSlashAndShareOneClockReading) {
  const auto entries = builtin_mcp_server_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "patent-search");
  EXPECT_EQ(url_of(entries[0]), "https://connect.us.test/2b0355/logic-mcp");
  EXPECT_EQ(entries[1].name, "web-search");
  EXPECT_EQ(url_of(entries[1]), "https://connect.us.test/d87db7/mcp");
  for (const auto& e : entries) {
    EXPECT_EQ(e.source, "builtin");
    EXPECT_TRUE(e.enabled);
    const auto& http = std::get<runtime::McpStreamableHttpTransport>(e.transport.config);
    // The entry names a credential provider and carries neither token nor headers, so no secret is
    // written to the list with it.
    EXPECT_EQ(http.credential_provider, "quillop_access_key");
    EXPECT_EQ(http.bearer_token, std::nullopt);
    EXPECT_TRUE(http.headers.empty());
    // Both entries must carry the same time, and updated_at must equal it. Reading the clock for
    // each field could give differing values.
    EXPECT_EQ(e.installed_at, entries[0].installed_at);
    EXPECT_EQ(e.updated_at, entries[0].installed_at);
    // No last check marks a server as never probed, which is what makes the bootstrap probe it.
    EXPECT_FALSE(e.last_checked_at);
  }
}

TEST_F(BuiltinServers, TheBootstrapSeedsAndProbesOnlyNeverCheckedEnabledBuiltinsAndLeavesOthersAlone) {
  // This server has a built-in name but the source user, so the source and not the name must
  // decide whether it may be rewritten.
  auto users_web = entry("web-search", "user", http_transport("https://mine.test/mcp", false));
  users_web.tool_snapshots = one_tool("web-search");
  // The source is padded and spelled differently, and must still be recognized as built-in for the
  // URL to move.
  auto old_patent = entry("patent-search", " Built_In ", http_transport("https://old.test/x"), false);
  old_patent.tool_snapshots = one_tool("patent-search");
  old_patent.last_checked_at = "2026-01-01T00:00:00+00:00";
  write_servers({users_web, old_patent});

  ASSERT_TRUE(manager().bootstrap_builtin_servers({}, no_stop));
  auto store = stored();
  // The user's server of a built-in name is neither replaced nor probed.
  EXPECT_EQ(url_of(store.servers.at("web-search")), "https://mine.test/mcp");
  EXPECT_EQ(store.servers.at("web-search").tool_snapshots.size(), 1u);
  // The disabled built-in server moved to the region but stays off and unprobed.
  const auto& patent = store.servers.at("patent-search");
  EXPECT_EQ(url_of(patent), "https://connect.us.test/2b0355/logic-mcp");
  EXPECT_FALSE(patent.enabled);
  // Tools and last check belong to the old URL, so the move clears both. The server then counts as
  // never checked once it is enabled.
  EXPECT_TRUE(patent.tool_snapshots.empty());
  EXPECT_FALSE(patent.last_checked_at);
  EXPECT_TRUE(probed.empty());

  // Enabled and never checked: the next bootstrap probes it, the one after does not.
  write_servers({[&] { auto e = store.servers.at("patent-search"); e.enabled = true; return e; }()});
  ASSERT_TRUE(manager().bootstrap_builtin_servers({}, no_stop));
  EXPECT_EQ(probed, (std::vector<std::string>{"patent-search"}));
  EXPECT_EQ(stored().servers.at("patent-search").tool_snapshots.size(), 1u);
  // The probe before this stored a last check, so the count stays at one.
  ASSERT_TRUE(manager().bootstrap_builtin_servers({}, no_stop));
  EXPECT_EQ(probed.size(), 1u);
}

TEST_F(BuiltinServers, ARegionSwitchRewritesBothUrlsAndTheNextBootstrapProbesExactlyThoseTwo) {
  ASSERT_TRUE(manager().bootstrap_builtin_servers({}, no_stop));
  EXPECT_EQ(probed.size(), 2u);
  // This server shares the credential provider but is not built-in, so neither the URL update nor
  // the built-in bootstrap may touch it.
  write_servers({entry("mine", "user", http_transport("https://mine.test/mcp"))});
  // The first bootstrap's probes are forgotten, so that the later comparison shows only those that
  // follow the switch.
  probed.clear();
  probed_urls.clear();

  infra::set_current_env(infra::AuthEnv::eu);
  ASSERT_TRUE(manager().update_builtin_server_urls());
  auto store = stored();
  for (const char* name : {"patent-search", "web-search"}) {
    const auto& e = store.servers.at(name);
    EXPECT_TRUE(url_of(e).starts_with("https://connect.eu.test/")) << url_of(e);
    EXPECT_TRUE(e.tool_snapshots.empty());
    // The empty last check is what links the two steps: without it the next bootstrap would skip
    // both servers, and they would have no tools for the new region.
    EXPECT_FALSE(e.last_checked_at);
    EXPECT_FALSE(e.last_error);
  }
  ASSERT_TRUE(manager().bootstrap_builtin_servers({}, no_stop));
  // Sorting takes the order of the probes out of the comparison; only the set of names matters.
  std::ranges::sort(probed);
  EXPECT_EQ(probed, (std::vector<std::string>{"patent-search", "web-search"}));
  EXPECT_EQ(url_of(stored().servers.at("mine")), "https://mine.test/mcp");
}

TEST_F(BuiltinServers, MarkingCoversDisabledServersAndReprobingEmptiesToolsOnlyForTheSignInError) {
  auto off = entry("off", "user", http_transport("https://off.test/mcp"), false);
  off.tool_snapshots = one_tool("off");
  auto on = entry("on", "user", http_transport("https://on.test/mcp"));
  on.tool_snapshots = one_tool("on");
  auto plain = entry("plain", "user", http_transport("https://plain.test/mcp", false));
  plain.tool_snapshots = one_tool("plain");
  write_servers({off, on, plain});

  // The provider decides, not the enabled flag: off and on are marked and lose their tools, plain
  // keeps its own. Marking also sets the last check.
  ASSERT_TRUE(manager().mark_credential_provider_servers_auth_required());
  auto store = stored();
  for (const char* name : {"off", "on"}) {
    EXPECT_EQ(store.servers.at(name).last_error, std::string(mcp_auth_required_error)) << name;
    EXPECT_TRUE(store.servers.at(name).tool_snapshots.empty()) << name;
    EXPECT_TRUE(store.servers.at(name).last_checked_at) << name;
  }
  EXPECT_FALSE(store.servers.at("plain").last_error);
  EXPECT_EQ(store.servers.at("plain").tool_snapshots.size(), 1u);

  // A success fills the enabled one; another error later keeps those tools.
  ASSERT_TRUE(manager().refresh_credential_provider_servers_with_app({}, no_stop));
  // The disabled server was marked but is not probed.
  EXPECT_EQ(probed, (std::vector<std::string>{"on"}));
  EXPECT_EQ(stored().servers.at("on").tool_snapshots.size(), 1u);
  failure = "MCP request failed: connection refused";
  ASSERT_TRUE(manager().refresh_credential_provider_servers_with_app({}, no_stop));
  // A refused connection says nothing about which tools exist, so the stored one stays and only
  // the error changes.
  EXPECT_EQ(stored().servers.at("on").tool_snapshots.size(), 1u);
  EXPECT_EQ(stored().servers.at("on").last_error, *failure);
  // The leading spaces check that the sign-in error is recognized after trimming. This error does
  // empty the tools.
  failure = "  " + std::string(mcp_auth_required_error);
  ASSERT_TRUE(manager().refresh_credential_provider_servers_with_app({}, no_stop));
  EXPECT_TRUE(stored().servers.at("on").tool_snapshots.empty());
}

TEST_F(BuiltinServers, AReprobeWithoutCredentialProviderServersWritesNothing) {
  write_servers({entry("plain", "user", http_transport("https://plain.test/mcp", false))});
  const auto before = file_text();
  ASSERT_TRUE(manager().refresh_credential_provider_servers_with_app({}, no_stop));
  // The whole text is compared, so even a changed timestamp would fail.
  EXPECT_EQ(file_text(), before);
  EXPECT_TRUE(probed.empty());
}

TEST_F(BuiltinServers, StartUpResultsKeepEarlierToolsOnAnErrorAndSkipReconfiguredServers) {
  auto kept = entry("kept", "user", http_transport("https://kept.test/mcp", false));
  kept.tool_snapshots = one_tool("kept");
  write_servers({kept});
  auto store = stored();
  // The store is changed in memory only. The failed result sets the error and keeps the tool; the
  // result for gone, which is not in the store, must not create an entry.
  apply_startup_results(store, {{.server_name = "kept", .transport = kept.transport,
                                 .result = std::unexpected(std::string("MCP_PROBE_TIMEOUT: 'kept'"))},
                                {.server_name = "gone", .transport = kept.transport, .result = one_tool("gone")}});
  EXPECT_EQ(store.servers.at("kept").last_error, "MCP_PROBE_TIMEOUT: 'kept'");
  EXPECT_EQ(store.servers.at("kept").tool_snapshots.size(), 1u);
  EXPECT_FALSE(store.servers.contains("gone"));
  // The transport differs from the stored one, so this result belongs to another configuration.
  // Were it applied, its empty list would wipe the tool.
  apply_startup_results(store, {{.server_name = "kept", .transport = http_transport("https://elsewhere.test"),
                                 .result = std::vector<McpToolSnapshot>{}}});
  EXPECT_EQ(store.servers.at("kept").tool_snapshots.size(), 1u);
}

// A probe the program stopped (the start-up probes at exit, a re-probe)
// tells nothing of the server: its entry keeps its tools, last check and
// last error, and a built-in server never checked is probed at the next start.
TEST_F(BuiltinServers, AStoppedProbeLeavesItsEntryAsItWas) {
  // One server lacks the credential provider and one has it, so the general start-up and the
  // credential re-probe each have an entry to leave alone.
  auto mine = entry("mine", "user", http_transport("https://mine.test/mcp", false));
  auto signed_in = entry("signed-in", "user", http_transport("https://signed-in.test/mcp"));
  for (auto* e : {&mine, &signed_in}) {
    e->tool_snapshots = one_tool(e->name);
    e->last_checked_at = "2026-01-01T00:00:00+00:00";
    // An error is set beforehand, so that both clearing it and overwriting it would show.
    e->last_error = "MCP request failed: the server's own error";
  }
  write_servers({mine, signed_in});
  // The start-up probes run the real listing, which the stop ends; the other two ask the scripted prober.
  std::stop_source exiting;
  // The stop is requested before the first call, so each of the three passes begins with a stopped
  // token.
  exiting.request_stop();
  failure = "E_REQUEST_CANCELLED";
  ASSERT_TRUE(manager().bootstrap_all_enabled_servers({}, exiting.get_token()));
  ASSERT_TRUE(manager().refresh_credential_provider_servers_with_app({}, exiting.get_token()));
  ASSERT_TRUE(manager().bootstrap_builtin_servers({}, exiting.get_token()));
  auto store = stored();
  for (const auto* e : {&mine, &signed_in}) {
    const auto& kept = store.servers.at(e->name);
    EXPECT_EQ(kept.last_error, e->last_error) << e->name;
    EXPECT_EQ(kept.last_checked_at, e->last_checked_at) << e->name;
    EXPECT_EQ(kept.tool_snapshots.size(), 1u) << e->name;
  }
  // The built-in bootstrap still seeded these two; only the outcome of their stopped probes is
  // left out.
  for (const char* name : {"patent-search", "web-search"}) {
    EXPECT_FALSE(store.servers.at(name).last_checked_at) << name;
    EXPECT_FALSE(store.servers.at(name).last_error) << name;
  }

  // Beside a stopped probe, a finished one is stored.
  apply_startup_results(store, {{.server_name = "mine", .transport = mine.transport,
                                 .result = std::unexpected(std::string("E_REQUEST_CANCELLED"))},
                                {.server_name = "signed-in", .transport = signed_in.transport,
                                 .result = std::unexpected(std::string("MCP request failed: refused"))}});
  // Each result is judged by itself: the cancelled one leaves its entry unchanged, while the
  // refusal next to it is recorded.
  EXPECT_EQ(store.servers.at("mine").last_error, mine.last_error);
  EXPECT_EQ(store.servers.at("signed-in").last_error, "MCP request failed: refused");
}

TEST_F(BuiltinServers, TheSyncRefreshesOnlyWhenTheTrimmedKeyChanges) {
  int refreshes = 0;
  set_credential_change_refresh_for_tests([&] { ++refreshes; });
  struct Step {
    std::optional<std::string> sent;
    std::optional<std::string> stored;
    int refreshes;
  };
  // The count is a running total. " k1 " stores k1 and makes it 1, and the next two forms trim to
  // the same key and add nothing. k2 makes it 2. Blanks remove the key and make it 3, and sending
  // none afterwards changes nothing, so it stays 3.
  const Step steps[] = {{" k1 ", "k1", 1}, {"k1", "k1", 1}, {"\tk1\n", "k1", 1}, {"k2", "k2", 2},
                        {"   ", std::nullopt, 3}, {std::nullopt, std::nullopt, 3}};
  for (const auto& step : steps) {
    ASSERT_TRUE(sync_quillop_api_key_impl(step.sent));
    EXPECT_EQ(runtime::current_quillop_api_key(), step.stored) << step.sent.value_or("<none>");
    EXPECT_EQ(refreshes, step.refreshes) << step.sent.value_or("<none>");
  }
  // The access key is kept apart from the API key, and its change triggers the same hook, from 3
  // to 4.
  ASSERT_TRUE(sync_quillop_access_key_impl("a1"));
  EXPECT_EQ(refreshes, 4);
  EXPECT_EQ(runtime::current_quillop_access_key(), "a1");
}

// No key is stored in this test, so the change takes the marking path, which also reaches a
// disabled server.
TEST_F(BuiltinServers, WithoutACredentialTheChangeMarksAndNothingIsProbed) {
  write_servers({entry("off", "user", http_transport("https://off.test/mcp"), false)});
  refresh_credential_provider_servers_with_current_credential();
  EXPECT_EQ(stored().servers.at("off").last_error, std::string(mcp_auth_required_error));
  EXPECT_TRUE(probed.empty());
}

}  // namespace
}  // namespace ostrel::mcp
