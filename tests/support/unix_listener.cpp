/*
 * Opens listening stream sockets and returns each as an owning descriptor, with an empty one
 * standing for failure.
 */
#include "support/unix_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

namespace ostrel::test {

infra::UniqueFd listen_unix(const std::string& address, bool abstract) {
  infra::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un name{};
  name.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL byte
  // The bound leaves room for a closing NUL: with the 108 bytes of `sun_path` on Linux, a path may
  // have 107 bytes and an abstract name 106.
  if (!listener || address.size() + offset >= sizeof name.sun_path) return {};
  std::memcpy(name.sun_path + offset, address.data(), address.size());
  // Each byte counted here belongs to an abstract name, so its length must stop at the last
  // character, while a path counts its closing NUL. The abstract name "bus" adds 1 + 3 bytes to
  // the offset of `sun_path`, the path "/tmp/a" adds 6 + 1.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + address.size() + (abstract ? 0 : 1));
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&name), size) != 0 || ::listen(listener.get(), 4) != 0)
    return {};
  return listener;
}

infra::UniqueFd listen_loopback_tcp(int& port) {
  infra::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, which lets the kernel choose; getsockname can report the choice only
  // after bind.
  if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 4) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return {};
  port = ntohs(address.sin_port);
  return listener;
}

}  // namespace ostrel::test
