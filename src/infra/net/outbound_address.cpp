/*
 * Judges a socket address by its family and range, and picks a proxy from variables read through a
 * caller-supplied lookup. The address check sends plain IPv4 and IPv4-mapped IPv6 through one
 * table test in host byte order, then handles the remaining IPv6 ranges itself. The proxy choice
 * runs in order: parse the URL, take the variable for its scheme or the general one, then let the
 * no-proxy list cancel it.
 */
#include "infra/net/outbound_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <fmt/core.h>

#include "infra/config/environment.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::infra {
namespace {

// Unset, empty and exactly "0" mean no; any other value, even "false", admits loopback.
bool loopback_allowed_for_tests() {
  auto value = environment_value("OSTREL_TEST_ALLOW_LOOPBACK_FETCH");
  return value && !value->empty() && *value != "0";
}

// `base` is in host byte order and must have no bit set below `prefix`: in_range masks only the
// address, so a stray low bit would keep the entry from ever matching.
struct V4Range {
  std::uint32_t base;
  int prefix;
};

constexpr std::array<V4Range, 13> kRefusedV4{{
    {0x00000000, 8},   // "this network"
    {0x0a000000, 8},   // private
    {0x64400000, 10},  // shared address space
    {0xa9fe0000, 16},  // link-local
    {0xac100000, 12},  // private
    {0xc0000000, 24},  // protocol assignments
    {0xc0000200, 24},  // documentation
    {0xc0a80000, 16},  // private
    {0xc6120000, 15},  // benchmarking
    {0xc6336400, 24},  // documentation
    {0xcb007100, 24},  // documentation
    {0xe0000000, 4},   // multicast
    {0xf0000000, 4},   // reserved and broadcast
}};

bool in_range(std::uint32_t address, const V4Range& range) {
  std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
  return (address & mask) == range.base;
}

constexpr std::uint32_t kLoopbackV4 = 0x7f000001;  // 127.0.0.1

bool is_public_v4(std::uint32_t address) {
  if ((address >> 24) == 127) return address == kLoopbackV4 && loopback_allowed_for_tests();
  for (const auto& range : kRefusedV4)
    if (in_range(address, range)) return false;
  return true;
}

}  // namespace

bool is_allowed_outbound_address(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return is_public_v4(ntohl(v4->sin_addr.s_addr));
  }
  if (address->sa_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  const in6_addr& a = v6->sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    std::uint32_t embedded = 0;
    std::memcpy(&embedded, a.s6_addr + 12, 4);
    return is_public_v4(ntohl(embedded));
  }
  if (IN6_IS_ADDR_LOOPBACK(&a)) return loopback_allowed_for_tests();
  if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_SITELOCAL(&a) ||
      IN6_IS_ADDR_MULTICAST(&a) || IN6_IS_ADDR_V4COMPAT(&a))
    return false;
  if ((a.s6_addr[0] & 0xfe) == 0xfc) return false;                      // unique local fc00::/7
  if (a.s6_addr[0] == 0x20 && a.s6_addr[1] == 0x01 && a.s6_addr[2] == 0x0d && a.s6_addr[3] == 0xb8)
    return false;                                                       // documentation 2001:db8::/32
  return true;
}

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address == nullptr) return "?";
  if (address->sa_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  else
    return "?";
  return text;
}

std::string outbound_refusal_text(std::string_view host, std::string_view address) {
  return fmt::format("'{}' resolves to {}, a loopback, private or link-local address", host, address);
}

namespace {

// An empty variable counts as unset, so the search moves on to the next name.
std::optional<std::string> first_set(std::optional<std::string> (*lookup)(std::string_view),
                                     std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    auto value = lookup(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

bool host_bypasses_proxy(std::string_view host, std::string_view no_proxy) {
  std::string lower_host = ascii_lowercase(host);
  // An IPv6 host may come in brackets; stripping them lets "[::1]" match the entry "::1".
  if (lower_host.size() >= 2 && lower_host.front() == '[' && lower_host.back() == ']')
    lower_host = lower_host.substr(1, lower_host.size() - 2);
  std::size_t at = 0;
  while (at <= no_proxy.size()) {
    // Either a comma or a space ends an entry, so "a.com, b.com" yields an empty piece between the
    // two, which is skipped below.
    std::size_t end = no_proxy.find_first_of(", ", at);
    if (end == std::string_view::npos) end = no_proxy.size();
    std::string entry = ascii_lowercase(no_proxy.substr(at, end - at));
    at = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.erase(0, 1);
    if (lower_host == entry) return true;
    // The character before the suffix must be a dot: "example.com" covers "api.example.com" but
    // not "badexample.com". The size test comes first so that the index cannot wrap below zero.
    if (lower_host.size() > entry.size() && lower_host.ends_with(entry) &&
        lower_host[lower_host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> proxy_for_url(std::string_view url,
                                         std::optional<std::string> (*lookup)(std::string_view name)) {
  auto parts = parse_url(url);
  if (!parts) return std::nullopt;
  std::optional<std::string> proxy;
  if (parts->scheme == "http")
    proxy = first_set(lookup, {"http_proxy"});
  else if (parts->scheme == "https")
    proxy = first_set(lookup, {"https_proxy", "HTTPS_PROXY"});
  // Also reached by schemes other than http and https, which have no variable of their own here.
  if (!proxy) proxy = first_set(lookup, {"all_proxy", "ALL_PROXY"});
  if (!proxy) return std::nullopt;
  if (auto no_proxy = first_set(lookup, {"no_proxy", "NO_PROXY"}); no_proxy && host_bypasses_proxy(parts->host, *no_proxy))
    return std::nullopt;
  return proxy;
}

}  // namespace ostrel::infra
