/*
 * Turns the JSON arguments of a chat's tool call into an McpInstallRequest, or into the text of
 * the first refusal. read_mcp_tool_args reads the JSON into McpToolArgs;
 * build_chat_mcp_install_request then takes the raw JSON and those args together, checks the name
 * and hands over to stdio_transport or http_transport. text_rule, list_rule and map_rule do the
 * trimming, so an optional text that is blank counts as left out. No state is kept between calls.
 */
#include "mcp/mcp_install/mcp_chat_install_request.hpp"

#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_servers/mcp_server_names.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::mcp {
namespace {

using llm::structured_runtime_error_with_extra;

// One code for a wrong launcher, transport or provider and for fields that do not belong together;
// an absent name, transport, launcher or url gets a plain text instead.
std::string install_args_invalid(std::string_view reason, std::string_view hint) {
  return llm::structured_runtime_error_with_extra("MCP_CHAT_INSTALL_ARGS_INVALID", reason, hint);
}

// Absent, or trimmed and absent when blank.
std::optional<std::string> text_rule(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto trimmed = infra::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Trimmed entries, blank ones dropped, order kept.
std::vector<std::string> list_rule(const std::optional<std::vector<std::string>>& values) {
  std::vector<std::string> out;
  if (!values) return out;
  for (const auto& value : *values)
    if (auto trimmed = infra::trim_whitespace(value); !trimmed.empty()) out.emplace_back(trimmed);
  return out;
}

// Keys and values trimmed; an entry with a blank key dropped; a blank value kept.
std::map<std::string, std::string> map_rule(const std::optional<std::map<std::string, std::string>>& values) {
  std::map<std::string, std::string> out;
  if (!values) return out;
  // Keys that become equal by trimming collapse into one, and the later in map order wins: of " A"
  // and "A" the one with the space sorts first, so the value of "A" stays.
  for (const auto& [key, value] : *values)
    if (auto trimmed = infra::trim_whitespace(key); !trimmed.empty())
      out.insert_or_assign(std::string(trimmed), std::string(infra::trim_whitespace(value)));
  return out;
}

// Looks at the raw JSON because McpToolArgs has no members for these keys. Presence alone counts,
// so {"pythonVersion": null} is enough.
bool has_managed_python_fields(const infra::Json& raw) {
  if (!raw.is_object()) return false;
  for (const char* key : {"runtime_binding", "runtimeBinding", "workspace_path", "workspacePath", "python_packages",
                          "pythonPackages", "python_version", "pythonVersion"})
    if (raw.contains(key)) return true;
  return false;
}

// The launcher is trimmed but compared in exact case, so "NPX" ends at the last refusal, as does a
// blank one. A missing package or command is not refused here: it stays absent, and
// normalize_stdio answers with MCP_NPX_PACKAGE_REQUIRED or MCP_COMMAND_REQUIRED.
std::expected<mcp::McpInstallTransport, std::string> stdio_transport(const McpToolArgs& args) {
  if (!args.launcher) return std::unexpected(std::string("mcp.install transport=stdio requires 'launcher'"));
  const auto launcher = infra::trim_whitespace(*args.launcher);
  mcp::McpStdioInstall install{.args = list_rule(args.args), .cwd = text_rule(args.cwd), .env = map_rule(args.env)};
  if (launcher == "command") {
    // Tested through text_rule, so a caller that fills unused fields with "" or spaces is not
    // refused.
    if (text_rule(args.package))
      return std::unexpected(install_args_invalid("transport=stdio launcher=command does not accept 'package'.",
                                                  "Use 'command' for command launcher installs, or switch launcher to 'npx'."));
    install.launcher = mcp::McpStdioLauncher::command;
    install.command = text_rule(args.command);
    return install;
  }
  if (launcher == "npx") {
    if (text_rule(args.command))
      return std::unexpected(install_args_invalid("transport=stdio launcher=npx does not accept 'command'.",
                                                  "Use 'package' for npx installs, or switch launcher to 'command'."));
    install.launcher = mcp::McpStdioLauncher::npx;
    install.package = text_rule(args.package);
    return install;
  }
  return std::unexpected(install_args_invalid(
      "transport=stdio requires launcher='npx' or launcher='command'.",
      "Choose 'npx' for package-based installs or 'command' for an explicit command path."));
}

std::expected<mcp::McpInstallTransport, std::string> http_transport(const McpToolArgs& args) {
  // The stdio fields are tested first, so a mixed request hears of the mix and not of a missing
  // url. What the rules reduce to nothing passes as absent: env {" ": "x"} is accepted, env {"A":
  // ""} is refused because its key is real.
  if (text_rule(args.launcher) || text_rule(args.package) || text_rule(args.command) || !list_rule(args.args).empty() ||
      text_rule(args.cwd) || !map_rule(args.env).empty())
    return std::unexpected(
        install_args_invalid("transport=streamable_http only accepts url, bearer_token, credential_provider, and headers.",
                             "Remove stdio-only fields such as launcher, package, command, args, cwd, or env."));
  auto provider = normalize_chat_mcp_credential_provider(args.credential_provider);
  if (!provider) return std::unexpected(std::move(provider.error()));
  auto url = text_rule(args.url);
  if (!url) return std::unexpected(std::string("mcp.install transport=streamable_http requires 'url'"));
  // A header value may still be blank here, and a token may stand beside a provider;
  // normalize_http refuses both later.
  return mcp::McpStreamableHttpInstall{.url = std::move(*url),
                                       .bearer_token = text_rule(args.bearer_token),
                                       .headers = map_rule(args.headers),
                                       .credential_provider = *provider};
}

}  // namespace

std::expected<McpToolArgs, std::string> read_mcp_tool_args(const infra::Json& arguments) {
  auto args = infra::read_json<McpToolArgs>(infra::OrderedJson(arguments));
  if (!args) return std::unexpected("MCP_ARGS_SCHEMA_ERROR: " + args.error());
  return args;
}

std::expected<std::string, std::string> normalize_chat_mcp_server_name(const std::string& raw) {
  // Trimming and lowering come before the check, so " My-Server " is judged as "my-server", while
  // the space inside "my server" survives and is refused.
  std::string name = infra::ascii_lowercase(infra::trim_whitespace(raw));
  if (!mcp::is_valid_server_name(name))
    return std::unexpected(llm::structured_runtime_error_with_extra(
        "INVALID_MCP_SERVER_NAME", "Use lowercase letters, numbers, '-' or '_' for MCP server names.",
        "Choose a short kebab-case or snake_case server name."));
  return name;
}

std::expected<std::optional<mcp::McpHttpCredentialProvider>, std::string> normalize_chat_mcp_credential_provider(
    const std::optional<std::string>& raw) {
  const auto provider = text_rule(raw);
  // This nullopt becomes a successful result that holds an empty optional, not an error. Callers
  // test the outer expected first, then the inner value.
  if (!provider) return std::nullopt;
  if (*provider == "quillop_access_key") return mcp::McpHttpCredentialProvider::quillop_access_key;
  return std::unexpected(install_args_invalid("credential_provider must be 'quillop_access_key' when provided.",
                                              "Remove credential_provider or use 'quillop_access_key' for MCP installs."));
}

// Refusals come in a fixed order: managed-Python keys, name, transport, then the transport's own
// fields. args must have been read from the same raw_arguments, since the Python check looks at
// the one and the other checks at the other.
std::expected<mcp::McpInstallRequest, std::string> build_chat_mcp_install_request(const infra::Json& raw_arguments,
                                                                                  const McpToolArgs& args) {
  if (has_managed_python_fields(raw_arguments))
    return std::unexpected(llm::structured_runtime_error_with_extra(
        "MCP_CHAT_MANAGED_PYTHON_UNSUPPORTED",
        "Chat-side MCP install no longer supports Ostrel-managed Python runtime fields.",
        "Remove runtime_binding/python_packages/python_version from the request, or use the runtime/python tools for "
        "session-scoped Python work."));
  if (!args.name) return std::unexpected(std::string("mcp.install requires 'name'"));
  auto name = normalize_chat_mcp_server_name(*args.name);
  if (!name) return std::unexpected(std::move(name.error()));
  if (!args.transport) return std::unexpected(std::string("mcp.install requires 'transport'"));

  const auto transport_name = infra::trim_whitespace(*args.transport);
  // Starts as a success holding a default McpStdioInstall, the variant's first alternative, so
  // each branch has to assign it or return before the test below.
  std::expected<mcp::McpInstallTransport, std::string> transport;
  if (transport_name == "stdio") transport = stdio_transport(args);
  else if (transport_name == "streamable_http") transport = http_transport(args);
  else
    return std::unexpected(install_args_invalid("mcp.install requires transport='stdio' or transport='streamable_http'.",
                                                "Choose one of the supported chat install transports."));
  if (!transport) return std::unexpected(std::move(transport.error()));
  return mcp::McpInstallRequest{.name = std::move(*name), .transport = std::move(*transport)};
}

}  // namespace ostrel::mcp
