#include "documents/document_fetch_runtime.hpp"

#include <fmt/core.h>

#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents {
namespace {

namespace fs = std::filesystem;

std::optional<DocumentFetchManifestItem> manifest_item_from_json(const infra::Json& entry,
                                                                 const std::string& manifest_path) {
  if (!entry.is_object()) return std::nullopt;
  auto id = infra::nonempty_text_member(entry, "id");
  if (!id) return std::nullopt;
  DocumentFetchManifestItem item;
  item.id = std::move(*id);
  item.manifest_path = manifest_path;
  item.image_urls = infra::nonempty_texts(infra::json_member(entry, "image_urls"));
  item.image_refs = infra::nonempty_texts(infra::json_member(entry, "image_refs"));
  item.source_identity = infra::nonempty_text_member(entry, "source_identity");
  item.session_file_path = infra::nonempty_text_member(entry, "session_file_path");
  return item;
}

bool same_image_url(std::string_view wanted, const std::optional<std::string>& wanted_identity,
                    std::string_view candidate) {
  std::string_view trimmed = infra::trim_whitespace(candidate);
  if (trimmed == wanted) return true;
  if (!wanted_identity) return false;
  auto identity = image_url_identity(trimmed);
  return identity && *identity == *wanted_identity;
}

}  // namespace

fs::path default_document_fetch_manifest_path(const runtime::ToolSessionState& session) {
  return session.session_dir / "downloads" / "document-fetch" / "index.json";
}

std::expected<std::vector<DocumentFetchManifestItem>, std::string> load_document_fetch_manifest_items(
    const runtime::ToolSessionState& session, const std::optional<fs::path>& manifest_path) {
  fs::path path = manifest_path ? *manifest_path : default_document_fetch_manifest_path(session);
  std::string shown = infra::path_text(path);
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    return std::unexpected(fmt::format(
        "No document-fetch image manifest found at {}. Re-run the fetch tool with include_images=true and use "
        "returned image_refs/image_urls verbatim.",
        shown));
  }
  auto bytes = infra::read_file_bytes(path);
  if (!bytes) {
    return std::unexpected(fmt::format("Failed to read document-fetch image manifest at {}: {}", shown,
                                       std::generic_category().message(bytes.error())));
  }
  auto parsed = infra::parse_json_limited(*bytes);
  if (!parsed) return std::unexpected(fmt::format("Invalid document-fetch image manifest at {}: {}", shown, parsed.error()));
  const infra::Json* items = infra::json_member(*parsed, "items");
  if (items == nullptr || !items->is_array())
    return std::unexpected(fmt::format("Invalid document-fetch image manifest at {}: missing items array", shown));

  std::vector<DocumentFetchManifestItem> result;
  for (const auto& entry : *items)
    if (auto item = manifest_item_from_json(entry, shown)) result.push_back(std::move(*item));
  return result;
}

std::optional<std::string> image_url_identity(std::string_view url) {
  std::string_view trimmed = infra::trim_whitespace(url);
  if (trimmed.empty()) return std::nullopt;
  auto parts = infra::parse_url(trimmed);
  if (!parts) return std::nullopt;
  std::string host = infra::ascii_lowercase(infra::trim_whitespace(parts->host));
  if (host.empty() || parts->raw_path.empty()) return std::nullopt;
  return host + parts->raw_path;
}

std::expected<std::optional<ManifestImageMatch>, std::string> maybe_find_manifest_item_for_image_urls(
    const runtime::ToolSessionState& session, const std::vector<std::string>& urls) {
  std::error_code ec;
  if (urls.empty() || !fs::exists(default_document_fetch_manifest_path(session), ec)) return std::nullopt;
  auto items = load_document_fetch_manifest_items(session);
  if (!items) return std::unexpected(items.error());

  std::optional<ManifestImageMatch> match;
  for (const auto& url : urls) {
    std::string_view wanted = infra::trim_whitespace(url);
    if (wanted.empty()) continue;
    auto wanted_identity = image_url_identity(wanted);
    const DocumentFetchManifestItem* found = nullptr;
    std::size_t position = 0;
    for (const auto& item : *items) {
      for (std::size_t i = 0; i < item.image_urls.size() && found == nullptr; ++i) {
        if (same_image_url(wanted, wanted_identity, item.image_urls[i])) {
          found = &item;
          position = i;
        }
      }
      if (found != nullptr) break;
    }
    if (found == nullptr) return std::nullopt;
    if (!match) {
      match = ManifestImageMatch{*found, {}};
    } else if (match->item.id != found->id) {
      return std::nullopt;
    }
    match->positions.push_back(position);
  }
  return match;
}

}  // namespace ostrel::documents
