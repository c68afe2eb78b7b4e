#pragma once
// The URL of an endpoint under a configured base URL.
#include <string>
#include <string_view>

namespace ostrel::llm {

// `base` without any trailing "/", then `path` (which starts with "/").
inline std::string endpoint_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string url(base);
  url += path;
  return url;
}

}  // namespace ostrel::llm
