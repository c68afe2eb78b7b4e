#pragma once
// Ids carried in links to the product's own document pages.
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::documents::document_links {

// The value after the first "{key}=" anywhere in the URL (a plain,
// case-sensitive substring: it also matches in the path, after "#", or as the
// tail of a longer parameter name), up to the next "&" or the end, trimmed of
// Unicode white space and not percent-decoded. Nothing when the key is not
// there or its value is blank. The callers pass "patentId" and "paperId".
std::optional<std::string> extract_id_from_ostrel_url(std::string_view url, std::string_view key);

}  // namespace ostrel::documents::document_links
