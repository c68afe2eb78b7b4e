#pragma once
// The records of the MCP server registry: one tool as a server lists it, a
// server's transport as stored (the call transport plus how a stdio child is
// launched), and the listing record of one server.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "mcp/mcp_planning/mcp_tool_roles.hpp"
#include "runtime/neighbour_records.hpp"

namespace ostrel::mcp {

// How a stdio child is started: the package through npx, or the command itself.
enum class McpStdioLauncher { npx, command };
// Authenticate with the user's signed-in access key.
enum class McpHttpCredentialProvider { quillop_access_key };

std::string_view launcher_name(McpStdioLauncher launcher);

// A role text as the role codec keeps it: one of the four role names.
struct McpRoleCodec {
  std::optional<infra::Fault> read(const infra::OrderedJson& json, std::string& out) const;
  infra::OrderedJson write(const std::string& role) const { return role; }
};

struct McpToolSnapshot {
  std::string name;         // the tool's name on its server
  std::string alias;        // the model-facing name, "mcp_<server>__<tool>"
  std::string description;
  std::string mcp_role = "unknown";  // "discovery", "inspect", "execute" or "unknown"
  // As the server lists it. (A default that allocates leaks when g++ 12
  // builds these inside a braced list.)
  infra::Json input_schema;
  // Listing only: the server that offers the tool and whether it is enabled.
  std::string server_name;
  bool server_enabled = true;

  static constexpr infra::RecordForm form{.name = "McpToolSnapshot", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("alias_name", r.alias);
    f.required("original_name", r.name);
    f.defaulted("description", r.description);
    f.required("input_schema", r.input_schema);
    f.defaulted("role", r.mcp_role, McpRoleCodec{});
  }
};

// A stored transport: where a call goes, and for stdio how the child starts.
struct McpServerTransport {
  runtime::McpTransportConfig config;
  McpStdioLauncher launcher = McpStdioLauncher::command;  // stdio only

  bool operator==(const McpServerTransport& other) const;
};

// The fields of each kind of stored transport, read from the tagged object.
struct StoredStdioFields {
  McpStdioLauncher launcher = McpStdioLauncher::command;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> cwd;

  static constexpr infra::RecordForm form{.name = "stdio"};
  static void describe(auto& f, auto& r) {
    f.required("launcher", r.launcher);
    f.required("command", r.command);
    f.defaulted("args", r.args);
    f.defaulted("env", r.env);
    f.nullable("cwd", r.cwd);
  }
};

struct StoredHttpFields {
  std::string url;
  std::optional<std::string> bearer_token;
  std::optional<McpHttpCredentialProvider> credential_provider;
  std::map<std::string, std::string> headers;

  static constexpr infra::RecordForm form{.name = "streamable_http"};
  static void describe(auto& f, auto& r) {
    f.required("url", r.url);
    f.nullable("bearer_token", r.bearer_token);
    f.nullable("credential_provider", r.credential_provider);
    f.defaulted("headers", r.headers);
  }
};

// Every key a stored transport object declares: the tag and the fields of
// both kinds, for the duplicate-key check of the server list (never read).
struct StoredTransportKeys {
  std::string kind;
  StoredStdioFields stdio;
  StoredHttpFields http;

  static constexpr infra::RecordForm form{.name = "McpTransportConfig", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("kind", r.kind);
    StoredStdioFields::describe(f, r.stdio);
    StoredHttpFields::describe(f, r.http);
  }
};

// The stored JSON form: an object tagged by "kind" ("streamable_http" or
// "stdio") written first. A stored bearer token is not part of it (the server
// list keeps tokens in the credential store).
struct McpTransportCodec {
  using record = StoredTransportKeys;
  std::optional<infra::Fault> read(const infra::OrderedJson& json, McpServerTransport& out) const;
  infra::OrderedJson write(const McpServerTransport& transport) const;
};

struct McpServerInfo {
  std::string name;
  bool enabled = true;
  std::optional<std::string> last_error;
  std::vector<McpToolSnapshot> tools;
  std::size_t tool_count = 0;
  // The effective source: "official" for built-in, bundled and official
  // servers, else the trimmed, lower-cased stored source ("user", ...).
  std::string source;
  runtime::McpTransportConfig transport;
  std::string status = "active";         // "active", "partial" or "disabled"
  std::optional<std::string> launcher;   // stdio: "npx" or "command"
  std::optional<std::string> last_checked_at;
  bool can_delete = false;
  bool pinned = false;  // a built-in server
};

}  // namespace ostrel::mcp

template <>
struct ostrel::infra::EnumSpelling<ostrel::mcp::McpStdioLauncher> {
  static constexpr std::string_view type_name = "McpStdioLauncher";
  static constexpr std::array<std::string_view, 2> names{"npx", "command"};
};

template <>
struct ostrel::infra::EnumSpelling<ostrel::mcp::McpHttpCredentialProvider> {
  static constexpr std::string_view type_name = "McpHttpCredentialProvider";
  static constexpr std::array<std::string_view, 1> names{"quillop_access_key"};
};
