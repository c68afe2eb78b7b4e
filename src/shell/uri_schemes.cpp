/*
 * Keeps a mutex-guarded map from scheme name to handler and answers a request by running the
 * handler found there. A separate free function reads one bounded piece of a file body and touches
 * none of that shared state.
 */
#include "shell/uri_schemes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ostrel::shell {

std::expected<std::size_t, int> read_file_body_piece(int fd, std::uint64_t length, std::uint64_t offset, void* buffer,
                                                     std::size_t capacity) {
  if (offset >= length) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, length - offset));
  ssize_t got = -1;
  do {
    got = ::pread(fd, buffer, want, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(errno);
  // End of file before `length` was reached. A zero `capacity` also reads 0 bytes and ends here,
  // so the buffer must hold at least one.
  if (got == 0) return std::unexpected(EIO);
  return static_cast<std::size_t>(got);
}

bool UriSchemes::register_scheme(std::string scheme, UriSchemeHandler handler) {
  std::lock_guard lock(mutex_);
  return handlers_.emplace(std::move(scheme), std::move(handler)).second;
}

bool UriSchemes::contains(std::string_view scheme) const {
  std::lock_guard lock(mutex_);
  return handlers_.contains(scheme);
}

std::vector<std::string> UriSchemes::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

UriSchemeResponse UriSchemes::handle(std::string_view scheme, const UriSchemeRequest& request) const {
  UriSchemeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(scheme);
    if (it == handlers_.end()) return UriSchemeResponse{404, {}, {}};
    // Copied out so the handler runs unlocked and may itself call this object.
    handler = it->second;
  }
  return handler(request);
}

}  // namespace ostrel::shell
