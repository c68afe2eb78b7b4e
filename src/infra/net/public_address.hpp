#pragma once
// Which peer addresses an outbound fetch the model can cause may reach: only
// public ones. Loopback, private, shared (carrier NAT), link-local,
// unspecified, multicast and reserved ranges are refused, IPv4-mapped IPv6
// addresses by their IPv4 part. Tests that serve from 127.0.0.1 allow
// loopback with the test-only setting OSTREL_TEST_ALLOW_LOOPBACK_FETCH.
#include <sys/socket.h>

#include <string>

namespace ostrel::infra {

bool is_public_address(const sockaddr* address);

// The address as text ("10.0.0.1", "::1"), for messages.
std::string address_text(const sockaddr* address);

}  // namespace ostrel::infra
