#pragma once
// A pasted link read with libcurl's URL parser: the parts the image-link test
// looks at (scheme, host, decoded path, decoded query parameters in order) and
// the URL written out again by the parser. The shared URL reader gives neither
// the query nor the serialisation, so this reads them from the same parser.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::chat {

struct WebUrl {
  std::string scheme;  // lower case
  std::string host;
  std::string path;  // percent-decoded
  std::vector<std::pair<std::string, std::string>> query;  // form-decoded, in order
  std::string serialized;
};

// None when the parser refuses the text or libcurl cannot be loaded.
std::optional<WebUrl> parse_web_url(std::string_view text);

}  // namespace ostrel::chat
