/*
 * Runs a small HTTP proxy on loopback and points the process's proxy variables at it, so clients
 * that honour them, child programs included, have their outbound requests refused and noted.
 * start_outbound_guard() sets everything up once; accept_loop() then hands each connection to a
 * detached serve() thread. serve() reads the request head, works out the target and either refuses
 * it or, when tunnels are allowed, relays bytes to the real host. The single Guard object carries
 * the switch and the refused list between those threads and the tests.
 */
#include "support/outbound_guard.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "support/loopback_server.hpp"

namespace ostrel::test {

namespace {

// Tested before each read, so a head can grow past it by one buffer at most: 65536 + 4096 = 69632
// bytes.
constexpr std::size_t head_limit = 64 * 1024;

// Never freed: the accept loop and the connections it serves may outlive main.
struct Guard {
  int listener = -1;
  int refusing = -1;  // bound and never listening, so every connection to it is refused
  // Atomic because serve() threads read it without taking the mutex, which guards `refused`.
  std::atomic<bool> tunnels_allowed{false};
  std::mutex mutex;
  std::vector<std::string> refused;
};

// Set before the accept thread starts and never reset, so serve() uses it without a null check.
Guard* guard = nullptr;

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE that could end the test process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads up to the blank line that ends the headers. Gives nothing when the peer closes, a read
// fails or the head grows too long; serve() then just closes the connection.
std::optional<std::string> read_head(int fd) {
  std::string head;
  std::array<char, 4096> buffer{};
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > head_limit) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) return std::nullopt;
    head.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return head;
}

struct Target {
  std::string host_port;
  bool tunnel = false;  // CONNECT, as for https; otherwise a plain request by absolute address
};

// "CONNECT host:443 HTTP/1.1" or "GET http://host:80/path HTTP/1.1".
Target target_of(std::string_view head) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const auto first_space = line.find(' ');
  const auto second_space = line.find(' ', first_space + 1);
  // A line without two spaces is returned whole, so a malformed request still shows up in the
  // refused list.
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) return {std::string(line)};
  const std::string_view method = line.substr(0, first_space);
  std::string_view address = line.substr(first_space + 1, second_space - first_space - 1);
  if (method == "CONNECT") return {std::string(address), true};
  if (const auto scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    const bool https = address.substr(0, scheme_end) == "https";
    address.remove_prefix(scheme_end + 3);
    address = address.substr(0, address.find('/'));
    const bool has_port = address.rfind(':') != std::string_view::npos && address.back() != ']';
    return {std::string(address) + (has_port ? "" : https ? ":443" : ":80")};
  }
  return {std::string(address)};
}

// Returns a connected socket that the caller must close, or -1. The last colon separates the port,
// so "[::1]:443" splits into "[::1]" and "443", and the brackets are removed because getaddrinfo
// expects "::1".
int connect_to(const std::string& host_port) {
  const auto colon = host_port.rfind(':');
  if (colon == std::string::npos) return -1;
  std::string host = host_port.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), host_port.c_str() + colon + 1, &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* at = found; at; at = at->ai_next) {
    fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd >= 0 && ::connect(fd, at->ai_addr, at->ai_addrlen) == 0) break;
    if (fd >= 0) ::close(fd);
    // Reset after a failed address, so running out of addresses returns -1 and not a closed
    // descriptor.
    fd = -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

// Copies bytes both ways and blocks without a timeout until either side closes or fails. It closes
// neither socket; serve() does.
void relay(int a, int b) {
  std::array<pollfd, 2> ends{pollfd{a, POLLIN, 0}, pollfd{b, POLLIN, 0}};
  std::array<char, 16384> buffer{};
  while (::poll(ends.data(), ends.size(), -1) > 0) {
    for (std::size_t i = 0; i < ends.size(); ++i) {
      // poll reports hang-ups and errors unasked; the recv below then returns zero or less and
      // ends the relay.
      if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::recv(ends[i].fd, buffer.data(), buffer.size(), 0);
      if (got <= 0 || !send_all(ends[1 - i].fd, {buffer.data(), static_cast<std::size_t>(got)})) return;
    }
  }
}

void serve(int client) {
  if (auto head = read_head(client)) {
    const Target target = target_of(*head);
    // The switch is read once per connection, so turning it off does not cut a tunnel already
    // running.
    if (guard->tunnels_allowed && target.tunnel) {
      if (const int upstream = connect_to(target.host_port); upstream >= 0) {
        if (send_all(client, "HTTP/1.1 200 Connection Established\r\n\r\n")) relay(client, upstream);
        ::close(upstream);
      } else {
        send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      }
    } else {
      {
        // The lock covers just the append, so a slow client cannot hold up other threads while the
        // answer is sent.
        std::lock_guard lock(guard->mutex);
        guard->refused.push_back(target.host_port);
      }
      constexpr std::string_view text = "refused: the tests reach only loopback\n";
      send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + std::string(text));
    }
  }
  ::close(client);
}

void accept_loop(int listener) {
  while (true) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // A thread of its own for each connection, since a tunnel may stay open for long and must not
    // block the next accept.
    if (client >= 0) std::thread(serve, client).detach();
  }
}

}  // namespace

// Later calls do nothing. Call it before other threads start reading the environment, because
// setenv must not run alongside getenv, and before starting programs that should inherit the
// variables.
void start_outbound_guard() {
  if (guard) return;
  guard = new Guard;
  std::uint16_t proxy_port = 0;
  std::uint16_t refusing_port = 0;
  guard->listener = bound_loopback_socket(proxy_port);
  guard->refusing = bound_loopback_socket(refusing_port);
  // Listening comes before the variables are set, so no client is pointed at a port that does not
  // accept yet.
  if (::listen(guard->listener, 64) != 0) throw std::runtime_error("outbound guard: cannot listen");
  std::thread(accept_loop, guard->listener).detach();

  const std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_port);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::setenv(name, proxy.c_str(), 1);
  // Every loopback address a test binds, spelt for the clients that match names
  // (the core, Python) and for those that take a network (curl, uv).
  const char* loopback = "localhost,127.0.0.1,127.0.0.2,127.0.0.0/8,::1";
  ::setenv("no_proxy", loopback, 1);
  ::setenv("NO_PROXY", loopback, 1);
  // The mirror's address is covered by no_proxy, so a download from it goes straight to the
  // refusing port and fails there without appearing in the refused list.
  const std::string mirror = "http://127.0.0.1:" + std::to_string(refusing_port) + "/interpreters";
  ::setenv("UV_PYTHON_INSTALL_MIRROR", mirror.c_str(), 1);
  ::setenv("UV_PYPY_INSTALL_MIRROR", mirror.c_str(), 1);
}

// Has no effect before start_outbound_guard().
void set_outbound_tunnels_allowed(bool allowed) {
  if (guard) guard->tunnels_allowed = allowed;
}

std::vector<std::string> take_refused_outbound_addresses() {
  if (!guard) return {};
  std::lock_guard lock(guard->mutex);
  // Hands over the list and leaves it empty, so a refusal is reported by one call only. Repeated
  // attempts at the same address stay separate entries.
  return std::exchange(guard->refused, {});
}

}  // namespace ostrel::test
