#pragma once
// Custom URI schemes of the desktop shell: each scheme name has one handler
// that answers a request on the spot with a complete response, whose body is
// its bytes or an open file streamed by the transport.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infra/files/unique_fd.hpp"

namespace ostrel::shell {

struct UriSchemeRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A body sent from an open file: its first `length` bytes, read piece by
// piece as they go out and never past `length` (the file may have grown).
struct UriSchemeFileBody {
  infra::UniqueFd fd;
  std::uint64_t length = 0;
};

// The next piece of a file body of `length` bytes read from `fd` at `offset`
// into `buffer` (at most `capacity` bytes, never past `length`): the bytes
// read, 0 once all are; errno on a failed read, EIO where the file has shrunk
// since it was opened.
std::expected<std::size_t, int> read_file_body_piece(int fd, std::uint64_t length, std::uint64_t offset, void* buffer,
                                                     std::size_t capacity);

struct UriSchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::shared_ptr<UriSchemeFileBody> file;  // when set, the body (and `body` is empty)
};

using UriSchemeHandler = std::function<UriSchemeResponse(const UriSchemeRequest&)>;

class UriSchemes {
 public:
  // False, keeping the first handler, when the scheme is registered already.
  bool register_scheme(std::string scheme, UriSchemeHandler handler);
  bool contains(std::string_view scheme) const;
  std::vector<std::string> names() const;
  // 404 with an empty body when no handler serves the scheme.
  UriSchemeResponse handle(std::string_view scheme, const UriSchemeRequest& request) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, UriSchemeHandler, std::less<>> handlers_;
};

}  // namespace ostrel::shell
