/*
 * Picks a cache file stem for a fetched URL. A URL that passes the patent page test tries the
 * patent number, then the patent id, and falls back to the URL-based name when neither yields a
 * usable segment. The page test rules out figure images before it looks for page markers.
 */
#include "tools/web_fetch/web_fetch_naming.hpp"

#include "infra/config/service_regions.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/unicode_properties.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools::tool_web_fetch {

namespace {

constexpr std::size_t max_file_name_bytes = 120;

std::string remove_all(std::string text, std::string_view piece) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t found = text.find(piece, pos);
    if (found == std::string::npos) break;
    out.append(text, pos, found - pos);
    pos = found + piece.size();
  }
  out.append(text, pos);
  return out;
}

// The text and path must already be lower case, as only the host is lowered here. Without the
// empty-host check, an unconfigured host would match on the path alone.
bool contains(std::string_view text, const std::string& host, std::string_view path) {
  return !host.empty() && text.find(infra::ascii_lowercase(host) + std::string(path)) != std::string_view::npos;
}

std::optional<std::string> patent_stem_from(const std::optional<std::string>& value, std::string_view prefix) {
  if (!value) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  std::string segment = infra::sanitize_path_segment(trimmed);
  if (segment == "item") return std::nullopt;
  return std::string(prefix) + segment;
}

}  // namespace

std::string url_to_filename(std::string_view url) {
  const std::string bare = remove_all(remove_all(std::string(url), "https://"), "http://");
  std::string out;
  out.reserve(bare.size());
  for (std::size_t pos = 0; pos < bare.size();) {
    const std::size_t length = infra::utf8_char_length(bare, pos);
    const char32_t c = infra::utf8_code_point_at(bare, pos);
    // A one-byte step over a byte of 0x80 or more is no character, so it becomes "_".
    const bool valid = length > 1 || static_cast<unsigned char>(bare[pos]) < 0x80;
    const bool kept = valid && (c == '-' || c == '.' || infra::is_unicode_alphanumeric(c));
    std::string_view piece = kept ? std::string_view(bare).substr(pos, length) : std::string_view("_");
    // Checked before appending, so with 119 bytes held a two-byte letter ends the name at 119.
    if (out.size() + piece.size() > max_file_name_bytes) break;
    out.append(piece);
    pos += length;
  }
  return out;
}

std::string build_fetch_file_stem(std::string_view url, const ResolvedPatentMeta& meta) {
  if (is_patent_content_url(url)) {
    if (auto stem = patent_stem_from(meta.patent_number, "patent_")) return *stem;
    if (auto stem = patent_stem_from(meta.patent_id, "")) return *stem;
  }
  return url_to_filename(url);
}

bool is_patent_content_url(std::string_view url) {
  std::string_view trimmed = infra::trim_whitespace(url);
  if (trimmed.empty()) return false;
  const std::string lower = infra::ascii_lowercase(trimmed);
  const infra::AuthEnv region = infra::get_current_env();
  // Comes first because a figure URL may also contain "patentid=".
  if (contains(lower, infra::patent_figure_storage_host(region), "") ||
      contains(lower, infra::patent_usercontent_host(region), "/patentimages") ||
      lower.find("/patentimages/") != std::string::npos) {
    return false;
  }
  return lower.find("patentid=") != std::string::npos || contains(lower, infra::patent_search_host(region), "/patent/");
}

}  // namespace ostrel::tools::tool_web_fetch
