#include "tools/images/fetch_url_validation.hpp"

#include <fmt/core.h>

#include <set>

#include "documents/document_fetch_runtime.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools::images {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query parameter name decoded as a form would be: "+" is a blank, "%XX" a byte.
std::string decode_query_name(std::string_view name) {
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '+') {
      decoded += ' ';
    } else if (name[i] == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
      i += 2;
    } else {
      decoded += name[i];
    }
  }
  return decoded;
}

}  // namespace

bool is_signed_image_url(std::string_view source) {
  std::string_view url = infra::trim_whitespace(source);
  if (!url.starts_with("https://") || !infra::parse_url(url)) return false;
  auto question = url.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    query = pair.size() < query.size() ? query.substr(pair.size() + 1) : std::string_view();
    std::string name = infra::ascii_lowercase(decode_query_name(pair.substr(0, pair.find('='))));
    if (name == "response-expires" || name == "signature" || name == "sign") return true;
  }
  return false;
}

namespace {

std::vector<std::string> signed_candidates(const std::vector<std::string>& sources) {
  std::vector<std::string> candidates;
  for (const auto& source : sources)
    if (is_signed_image_url(source)) candidates.emplace_back(infra::trim_whitespace(source));
  return candidates;
}

std::expected<void, std::string> check_candidates(
    const runtime::ToolSessionState& session, const std::vector<std::string>& candidates,
    const std::expected<std::vector<documents::DocumentFetchManifestItem>, std::string>& items) {

  std::set<std::string, std::less<>> known;
  for (const auto& [ref, asset] : session.image_assets) {
    std::string_view original = infra::trim_whitespace(asset.original_source);
    if (asset.origin_kind == "fetch_remote" && !original.empty()) known.emplace(original);
  }
  if (!items) {
    if (known.empty()) return std::unexpected(items.error());
  } else {
    for (const auto& item : *items)
      for (const auto& url : item.image_urls)
        if (std::string_view trimmed = infra::trim_whitespace(url); !trimmed.empty()) known.emplace(trimmed);
  }
  if (known.empty()) {
    return std::unexpected(fmt::format(
        "No image URLs found in the document-fetch manifest at {}. Re-run the fetch tool with include_images=true "
        "and use returned image_refs/image_urls verbatim.",
        infra::path_text(documents::default_document_fetch_manifest_path(session))));
  }
  for (const auto& candidate : candidates) {
    if (!known.contains(candidate)) {
      return std::unexpected(
          "Image URL is not an original URL returned by the fetch result. Do not modify URL path/query/signature. "
          "Re-run the fetch tool with include_images=true and pass returned image_refs/image_urls verbatim. "
          "Rejected URL: " +
          candidate);
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> validate_original_fetch_image_urls(const runtime::ToolSessionState& session,
                                                                    const std::vector<std::string>& sources) {
  std::vector<std::string> candidates = signed_candidates(sources);
  if (candidates.empty()) return {};
  return check_candidates(session, candidates, documents::load_document_fetch_manifest_items(session));
}

std::expected<void, std::string> validate_original_fetch_image_urls_with_items(
    const runtime::ToolSessionState& session, const std::vector<std::string>& sources,
    const std::expected<std::vector<documents::DocumentFetchManifestItem>, std::string>& items) {
  std::vector<std::string> candidates = signed_candidates(sources);
  if (candidates.empty()) return {};
  return check_candidates(session, candidates, items);
}

}  // namespace ostrel::tools::images
