#pragma once
// The bytes an answer of a URI scheme handler carries, as a transport sends
// them: its body, or the first `length` bytes of its open file.
#include <unistd.h>

#include <string>

#include "shell/uri_schemes.hpp"

namespace ostrel::test {

inline std::string scheme_body_bytes(const shell::UriSchemeResponse& answer) {
  if (!answer.file) return answer.body;
  std::string bytes(answer.file->length, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(answer.file->fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace ostrel::test
