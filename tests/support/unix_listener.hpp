#pragma once
// A unix-domain stream socket listening at a path (an agent or a session bus
// standing outside the walls), or at an abstract name when `abstract`.
#include <string>

#include "infra/files/unique_fd.hpp"

namespace ostrel::test {

// Empty when the address does not fit or bind/listen fails.
infra::UniqueFd listen_unix(const std::string& address, bool abstract = false);

}  // namespace ostrel::test
