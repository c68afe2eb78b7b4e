#include "documents/document_links.hpp"

#include "infra/text/utf8.hpp"

namespace ostrel::documents::document_links {

std::optional<std::string> extract_id_from_ostrel_url(std::string_view url, std::string_view key) {
  const std::string needle = std::string(key) + "=";
  const std::size_t at = url.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = url.substr(at + needle.size());
  value = value.substr(0, value.find('&'));
  value = infra::trim_whitespace(value);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace ostrel::documents::document_links
