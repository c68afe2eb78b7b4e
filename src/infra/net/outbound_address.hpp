#pragma once
// The one rule for outbound fetches the model can cause (web pages, page
// readers, export images, remote image downloads): only public peers.
// Loopback, private, shared (carrier NAT), link-local (the cloud metadata
// address among them), unspecified, multicast and reserved ranges are
// refused, IPv4-mapped IPv6 addresses by their IPv4 part.
//
// The test-only setting OSTREL_TEST_ALLOW_LOOPBACK_FETCH=1 admits exactly
// 127.0.0.1 and ::1, where the tests' doubles listen; every other loopback
// address (127.0.0.2, ...) stays refused, so a test can show a refused hop.
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::infra {

bool is_allowed_outbound_address(const sockaddr* address);

// The address as text ("10.0.0.1", "::1"), for messages.
std::string address_text(const sockaddr* address);

// The refusal as callers show it after their own prefix.
std::string outbound_refusal_text(std::string_view host, std::string_view address);

// The proxy a transfer to `url` goes through, decided from the proxy
// environment the way libcurl reads it: the scheme's variable ("http_proxy"
// for http, only in lower case; "https_proxy", then "HTTPS_PROXY"), else
// "all_proxy"/"ALL_PROXY"; none when "no_proxy"/"NO_PROXY" is "*" or names
// the host or a domain above it. `lookup` reads one variable.
std::optional<std::string> proxy_for_url(std::string_view url,
                                         std::optional<std::string> (*lookup)(std::string_view name));

}  // namespace ostrel::infra
