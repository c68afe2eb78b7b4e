/*
 * Writes and reads the session's document-fetch manifest and matches image URLs against it. The
 * loader turns the JSON file into items and reports each way of failing as a text.
 * maybe_find_manifest_item_for_image_urls loads the items, wraps them in ManifestUrls and looks up
 * the wanted URLs one by one, first by equal text and then by image_url_identity. Nothing is
 * cached between calls, so each lookup reads the file as it stands then.
 */
#include "documents/document_fetch_runtime.hpp"

#include <fmt/core.h>

#include <system_error>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents {
namespace {

namespace fs = std::filesystem;

// Only the id is required; entries that are no object or lack an id give nullopt, which the loader
// skips instead of failing the whole manifest.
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

// The manifest's URLs, trimmed, with their identities computed when first
// compared and kept for the rest of the call.
class ManifestUrls {
 public:
  // Keeps views into the strings of `items`, so the vector must outlive this object and stay
  // unchanged. Both tables get the same shape, one slot per URL, which lets matches use one pair
  // of indexes for both.
  explicit ManifestUrls(const std::vector<DocumentFetchManifestItem>& items) {
    for (const auto& item : items) {
      auto& urls = texts_.emplace_back();
      for (const auto& url : item.image_urls) urls.push_back(infra::trim_whitespace(url));
      identities_.emplace_back(urls.size());
    }
  }

  // Equal text is tested first and needs no parsing, so a URL without an identity can still match.
  // The indexes are not checked; they must come from the items given to the constructor.
  bool matches(std::size_t item, std::size_t index, std::string_view wanted,
               const std::optional<std::string>& wanted_identity) {
    if (texts_[item][index] == wanted) return true;
    if (!wanted_identity) return false;
    auto& identity = identities_[item][index];
    // An engaged outer value holding an empty inner one means "computed, has no identity", so a
    // URL that does not parse is parsed once, not once per wanted URL.
    if (!identity) identity = image_url_identity(texts_[item][index]);
    return *identity && **identity == *wanted_identity;
  }

 private:
  std::vector<std::vector<std::string_view>> texts_;
  std::vector<std::vector<std::optional<std::optional<std::string>>>> identities_;  // outer: computed yet
};

// The text as the WHATWG parser would see it before libcurl's parse: in an
// http or https URL, "\" before the query or fragment becomes "/" and a blank
// there becomes "%20".
std::string whatwg_special_url_text(std::string_view url) {
  // A text without a colon, or with another scheme, is returned unchanged. In an https URL, a path
  // and query of `/a b\c?d e` become `/a%20b/c?d e`.
  const std::size_t colon = url.find(':');
  const std::string scheme = colon == std::string_view::npos ? std::string() : infra::ascii_lowercase(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::string(url);
  std::string out;
  out.reserve(url.size());
  bool before_query = true;
  for (char c : url) {
    // Cleared before the character is handled and not set again, so everything from the first "?"
    // or "#" on is copied as it is.
    if (c == '?' || c == '#') before_query = false;
    if (before_query && c == '\\') {
      out.push_back('/');
    } else if (before_query && c == ' ') {
      out += "%20";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::expected<fs::path, std::string> write_document_fetch_manifest(const fs::path& folder,
                                                                    const std::vector<infra::Json>& items) {
  const infra::Json root{{"items", items}, {"updated_at", infra::format_rfc3339(infra::now())}};
  // The file name matches the one in default_document_fetch_manifest_path; the default lookup
  // finds the manifest only when `folder` is that path's parent.
  const fs::path path = folder / "index.json";
  if (auto written = infra::write_file_in_place(path, infra::json_dump(root, 2)); !written)
    return std::unexpected(written.error());
  return path;
}

fs::path default_document_fetch_manifest_path(const runtime::ToolSessionState& session) {
  return session.session_dir / "downloads" / "document-fetch" / "index.json";
}

std::expected<std::vector<DocumentFetchManifestItem>, std::string> load_document_fetch_manifest_items(
    const runtime::ToolSessionState& session, const std::optional<fs::path>& manifest_path) {
  fs::path path = manifest_path ? *manifest_path : default_document_fetch_manifest_path(session);
  std::string shown = infra::path_text(path);
  std::error_code ec;
  // The error_code overload does not throw: a path that cannot be examined yields false and is
  // reported as not found.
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
  // A manifest the model names may be any file of the session.
  auto read = infra::json_parse_within(*bytes);
  if (!read.value) return std::unexpected(fmt::format("Invalid document-fetch image manifest at {}: {}", shown, read.error));
  const auto& parsed = read.value;
  const infra::Json* items = infra::json_member(*parsed, "items");
  // An "items" of another type gets the same error as an absent one; an empty array is valid and
  // gives an empty result.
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
  // The rewriting must come before the parse, since libcurl would not read these characters the
  // same way.
  auto parts = infra::parse_url(whatwg_special_url_text(trimmed));
  if (!parts) return std::nullopt;
  std::string host = infra::ascii_lowercase(infra::trim_whitespace(parts->ascii_host));
  if (host.empty() || parts->raw_path.empty()) return std::nullopt;
  // Only the host is lower-cased; the path keeps its case. Host "IMG.Example" with path "/A.png"
  // and query "w=2" gives "img.example/A.png".
  return host + parts->raw_path;
}

std::expected<std::optional<ManifestImageMatch>, std::string> maybe_find_manifest_item_for_image_urls(
    const runtime::ToolSessionState& session, const std::vector<std::string>& urls) {
  std::error_code ec;
  // Checked ahead of the loader, which would report an absent file as an error; here it simply
  // means there is no match.
  if (urls.empty() || !fs::exists(default_document_fetch_manifest_path(session), ec)) return std::nullopt;
  auto items = load_document_fetch_manifest_items(session);
  if (!items) return std::unexpected(items.error());

  ManifestUrls urls_by_item(*items);
  std::optional<ManifestImageMatch> match;
  for (const auto& url : urls) {
    std::string_view wanted = infra::trim_whitespace(url);
    if (wanted.empty()) continue;
    // Computed once per wanted URL, outside the loops that compare it with the manifest's.
    auto wanted_identity = image_url_identity(wanted);
    const DocumentFetchManifestItem* found = nullptr;
    std::size_t position = 0;
    // Both loop conditions test `found`, so the first hit in file order ends the whole scan and
    // `position` stays with it.
    for (std::size_t index = 0; index < items->size() && found == nullptr; ++index) {
      const auto& item = (*items)[index];
      for (std::size_t i = 0; i < item.image_urls.size() && found == nullptr; ++i) {
        if (urls_by_item.matches(index, i, wanted, wanted_identity)) {
          found = &item;
          position = i;
        }
      }
    }
    // One URL without a match discards what earlier URLs found; the result covers all non-blank
    // URLs or is empty.
    if (found == nullptr) return std::nullopt;
    if (!match) {
      // The item is copied because `items` is local and ends with this call.
      match = ManifestImageMatch{*found, {}};
    } else if (match->item.id != found->id) {
      return std::nullopt;
    }
    match->positions.push_back(position);
  }
  // Still empty when every URL was blank, since the loop then skipped them all.
  return match;
}

}  // namespace ostrel::documents
