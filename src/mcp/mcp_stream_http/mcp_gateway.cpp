/*
 * Decides which hosts count as the gateway's own, turns gateway error replies into one error text,
 * and picks the bearer token for a streamable-HTTP server. The host tests work on lower-cased
 * hosts and read the domains of the current region on each call. Error replies go from body text
 * through JSON to a code in a fixed range. resolve_http_auth_token prefers the server's own token
 * and lets the user's credential out only after check_credential_provider_host accepts the URL.
 */
#include "mcp/mcp_stream_http/mcp_gateway.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include "infra/config/service_regions.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/quillop_credentials.hpp"

namespace ostrel::mcp {
namespace {

using infra::Json;

// Both ends belong to the range: 67200000 and 67299999 are gateway codes, 67300000 is not.
constexpr std::int64_t gateway_code_first = 67200000;
constexpr std::int64_t gateway_code_last = 67299999;

bool is_ip_literal(std::string_view host) {
  if (host.starts_with('[')) return true;
  return std::ranges::all_of(host, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  return host.starts_with("127.") && is_ip_literal(host);
}

bool is_under_domain(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  // The character before the suffix must be a dot. Under "example.com", "api.example.com" has one
  // at index 15 - 11 - 1 = 3 and matches; "badexample.com" has 'd' at index 2 and does not.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// The lower-cased host of a URL; none when it does not parse or has no host.
std::optional<std::string> host_of(std::string_view url) {
  auto parts = infra::parse_url(url);
  if (!parts || parts->host.empty()) return std::nullopt;
  return infra::ascii_lowercase(parts->host);
}

// `host` must already be lower-cased; the configured domains are trimmed and lower-cased here to
// compare alike.
bool is_trusted_host(std::string_view host, const infra::EnvConfig& region) {
  if (is_ip_literal(host)) return false;
  const std::string quillop = infra::ascii_lowercase(infra::trim_whitespace(region.trusted_domain_quillop));
  const std::string korvanta = infra::ascii_lowercase(infra::trim_whitespace(region.trusted_domain_korvanta));
  return is_under_domain(host, quillop) || is_under_domain(host, korvanta);
}

// Matches a table host exactly, without its sub-domains, unlike is_trusted_host. An entry that
// yields no host is passed over.
bool is_region_table_host(std::string_view host, const infra::EnvConfig& region) {
  const std::array<const std::string*, 9> bases = {
      &region.account_service_domain, &region.ostrel_domain,       &region.ostrel_service_domain,
      &region.open_domain,            &region.open_service_domain, &region.connect_domain,
      &region.tessmar_domain,         &region.llm_base_url,        &region.auth_server_domain};
  return std::ranges::any_of(bases, [&](const std::string* base) {
    auto base_host = host_of(*base);
    return base_host && *base_host == host;
  });
}

// An integer that fits a signed 64-bit number, given as a JSON integer or as
// a text of an optional sign and decimal digits (blanks around allowed).
std::optional<std::int64_t> gateway_code(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto unsigned_value = value.get<std::uint64_t>();
      // A value above the signed maximum, such as 9223372036854775808, is refused here, as the
      // cast below would turn it negative.
      if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(unsigned_value);
    }
    return value.get<std::int64_t>();
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = infra::trim_whitespace(value.get_ref<const std::string&>());
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // With one sign already removed, any other sign fails this test, so "--5" is refused, as is a
  // lone "-".
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // std::from_chars reads a leading minus but no plus, so only the minus is put back: " +67200001
  // " is read as 67200001. A number too large for 64 bits comes back as an error and gives
  // nothing.
  const std::string signed_text = (negative ? "-" : "") + std::string(text);
  std::int64_t code = 0;
  auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), code);
  if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return code;
}

// The words of a text joined by single spaces.
std::string joined_words(std::string_view text) {
  std::string out;
  bool in_gap = false;
  for (std::size_t at = 0; at < text.size();) {
    // At least one byte is taken each time, so the loop ends even if the length comes back as
    // zero.
    const std::size_t length = std::max<std::size_t>(1, infra::utf8_char_length(text, at));
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(text, at))) {
      in_gap = true;
    } else {
      // The space is written only when a further word follows, so blanks at either end leave no
      // trace: "  bad \n token " becomes "bad token".
      if (in_gap && !out.empty()) out += ' ';
      in_gap = false;
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

// The first name present wins whatever its value: a null "error_code" hides a valid "errorCode".
const Json* first_member(const Json& object, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (auto found = object.find(name); found != object.end()) return &*found;
  return nullptr;
}

}  // namespace

bool is_trusted_mcp_gateway_endpoint(std::string_view url) {
  auto host = host_of(url);
  return host && is_trusted_host(*host, infra::env_config(infra::get_current_env()));
}

std::optional<std::string> format_mcp_gateway_error(std::string_view method, const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const Json* code_member = first_member(reply, {"error_code", "errorCode"});
  if (!code_member) return std::nullopt;
  auto code = gateway_code(*code_member);
  if (!code || *code < gateway_code_first || *code > gateway_code_last) return std::nullopt;
  std::string message;
  // A first member that is no string is not replaced by the next: {"error_msg": 5, "message": "x"}
  // ends with the default text below.
  if (const Json* text = first_member(reply, {"error_msg", "errorMsg", "message"}); text && text->is_string())
    message = joined_words(text->get_ref<const std::string&>());
  if (message.empty()) message = "unknown gateway error";
  return fmt::format("MCP_TRUSTED_GATEWAY_ERROR: method={} error_code={} error_msg={}", method, *code, message);
}

std::optional<std::string> parse_mcp_gateway_error_body(std::string_view method, std::string_view body) {
  auto parsed = infra::json_parse_within(body).value;
  if (!parsed) return std::nullopt;
  return format_mcp_gateway_error(method, *parsed);
}

std::expected<void, std::string> check_credential_provider_host(std::string_view url) {
  auto parts = infra::parse_url(url);
  const std::string host = parts ? infra::ascii_lowercase(parts->host) : std::string();
  // Names the host, or the URL stripped of its credentials when no host could be read, so the
  // error text does not repeat a password from the URL.
  const auto untrusted = [&] {
    return std::unexpected(fmt::format("MCP_CREDENTIAL_PROVIDER_HOST_UNTRUSTED: '{}' is not a Quillop service host",
                                       host.empty() ? infra::url_without_credentials(std::string(url)) : host));
  };
  // An unparsed URL has an empty host too, so past this line `parts` holds a value.
  if (host.empty()) return untrusted();
  // Scheme and host are separate conditions: plain http to localhost passes this one but is still
  // refused unless the region's table lists that host.
  const bool secure = parts->scheme == "https" || (parts->scheme == "http" && is_loopback_host(host));
  const auto region = infra::env_config(infra::get_current_env());
  if (!secure || !(is_trusted_host(host, region) || is_region_table_host(host, region))) return untrusted();
  return {};
}

std::expected<std::optional<std::string>, std::string> resolve_http_auth_token(
    const runtime::McpStreamableHttpTransport& transport) {
  // Kept in a local because `trimmed` below is a view into it.
  const auto credential = runtime::current_quillop_connect_credential();
  if (transport.bearer_token) {
    auto token = infra::trim_whitespace(*transport.bearer_token);
    // A blank token counts as none, and the choice falls through to the credential provider.
    if (!token.empty()) return std::string(token);
  }
  if (!transport.credential_provider) return std::nullopt;
  // Without a credential the cause to report is the missing sign-in, whatever the host; the
  // host is checked before a credential would be sent to it.
  const auto trimmed = credential ? infra::trim_whitespace(*credential) : std::string_view();
  if (trimmed.empty())
    return std::unexpected(std::string("MCP_AUTH_REQUIRED: MCP requires a Quillop API key or signed-in access_key"));
  if (auto allowed = check_credential_provider_host(transport.url); !allowed) return std::unexpected(allowed.error());
  return std::string(trimmed);
}

}  // namespace ostrel::mcp
