#include "mcp/mcp_servers/mcp_server_records.hpp"

#include "infra/text/ascii.hpp"

#include <variant>

namespace ostrel::mcp {
namespace {

using infra::OrderedJson;

infra::Fault nested_fault(const OrderedJson& json, std::string text) {
  return infra::Fault{.kind = infra::Fault::Kind::nested, .found = &json, .text = std::move(text)};
}

}  // namespace

std::string_view launcher_name(McpStdioLauncher launcher) {
  return infra::EnumSpelling<McpStdioLauncher>::names[static_cast<std::size_t>(launcher)];
}

std::optional<infra::Fault> McpRoleCodec::read(const OrderedJson& json, std::string& out) const {
  McpToolRole role{};
  if (auto fault = infra::read_value(json, role)) return fault;
  out = std::string(mcp_tool_role_name(role));
  return std::nullopt;
}

bool McpServerTransport::operator==(const McpServerTransport& other) const {
  if (config != other.config) return false;
  return !std::holds_alternative<runtime::McpStdioTransport>(config) || launcher == other.launcher;
}

std::optional<infra::Fault> McpTransportCodec::read(const OrderedJson& json, McpServerTransport& out) const {
  if (!json.is_object()) return nested_fault(json, "invalid type: expected internally tagged enum McpTransportConfig");
  auto kind = json.find("kind");
  if (kind == json.end()) return nested_fault(json, "missing field `kind`");
  if (*kind == "stdio") {
    auto fields = infra::read_json<StoredStdioFields>(json);
    if (!fields) return nested_fault(json, std::move(fields.error()));
    out.launcher = fields->launcher;
    out.config = runtime::McpStdioTransport{.command = std::move(fields->command),
                                            .args = std::move(fields->args),
                                            .env = std::move(fields->env),
                                            .cwd = std::move(fields->cwd)};
    return std::nullopt;
  }
  if (*kind == "streamable_http") {
    auto fields = infra::read_json<StoredHttpFields>(json);
    if (!fields) return nested_fault(json, std::move(fields.error()));
    std::optional<std::string> provider;
    if (fields->credential_provider) provider = "quillop_access_key";
    out.launcher = McpStdioLauncher::command;
    out.config = runtime::McpStreamableHttpTransport{.url = std::move(fields->url),
                                                     .bearer_token = std::move(fields->bearer_token),
                                                     .credential_provider = std::move(provider),
                                                     .headers = std::move(fields->headers)};
    return std::nullopt;
  }
  return nested_fault(json, "unknown variant " + kind->dump() + ", expected `streamable_http` or `stdio`");
}

OrderedJson McpTransportCodec::write(const McpServerTransport& transport) const {
  OrderedJson out = OrderedJson::object();
  if (const auto* stdio = std::get_if<runtime::McpStdioTransport>(&transport.config)) {
    out["kind"] = "stdio";
    out["launcher"] = std::string(launcher_name(transport.launcher));
    out["command"] = stdio->command;
    out["args"] = stdio->args;
    out["env"] = OrderedJson(stdio->env);
    out["cwd"] = stdio->cwd ? OrderedJson(*stdio->cwd) : OrderedJson(nullptr);
    return out;
  }
  const auto& http = std::get<runtime::McpStreamableHttpTransport>(transport.config);
  out["kind"] = "streamable_http";
  out["url"] = http.url;
  // The token is kept in the credential store by the writer of the list.
  out["bearer_token"] = nullptr;
  out["credential_provider"] = http.credential_provider ? OrderedJson(*http.credential_provider) : OrderedJson(nullptr);
  // So is an Authorization header's value; the name stays, with an empty value.
  auto headers = http.headers;
  for (auto& [name, value] : headers)
    if (infra::equals_ignore_ascii_case(name, "authorization")) value.clear();
  out["headers"] = OrderedJson(headers);
  return out;
}

}  // namespace ostrel::mcp
