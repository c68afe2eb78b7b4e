/*
 * Reduces addresses, patent numbers and ids to comparison keys, so that one source written in
 * different ways yields one text. An address passes through normalize_ostrel_patent_url, then
 * normalize_url_key, and normalize_url_identity_key adds the prefix last; a patent number likewise
 * is normalised first and prefixed second. The prefixes keep a patent number from ever equalling a
 * paper id or an address. The functions share no mutable state and may be called in any order.
 */
#include "evidence/identity_keys.hpp"

#include "infra/config/service_regions.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// Has to stay in lower case, since it is compared with a lower-cased fragment; its length also
// marks where the kept remainder starts.
constexpr std::string_view figures_fragment = "#/fulltext'figures";

bool starts_with_http_scheme(std::string_view lowered) {
  return lowered.starts_with("http://") || lowered.starts_with("https://");
}

std::optional<std::string> prefixed_lower_id(std::string_view prefix, std::string_view id) {
  const std::string_view trimmed = infra::trim_whitespace(id);
  if (trimmed.empty()) return std::nullopt;
  return std::string(prefix) + infra::ascii_lowercase(trimmed);
}

}  // namespace

std::string stable_sha256_hex(std::string_view text) { return infra::sha256_hex(text); }

std::string normalize_ostrel_patent_url(std::string_view url) {
  const std::string_view trimmed = infra::trim_whitespace(url);
  if (trimmed.empty()) return {};
  // The fragment test comes first: it is cheap, and most addresses have no
  // such fragment, so the region's host is looked up only for the few that do.
  const std::size_t hash = trimmed.find('#');
  if (hash == std::string_view::npos) return std::string(trimmed);
  const std::string_view fragment = trimmed.substr(hash);
  if (!infra::ascii_lowercase(fragment.substr(0, figures_fragment.size())).starts_with(figures_fragment))
    return std::string(trimmed);
  const std::string host = infra::patent_web_host(infra::get_current_env());
  if (host.empty()) return std::string(trimmed);
  const std::string lowered = infra::ascii_lowercase(trimmed);
  // The host must stand between "://" and "/", so a longer host name that merely begins with it
  // does not match.
  if (!starts_with_http_scheme(lowered) || lowered.find("://" + infra::ascii_lowercase(host) + "/") == std::string::npos)
    return std::string(trimmed);
  // With "#/fullText'figures/?tab=1" the rest is "/?tab=1", the slash goes, and the result ends in
  // "#/fullText?tab=1".
  std::string_view rest = fragment.substr(figures_fragment.size());
  if (rest.starts_with("/?")) rest.remove_prefix(1);
  return std::string(trimmed.substr(0, hash)) + "#/fullText" + std::string(rest);
}

std::string normalize_url_key(std::string_view url) {
  const std::string normalized = normalize_ostrel_patent_url(url);
  std::string_view key = infra::trim_whitespace(normalized);
  while (key.ends_with('/')) key.remove_suffix(1);
  return infra::ascii_lowercase(key);
}

std::optional<std::string> normalize_url_identity_key(std::string_view url) {
  std::string key = normalize_url_key(url);
  if (key.empty()) return std::nullopt;
  return "url:" + key;
}

std::optional<std::string> normalize_patent_number(std::string_view number) {
  std::string compact;
  for (char c : infra::trim_whitespace(number)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-' || c == '_') continue;
    const char upper = infra::ascii_upper(c);
    const bool alphanumeric = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9');
    // One foreign character rejects the whole number instead of being skipped; the bytes of
    // full-width digits or Chinese text end up here too.
    if (!alphanumeric) return std::nullopt;
    compact += upper;
  }
  // "US-123 4567" becomes "US1234567", nine bytes, and is kept; "US-1234" becomes "US1234", six
  // bytes, and gives no key.
  if (compact.size() <= 6) return std::nullopt;
  return compact;
}

std::optional<std::string> normalize_patent_number_identity_key(std::string_view number) {
  auto normalized = normalize_patent_number(number);
  if (!normalized) return std::nullopt;
  return "pn:" + *normalized;
}

std::optional<std::string> normalize_patent_identity_key(std::string_view patent_id) {
  return prefixed_lower_id("patent:", patent_id);
}

std::optional<std::string> normalize_paper_identity_key(std::string_view paper_id) {
  return prefixed_lower_id("paper:", paper_id);
}

const infra::Regex& OSTREL_PATENT_ID_QUERY_RE() {
  // The name must open the text or follow "?", "&" or "#", so a longer parameter name ending in
  // "patentid" does not match.
  static const infra::Regex pattern = infra::Regex::fixed(R"((?i)(?:[?&#]|^)patentid=([^&#\s]+))");
  return pattern;
}

}  // namespace ostrel::evidence
