/*
 * Tells whether a socket address is a public peer, and renders such an address as text. IPv4 and
 * IPv4-mapped IPv6 share one range table, while other IPv6 addresses are tested by prefix; a null
 * pointer or any other family is refused. Loopback is the one answer that depends on the
 * environment.
 */
#include "infra/net/public_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "infra/config/environment.hpp"

namespace ostrel::infra {
namespace {

bool loopback_allowed_for_tests() {
  auto value = environment_value("OSTREL_TEST_ALLOW_LOOPBACK_FETCH");
  return value && !value->empty() && *value != "0";
}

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

bool is_public_v4(std::uint32_t address) {
  if ((address >> 24) == 127) return loopback_allowed_for_tests();
  for (const auto& range : kRefusedV4)
    if (in_range(address, range)) return false;
  return true;
}

}  // namespace

bool is_public_address(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return is_public_v4(ntohl(v4->sin_addr.s_addr));
  }
  if (address->sa_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  const in6_addr& a = v6->sin6_addr;
  // Must return before the IPv6 tests, which look only at IPv6 prefixes and would let a mapped
  // private address through.
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    std::uint32_t embedded = 0;
    std::memcpy(&embedded, a.s6_addr + 12, 4);
    return is_public_v4(ntohl(embedded));
  }
  if (IN6_IS_ADDR_LOOPBACK(&a)) return loopback_allowed_for_tests();
  if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_SITELOCAL(&a) ||
      IN6_IS_ADDR_MULTICAST(&a) || IN6_IS_ADDR_V4COMPAT(&a))
    return false;
  // Masking off the lowest bit makes one comparison cover both fc and fd as the first byte.
  if ((a.s6_addr[0] & 0xfe) == 0xfc) return false;                      // unique local fc00::/7
  if (a.s6_addr[0] == 0x20 && a.s6_addr[1] == 0x01 && a.s6_addr[2] == 0x0d && a.s6_addr[3] == 0xb8)
    return false;                                                       // documentation 2001:db8::/32
  return true;
}

std::string address_text(const sockaddr* address) {
  // INET6_ADDRSTRLEN has room for the longest IPv6 text and its terminator, so it also fits IPv4.
  // The zero fill leaves an empty string if the conversion fails.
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

}  // namespace ostrel::infra
