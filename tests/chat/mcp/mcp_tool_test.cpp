// The `mcp` tool through the dispatcher, with the user answering the
// approval over the request exchange and a scripted prober standing in for
// the servers: what each action answers, stores and asks.
#include "chat/mcp/mcp_tool.hpp"

#include <gtest/gtest.h>

#include <future>

#include "chat/requests/approvals.hpp"
#include "chat/requests/requests_fixture.hpp"
#include "chat/requests/running_requests.hpp"
#include "chat/tool_calls/tool_registry_fixture.hpp"
#include "chat/approvals/approval_gate.hpp"
#include "mcp/mcp_install/mcp_approval_proposals.hpp"
#include "mcp/mcp_install/mcp_chat_install_request.hpp"
#include "mcp/mcp_servers/mcp_server_manager.hpp"
#include "mcp/mcp_servers/mcp_tool_definitions.hpp"
#include "runtime/credential_store.hpp"
#include "runtime/session_access.hpp"
#include "support/text_files.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::chat {
namespace {

using infra::Json;
using Outcome = std::expected<Json, std::string>;

// Runs the mcp tool through execute_tool with scripted probes in place of real servers. call()
// runs one tool call on the caller's thread and suits input that is answered without an approval;
// call_answering() runs it on a second thread while the test thread waits for the approval event
// and answers it. The constructor registers request r1 for session s1, the pair under which calls
// are made and approvals answered. probe_failure decides what the probe returns, and last_approval
// keeps the latest question for later checks. Two tests need no fixture: they check the install
// request builder and the activation fields directly.
class McpTool : public test_support::RequestsTest {
 protected:
  McpTool() {
    home.set_env("OSTREL_CREDENTIAL_STORE", "memory");
    // The store is reached through a free function and not owned by the fixture, so it is emptied
    // here before each test.
    runtime::memory_credential_store().clear();
    // The probe captures this and is installed outside the fixture, so the destructor has to take
    // it out again.
    mcp::set_mcp_server_probes_for_tests(
        {.probe = [this](std::string_view name, const mcp::McpServerTransport&, const mcp::McpCallEnvironment&,
                         const std::stop_token&) -> mcp::McpProbeResult {
          // The probe can be entered from the thread that call_answering starts, not only from the
          // test's own.
          std::lock_guard lock(probe_mutex);
          if (probe_failure) return std::unexpected(*probe_failure);
          // A successful probe reports one tool, "search"; the server name goes in because the
          // tool's public name is built from it, "docs" giving "mcp_docs__search".
          return mcp::convert_tool_definitions_to_snapshots(name, {{"search", "Searches", Json{{"type", "object"}}}});
        }});
    EXPECT_TRUE(register_running_request(manager, "r1", "s1", std::nullopt));
  }
  ~McpTool() override {
    release_running_request(manager, "r1", "s1");
    // Puts an empty probe set back, since the installed lambda would otherwise point at a
    // destroyed fixture.
    mcp::set_mcp_server_probes_for_tests({});
  }

  // The call id "c1" and request id "r1" are fixed: approval ids start with the first, and answers
  // are submitted under the second.
  Outcome call(const Json& input) {
    return execute_tool({.app = chat_app,
                         .manager = manager,
                         .session_id = "s1",
                         .session = session,
                         .call = {"c1", "mcp", input},
                         .request_id = "r1",
                         .turn = turn,
                         .step = 1},
                        {"mcp"});
  }
  // Runs the call on its own thread and answers its approval.
  Outcome call_answering(const Json& input, bool approve) {
    // Events pile up over a test, so the count before the call is what tells a new question from
    // earlier ones.
    const auto asked = events(std::string(app::chat_approval_required_event)).size();
    // The call blocks until its approval is answered, so it needs a thread of its own; a deferred
    // launch would not start before get() and no question would come.
    auto answer = std::async(std::launch::async, [this, input] { return call(input); });
    EXPECT_TRUE(eventually([&] { return events(std::string(app::chat_approval_required_event)).size() > asked; }));
    const auto event = events(std::string(app::chat_approval_required_event)).back().payload;
    // Going through the text turns the payload into a plain Json, the type the tests compare with.
    last_approval = Json::parse(event.dump());
    // The id is taken from the event because it is not the bare call id: an install made as "c1"
    // asks as "c1::mcp::install". The last argument leaves the approval unremembered, so later
    // calls in the same test ask again.
    EXPECT_TRUE(submit_approval_response_impl(manager, std::string("r1"), event["tool_call_id"].get<std::string>(),
                                              approve, false));
    return answer.get();
  }
  std::vector<std::string> stored_names() {
    std::vector<std::string> names;
    const auto servers = mcp::McpServerManager::create()->list_servers();
    // value() throws when the listing failed, so a read error cannot pass for an empty list.
    for (const auto& server : servers.value()) names.push_back(server.name);
    return names;
  }
  // Gives nullopt for a successful outcome, so comparing with a code also fails when the call
  // unexpectedly worked.
  static std::optional<std::string> code_of(const Outcome& outcome) {
    if (outcome) return std::nullopt;
    return llm::extract_runtime_error_code(outcome.error());
  }

  runtime::SessionState session;
  // The lambda is called on the spot: handlers are filled first and then moved into the registry
  // the turn holds.
  ToolTurnContext turn{.tools = [] {
    ToolHandlers handlers;
    register_mcp_tool(handlers);
    return test_support::registry_of(std::move(handlers));
  }()};
  std::mutex probe_mutex;
  // While set, probes fail with this text; a test sets it between calls, so an install can succeed
  // before a refresh fails.
  std::optional<std::string> probe_failure;
  Json last_approval;
  // The name is padded and in mixed case so that the tests see it stored as "docs", and the env
  // value is a marker to search for in what the user is shown. Tests copy this object before
  // changing a field.
  const Json stdio_install{{"action", "install"}, {"name", " Docs "}, {"transport", "stdio"},
                           {"launcher", "command"}, {"command", "docs-srv"}, {"env", {{"TOKEN", "secret-env"}}}};
};

TEST_F(McpTool, InstallAsksThenStoresTheServerForTheNextTurn) {
  auto installed = call_answering(stdio_install, true);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ((*installed)["success"], true);
  EXPECT_EQ((*installed)["action"], "install");
  EXPECT_EQ((*installed)["activation_timing"], "next_turn");
  EXPECT_EQ((*installed)["message"],
            "Installed MCP server configuration. Its tools will be available on the next chat turn.");
  const auto& row = (*installed)["server"];
  EXPECT_EQ(row["name"], "docs");
  EXPECT_EQ(row["status"], "active");
  EXPECT_EQ(row["launcher"], "command");
  // The install gave no description; the row shows the text of the probed tool.
  EXPECT_EQ(row["description"], "Searches");
  EXPECT_EQ(row["tools"][0], (Json{{"name", "mcp_docs__search"}, {"original_name", "search"},
                                   {"description", "Searches"}, {"status", "active"}, {"can_use", true}}));
  EXPECT_EQ(stored_names(), std::vector<std::string>{"docs"});

  EXPECT_EQ(last_approval["tool_call_id"], "c1::mcp::install");
  EXPECT_EQ(last_approval["tool_name"], "mcp");
  EXPECT_EQ(last_approval["question"], "Allow Ostrel to install MCP server 'docs'?");
  // The proposal names the env keys and says that env is configured, without the values.
  EXPECT_EQ(last_approval["proposal"]["transport_details"]["env"], (Json{{"configured", true}, {"keys", {"TOKEN"}}}));
  // Searches the whole approval, so the value may not turn up in any other field either.
  EXPECT_EQ(last_approval.dump().find("secret-env"), std::string::npos);

  // The name exists now in any letter case: refused before anything is asked.
  Json again = stdio_install;
  // "DOCS" normalises to the stored "docs", so this counts as an edit of an existing server.
  again["name"] = "DOCS";
  const auto asked = events(std::string(app::chat_approval_required_event)).size();
  // Uses call() because no question is expected; nobody would answer one here.
  auto refused = call(again);
  EXPECT_EQ(code_of(refused), "MCP_CHAT_CONFIG_EDIT_UNSUPPORTED");
  // A structured error is JSON text, so its reason is read after parsing.
  EXPECT_EQ(Json::parse(refused.error())["reason"],
            "MCP server 'docs' already exists. Chat v1 does not support MCP config edits.");
  EXPECT_EQ(events(std::string(app::chat_approval_required_event)).size(), asked);
}

TEST_F(McpTool, ADeclinedInstallAnswersTheDeclinedPayloadAndStoresNothing) {
  auto declined = call_answering(stdio_install, false);
  // A declined approval is a successful outcome carrying a rejection payload, not an error.
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_TRUE(is_approval_rejected_payload(*declined));
  EXPECT_EQ((*declined)["action"], "install");
  EXPECT_EQ((*declined)["proposal"], last_approval["proposal"]);
  // Nothing changed, so there is nothing to become active on the next turn.
  EXPECT_FALSE(declined->contains("activation_timing"));
  EXPECT_TRUE(stored_names().empty());
}

TEST_F(McpTool, AnHttpInstallProposalShowsNoSecrets) {
  // Secrets sit in four places: the user part and the query of the url, the bearer token and a
  // header value.
  Json http{{"action", "install"},   {"name", "web"},
            {"transport", "streamable_http"}, {"url", "https://user:pw@127.0.0.1:1/mcp?key=abc"},
            {"bearer_token", "tok-secret"},   {"headers", {{"X-Api-Key", "hdr-secret"}}}};
  auto installed = call_answering(http, true);
  ASSERT_TRUE(installed) << installed.error();
  const std::string shown = last_approval.dump();
  for (const char* secret : {"tok-secret", "hdr-secret", "pw@", "key=abc"})
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  // The token shrinks to a flag and the headers to their names; a provider that was not given
  // shows as null.
  EXPECT_EQ(last_approval["proposal"]["transport_details"]["authentication"],
            (Json{{"has_bearer_token", true}, {"credential_provider", nullptr}, {"header_names", {"X-Api-Key"}}}));
  // The token must not reach the state file in plain text either.
  const auto file = mcp::McpServerManager::create()->state_path();
  EXPECT_EQ(test::read_text(*file).find("tok-secret"), std::string::npos);
}

TEST_F(McpTool, ListDeleteAndTheLifecycleActions) {
  ASSERT_TRUE(call_answering(stdio_install, true));

  // Listing asks for no approval, so call() is enough, and the name sent along has no effect.
  auto listed = call({{"action", "list_servers"}, {"name", "ignored"}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)["servers"][0]["name"], "docs");

  // "Docs" finds the stored "docs": names are normalised for the lifecycle actions as well as for
  // install.
  auto disabled = call_answering({{"action", "disable"}, {"name", "Docs"}}, true);
  ASSERT_TRUE(disabled) << disabled.error();
  EXPECT_EQ((*disabled)["server"]["status"], "disabled");
  EXPECT_EQ((*disabled)["message"],
            "Updated MCP server availability. The tool registry will reflect this on the next chat turn.");
  EXPECT_EQ(last_approval["proposal"]["risk_level"], "low");

  // Stays set for the rest of the test, so both refreshes below run against a failing probe.
  probe_failure = "MCP_PROBE_TIMEOUT: no answer";
  auto refreshed = call_answering({{"action", "refresh"}, {"name", "docs"}}, true);
  // A failed probe does not fail the refresh: the call succeeds and the row carries the error with
  // no tools. The server was disabled just above, so a refresh by name probes disabled servers
  // too.
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_EQ((*refreshed)["server"]["last_error"], "MCP_PROBE_TIMEOUT: no answer");
  EXPECT_EQ((*refreshed)["server"]["tool_count"], 0);
  EXPECT_EQ((*refreshed)["activation_timing"], "next_turn");

  // A null name means all installed servers, and the answer then holds a "servers" list in place
  // of a single "server".
  auto all = call_answering({{"action", "refresh"}, {"name", nullptr}}, true);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ((*all)["servers"].size(), 1u);
  EXPECT_EQ(last_approval["question"], "Allow Ostrel to refresh installed MCP server tool snapshots?");

  // The question comes even for an unknown name; whether the server exists is looked up after the
  // approval.
  auto missing = call_answering({{"action", "enable"}, {"name", "ghost"}}, true);
  EXPECT_EQ(missing, std::unexpected(std::string("MCP_SERVER_NOT_FOUND: 'ghost'")));

  auto deleted = call_answering({{"action", "delete"}, {"name", "docs"}}, true);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(last_approval["tool_call_id"], "c1::mcp::delete");
  EXPECT_EQ(*deleted, (Json{{"action", "delete"}, {"activation_timing", "next_turn"}, {"deleted_name", "docs"},
                            {"message", "Deleted the MCP server. The updated tool registry will be reflected on the "
                                        "next chat turn."},
                            {"servers", Json::array()}, {"success", true}}));
  EXPECT_TRUE(stored_names().empty());
}

TEST_F(McpTool, ArgumentsAreCheckedBeforeAnythingIsAsked) {
  const std::string unknown =
      "Unknown mcp action. Use 'list_servers', 'install', 'refresh', 'enable', 'disable', or 'delete'";
  struct Case {
    Json input;
    std::string error;  // the whole text, or the structured code
  };
  // Actions are matched exactly, without trimming or folding case, so "Install" and "install " are
  // both unknown. A blank refresh name is refused, unlike a null one, which stands for all
  // servers.
  const Case cases[] = {
      {{{"action", "Install"}}, unknown},
      {{{"action", "install "}}, unknown},
      {{{"action", "list"}}, unknown},
      {Json::object(), "MCP_ARGS_SCHEMA_ERROR: missing field `action`"},
      {{{"action", "list_servers"}, {"name", 7}}, "MCP_ARGS_SCHEMA_ERROR"},
      {{{"action", "enable"}}, "mcp.enable requires 'name'"},
      {{{"action", "disable"}}, "mcp.disable requires 'name'"},
      {{{"action", "delete"}}, "mcp.delete requires 'name'"},
      {{{"action", "refresh"}, {"name", "  "}}, "INVALID_MCP_SERVER_NAME"},
      {{{"action", "delete"}, {"name", "a"}}, "INVALID_MCP_SERVER_NAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    auto outcome = call(c.input);
    ASSERT_FALSE(outcome);
    // Three kinds of error are told apart: JSON text is compared by its code, a bare schema code
    // only as a prefix because the parser's detail follows it, and anything else in full. The
    // missing action is listed with its whole text and so takes the last branch.
    if (outcome.error().starts_with("{")) EXPECT_EQ(code_of(outcome), c.error);
    else if (c.error == "MCP_ARGS_SCHEMA_ERROR") EXPECT_TRUE(outcome.error().starts_with("MCP_ARGS_SCHEMA_ERROR: "));
    else EXPECT_EQ(outcome.error(), c.error);
  }
  EXPECT_TRUE(events(std::string(app::chat_approval_required_event)).empty());
}

TEST(McpChatInstallRequest, TheChatRulesRefuseOrNormaliseEachField) {
  // The builder gets both the raw input and the parsed arguments, and a parse error is returned
  // before it runs.
  auto build = [](Json raw) -> std::expected<mcp::McpInstallRequest, std::string> {
    auto args = mcp::read_mcp_tool_args(raw);
    if (!args) return std::unexpected(args.error());
    return mcp::build_chat_mcp_install_request(raw, *args);
  };
  // Reduces a result to one comparable string: "ok", the structured code, or the plain text when
  // the error holds no code.
  auto code = [](const std::expected<mcp::McpInstallRequest, std::string>& built) -> std::string {
    if (built) return "ok";
    return llm::extract_runtime_error_code(built.error()).value_or(built.error());
  };
  const Json base{{"action", "install"}, {"name", "srv"}};
  // Keys in extra replace those of base, so a case can also override the name.
  auto with = [&](Json extra) {
    Json out = base;
    for (auto& [key, value] : extra.items()) out[key] = value;
    return out;
  };
  struct Case {
    std::string label;
    Json raw;
    std::string outcome;  // "ok", a structured code or the plain text
  };
  // The cases also fix the order of the checks. A null python_version is refused before the
  // missing name is noticed, and a wrong provider before the missing url. Blank stdio fields count
  // as absent for http: an env entry whose key is blank is ignored, but {"A", ""} has a real key
  // and is refused. The provider is trimmed, yet its letter case must match.
  const Case cases[] = {
      {"managed python first", Json{{"action", "install"}, {"python_version", nullptr}},
       "MCP_CHAT_MANAGED_PYTHON_UNSUPPORTED"},
      {"no name", Json{{"action", "install"}}, "mcp.install requires 'name'"},
      {"bad name", with({{"name", "-x"}}), "INVALID_MCP_SERVER_NAME"},
      {"no transport", base, "mcp.install requires 'transport'"},
      {"upper transport", with({{"transport", "STDIO"}}), "MCP_CHAT_INSTALL_ARGS_INVALID"},
      {"blank transport", with({{"transport", " "}}), "MCP_CHAT_INSTALL_ARGS_INVALID"},
      {"no launcher", with({{"transport", " stdio "}}), "mcp.install transport=stdio requires 'launcher'"},
      {"upper launcher", with({{"transport", "stdio"}, {"launcher", "NPX"}}), "MCP_CHAT_INSTALL_ARGS_INVALID"},
      {"npx with command", with({{"transport", "stdio"}, {"launcher", "npx"}, {"command", "node"}}),
       "MCP_CHAT_INSTALL_ARGS_INVALID"},
      {"command with blank package", with({{"transport", "stdio"}, {"launcher", "command"}, {"package", "  "}}), "ok"},
      {"command with package", with({{"transport", "stdio"}, {"launcher", "command"}, {"package", "p"}}),
       "MCP_CHAT_INSTALL_ARGS_INVALID"},
      {"http with blank stdio fields",
       with({{"transport", "streamable_http"}, {"url", "https://x.example"}, {"launcher", " "}, {"args", {" ", ""}},
             {"env", {{" ", "v"}}}}),
       "ok"},
      {"http with env", with({{"transport", "streamable_http"}, {"url", "https://x.example"}, {"env", {{"A", ""}}}}),
       "MCP_CHAT_INSTALL_ARGS_INVALID"},
      {"http without url", with({{"transport", "streamable_http"}, {"bearer_token", "t"}}),
       "mcp.install transport=streamable_http requires 'url'"},
      {"bad provider before url", with({{"transport", "streamable_http"}, {"credential_provider", "Quillop_Access_Key"}}),
       "MCP_CHAT_INSTALL_ARGS_INVALID"},
      {"padded provider",
       with({{"transport", "streamable_http"}, {"url", "u"}, {"credential_provider", " quillop_access_key "}}), "ok"},
      {"stdio drops url", with({{"transport", "stdio"}, {"launcher", "npx"}, {"url", "https://x.example"}}), "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(code(build(c.raw)), c.outcome);
  }

  // Trimming reaches each value: of the args " --a ", " " and "b", the blank one is dropped and
  // two remain, and the env pair loses the spaces around both key and value.
  auto stdio = build(with({{"name", "  My_Server "}, {"transport", "stdio"}, {"launcher", "npx"}, {"package", " pkg "},
                           {"args", {" --a ", " ", "b"}}, {"env", {{" K ", " v "}}}}));
  ASSERT_TRUE(stdio) << stdio.error();
  EXPECT_EQ(stdio->name, "my_server");
  const auto& child = std::get<mcp::McpStdioInstall>(stdio->transport);
  EXPECT_EQ(child.package, "pkg");
  EXPECT_EQ(child.args, (std::vector<std::string>{"--a", "b"}));
  EXPECT_EQ(child.env, (std::map<std::string, std::string>{{"K", "v"}}));

  // An absent and an empty provider both succeed with no value, so the outer result is checked
  // before the inner optional.
  for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto provider = mcp::normalize_chat_mcp_credential_provider(none);
    ASSERT_TRUE(provider);
    EXPECT_FALSE(provider->has_value());
  }
  // The length limit is inclusive: 64 characters pass and 65 do not.
  EXPECT_TRUE(mcp::normalize_chat_mcp_server_name(std::string(64, 'a')));
  EXPECT_FALSE(mcp::normalize_chat_mcp_server_name(std::string(65, 'a')));
}

TEST(McpToolActivation, OnlyObjectsGainTheActivationFields) {
  // An existing success of false is overwritten with true, while unrelated keys such as x are
  // kept.
  EXPECT_EQ(with_next_turn_activation(Json{{"success", false}, {"x", 1}}, "enable", "m"),
            (Json{{"action", "enable"}, {"activation_timing", "next_turn"}, {"message", "m"}, {"success", true}, {"x", 1}}));
  // A value that is not an object has no place for the fields and comes back unchanged.
  EXPECT_EQ(with_next_turn_activation(Json::array({1}), "enable", "m"), Json::array({1}));
}

TEST_F(McpTool, TheModelCannotDeleteABuiltInServer) {
  const auto state = home.user_data_root() / "mcp" / ".state" / "servers.json";
  // The state file is written directly so that the entry carries the source "built_in", which the
  // delete has to respect.
  test::write_text(state, R"({"servers": {"web-search": {"name": "web-search", "source": "built_in", "enabled": true,
      "transport": {"kind": "stdio", "launcher": "command", "command": "web-srv"}}}})");
  const auto before = test::read_text(state);
  // The user approves and the delete is still refused, so an approval does not override the
  // protection.
  auto deleted = call_answering({{"action", "delete"}, {"name", "web-search"}}, true);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(),
            "MCP_SERVER_DELETE_FORBIDDEN: 'web-search' is a built-in or official server and cannot be deleted");
  // The comparison covers the whole file, so a refused delete may not even rewrite it in another
  // layout.
  EXPECT_EQ(test::read_text(state), before);
}

}  // namespace
}  // namespace ostrel::chat
