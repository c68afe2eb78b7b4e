/*
 * Reads an install payload into an McpInstallRequest and, as a separate step, turns the requested
 * transport into the form to be stored. McpInstallRequest::from_payload settles only the shape: it
 * reads the name, picks the transport by its tag and moves the texts over as given.
 * normalize_install_transport applies the rules on content, such as trimming, the URL and header
 * checks and the field each launcher needs, so a request fresh from from_payload has not passed
 * them yet. Both stop at the first error.
 */
#include "mcp/mcp_install/mcp_install_request.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "mcp/mcp_stream_http/mcp_gateway.hpp"

namespace ostrel::mcp {
namespace {

// A blank text counts as absent, so a bearer_token of spaces neither conflicts with a provider nor
// reaches the stored transport.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Tells a URL without a scheme from a malformed one, so each gets its own message.
// "example.com/mcp" has no colon and fails here; "localhost:8080" passes, with "localhost" taken
// as the scheme, and is left to parse_url.
bool has_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto is_scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  };
  // A scheme begins with a letter. url[0] exists, because the colon was found after position 0.
  return std::ranges::all_of(url.substr(0, colon), is_scheme_char) && infra::ascii_lower(url[0]) >= 'a' &&
         infra::ascii_lower(url[0]) <= 'z';
}

// An HTTP token: letters, digits and !#$%&'*+-.^_`|~.
bool is_header_name(std::string_view name) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    // Plain char may be signed: without the cast, bytes from 128 up, as in UTF-8 text, could turn
    // negative and be refused as below 32. Line breaks (10 and 13) are refused, since in HTTP they
    // would end the header.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && byte != '\t') || byte == 127;
  });
}

// The checks run from URL to credentials to headers, with the provider's host last, so a bad
// header is reported before a refused host.
std::expected<McpServerTransport, std::string> normalize_http(const McpStreamableHttpInstall& request) {
  const std::string url(infra::trim_whitespace(request.url));
  if (!has_scheme(url)) return std::unexpected(std::string("INVALID_MCP_URL: relative URL without a base"));
  if (!infra::parse_url(url)) return std::unexpected(std::string("INVALID_MCP_URL: invalid URL"));

  const auto token = non_blank(request.bearer_token);
  const bool provider = request.credential_provider.has_value();
  if (token && provider)
    return std::unexpected(std::string("MCP_AUTH_CONFLICT: use bearer_token or credential_provider, not both"));

  std::map<std::string, std::string> headers;
  // Names are lowered before the tests, so "Accept" is caught too, while errors quote the name as
  // given. Two spellings of one name collapse, and the later in map order wins: "X-Key" sorts
  // before "x-key", so the value of "x-key" is kept.
  for (const auto& [given_name, given_value] : request.headers) {
    const std::string name = infra::ascii_lowercase(infra::trim_whitespace(given_name));
    const std::string value(infra::trim_whitespace(given_value));
    if (name.empty()) return std::unexpected(std::string("MCP_HEADER_NAME_REQUIRED"));
    if (value.empty()) return std::unexpected("MCP_HEADER_VALUE_REQUIRED: " + given_name);
    if (name == "accept" || name == "content-type" || name == "mcp-session-id" || name == "mcp-protocol-version")
      return std::unexpected("MCP_HEADER_RESERVED: " + given_name);
    // An Authorization header may be the sole credential; beside a token or a provider there would
    // be two.
    if (name == "authorization" && (token || provider))
      return std::unexpected(
          std::string("MCP_AUTH_CONFLICT: use one of bearer_token, credential_provider, or Authorization header"));
    if (!is_header_name(name))
      return std::unexpected(fmt::format("INVALID_MCP_HEADER_NAME '{}': invalid HTTP header name", given_name));
    if (!is_header_value(value))
      return std::unexpected(fmt::format("INVALID_MCP_HEADER_VALUE '{}': failed to parse header value", given_name));
    headers.insert_or_assign(name, value);
  }
  std::optional<std::string> provider_name;
  if (provider) {
    // The user's Quillop credential goes to Quillop hosts only.
    if (auto allowed = check_credential_provider_host(url); !allowed) return std::unexpected(allowed.error());
    provider_name = "quillop_access_key";
  }
  return McpServerTransport{.config = runtime::McpStreamableHttpTransport{.url = url,
                                                                          .bearer_token = token,
                                                                          .credential_provider = provider_name,
                                                                          .headers = std::move(headers)}};
}

// Reads only the field its launcher needs. The other one is ignored without an error, whereas
// stdio_transport refuses it for a chat.
std::expected<McpServerTransport, std::string> normalize_stdio(const McpStdioInstall& request) {
  runtime::McpStdioTransport out;
  if (request.launcher == McpStdioLauncher::npx) {
    const auto package = non_blank(request.package);
    if (!package) return std::unexpected(std::string("MCP_NPX_PACKAGE_REQUIRED"));
    out.command = "npx";
    // "-y" keeps npx from asking before it installs. Package "pkg" with the args "--root" and "
    // /data " ends as: npx -y pkg --root /data.
    out.args = {"-y", *package};
  } else {
    const auto command = non_blank(request.command);
    if (!command) return std::unexpected(std::string("MCP_COMMAND_REQUIRED"));
    out.command = *command;
  }
  // Has to follow the launcher branch, whose assignment to out.args would wipe out anything added
  // earlier.
  for (const auto& arg : request.args)
    if (auto trimmed = infra::trim_whitespace(arg); !trimmed.empty()) out.args.emplace_back(trimmed);
  for (const auto& [key, value] : request.env) {
    const auto name = infra::trim_whitespace(key);
    // A blank name is an error here; in a chat's request map_rule has already dropped such
    // entries.
    if (name.empty()) return std::unexpected(std::string("MCP_ENV_KEY_REQUIRED"));
    out.env.insert_or_assign(std::string(name), value);  // values stay exactly as given
  }
  out.cwd = non_blank(request.cwd);
  // The launcher is stored beside the config, since a plain command "npx" with the same args would
  // otherwise look just like an npx install.
  return McpServerTransport{.config = std::move(out), .launcher = request.launcher};
}

}  // namespace

std::expected<McpServerTransport, std::string> normalize_install_transport(const McpInstallTransport& transport) {
  if (const auto* http = std::get_if<McpStreamableHttpInstall>(&transport)) return normalize_http(*http);
  // std::get throws std::bad_variant_access for any other alternative, so a third transport would
  // need its own branch above.
  return normalize_stdio(std::get<McpStdioInstall>(transport));
}

}  // namespace ostrel::mcp

namespace ostrel::mcp {
namespace {

// Picks only the name out of the payload; the transport's keys lie in the same object and are read
// in a second pass.
struct InstallName {
  std::string name;
  static constexpr infra::RecordForm form{.name = "McpInstallRequest", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) { f.required("name", r.name); }
};

// The payload's keys for an HTTP server, apart from the public McpStreamableHttpInstall. A new
// field has to be added to both structs, to describe and to the copy in from_payload, or its value
// is lost on the way.
struct HttpInstallKeys {
  std::string url;
  std::optional<std::string> bearer_token;
  std::optional<McpHttpCredentialProvider> credential_provider;
  std::map<std::string, std::string> headers;

  static constexpr infra::RecordForm form{.name = "streamable_http", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("url", r.url);
    f.optional("bearer_token", r.bearer_token);
    f.optional("credential_provider", r.credential_provider);
    f.defaulted("headers", r.headers);
  }
};

// The launcher is a required key, so the initial npx is no fallback for a payload that leaves it
// out. package and command may both be present; normalize_stdio later chooses by launcher.
struct StdioInstallKeys {
  McpStdioLauncher launcher = McpStdioLauncher::npx;
  std::optional<std::string> package;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> cwd;

  static constexpr infra::RecordForm form{.name = "stdio", .refuses_duplicates = true};
  static void describe(auto& f, auto& r) {
    f.required("launcher", r.launcher);
    f.optional("package", r.package);
    f.optional("command", r.command);
    f.defaulted("args", r.args);
    f.defaulted("env", r.env);
    f.optional("cwd", r.cwd);
  }
};

// In the same order as the alternatives given to read_tagged below, HTTP first. The public
// McpInstallTransport lists stdio first, so keep this array in step with the private variant, not
// with that one.
constexpr std::array<std::string_view, 2> install_transport_tags{"streamable_http", "stdio"};

}  // namespace

std::expected<McpInstallRequest, std::string> McpInstallRequest::from_payload(const infra::OrderedJson& value) {
  // Read before the transport, so a payload wrong in both reports the name.
  auto name = infra::read_json<InstallName>(value);
  if (!name) return std::unexpected(std::move(name.error()));
  auto keys = infra::read_tagged<std::variant<HttpInstallKeys, StdioInstallKeys>>(
      value, {.name = "McpInstallTransport", .tag = "transport", .tags = install_transport_tags});
  if (!keys) return std::unexpected(std::move(keys.error()));
  McpInstallRequest request{.name = std::move(name->name)};
  // keys is not used after this, so its texts can be moved out.
  if (auto* http = std::get_if<HttpInstallKeys>(&*keys)) {
    request.transport = McpStreamableHttpInstall{.url = std::move(http->url),
                                                 .bearer_token = std::move(http->bearer_token),
                                                 .headers = std::move(http->headers),
                                                 .credential_provider = http->credential_provider};
  } else {
    auto& stdio = std::get<StdioInstallKeys>(*keys);
    request.transport = McpStdioInstall{.launcher = stdio.launcher,
                                        .package = std::move(stdio.package),
                                        .command = std::move(stdio.command),
                                        .args = std::move(stdio.args),
                                        .cwd = std::move(stdio.cwd),
                                        .env = std::move(stdio.env)};
  }
  return request;
}

}  // namespace ostrel::mcp
