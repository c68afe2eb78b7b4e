#pragma once
// Listeners standing outside the walls: a unix-domain stream socket at a path
// (an agent or a session bus), or at an abstract name when `abstract`, and a
// TCP socket on 127.0.0.1 (the network).
#include <string>

#include "infra/files/unique_fd.hpp"

namespace ostrel::test {

// Empty when the address does not fit or bind/listen fails.
infra::UniqueFd listen_unix(const std::string& address, bool abstract = false);

// Listens on a port of 127.0.0.1 the kernel picks, written to `port`; empty on failure.
infra::UniqueFd listen_loopback_tcp(int& port);

}  // namespace ostrel::test
