#include "mcp/mcp_servers/mcp_server_name_fetch.hpp"

#include "mcp/mcp_servers/mcp_server_names.hpp"
#include "mcp/mcp_stream_http/mcp_stream_http_client.hpp"
#include "mcp/transport/json_rpc.hpp"

namespace ostrel::mcp {

std::expected<std::optional<std::string>, std::string> fetch_mcp_server_name(
    const std::string& url, const std::optional<std::string>& bearer_token, std::stop_token stop) {
  auto http = build_streamable_http_client();
  if (!http) return std::unexpected(std::move(http.error()));
  McpStreamHttpClient client(std::move(*http), url, mcp_handshake_timeout_seconds, bearer_token);
  auto initialized = client.initialize(mcp_client_name, mcp_client_version, stop);
  client.end_session(stop);
  if (!initialized) return std::unexpected(std::move(initialized.error()));
  if (!initialized->is_object()) return std::nullopt;
  auto info = initialized->find("serverInfo");
  if (info == initialized->end() || !info->is_object()) return std::nullopt;
  auto name = info->find("name");
  if (name == info->end() || !name->is_string()) return std::nullopt;
  return normalize_raw_server_info_name(name->get_ref<const std::string&>());
}

}  // namespace ostrel::mcp
