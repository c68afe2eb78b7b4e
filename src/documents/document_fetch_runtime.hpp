#pragma once
// The document-fetch image manifest: `index.json` in the session's
// `downloads/document-fetch` folder, listing the documents of the latest
// patent or paper fetch with the URLs and image references of their figures.
// The fetch materialisation writes it whole once per fetch; the images tool
// reads it to check URLs, find a figure's document and restore image assets.
//
// Image URLs are compared by identity: the host (lower case, international
// names in their punycode form) followed by the percent-encoded path, so
// scheme, port, credentials, query and fragment do not count. URLs are read
// with libcurl's parser, which differs from the WHATWG URL Standard in three
// ways that matter here and are bridged by hand: in http and https URLs a
// "\" before the query reads as "/", a blank before the query is the path's
// "%20", and the host is asked for in punycode. Anything else libcurl refuses
// has no identity and matches only by equal text.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_fetch_types.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::documents {

// One entry of the manifest's "items" as the readers return it. Entry i of
// `image_urls` and entry i of `image_refs` name the same figure.
struct DocumentFetchManifestItem {
  std::string id;             // trimmed, never empty
  std::string manifest_path;  // the file it was read from, as text
  std::vector<std::string> image_urls;
  std::vector<std::string> image_refs;
  std::optional<std::string> source_identity;
  std::optional<std::string> session_file_path;

  bool operator==(const DocumentFetchManifestItem&) const = default;
};

// Writes `index.json` in `folder` (which must exist): {"items": the items as
// given, "updated_at": now}, keys sorted, indented, in one write that creates
// or truncates the file; the old manifest is never read. Returns the file's
// path; error: the system's text.
std::expected<std::filesystem::path, std::string> write_document_fetch_manifest(
    const std::filesystem::path& folder, const std::vector<infra::Json>& items);

// `<session>/downloads/document-fetch/index.json`; touches no file.
std::filesystem::path default_document_fetch_manifest_path(const runtime::ToolSessionState& session);

// The items in file order (entries without a usable "id" skipped), or one of
// the four manifest error texts (missing, unreadable, not JSON, no "items" array).
std::expected<std::vector<DocumentFetchManifestItem>, std::string> load_document_fetch_manifest_items(
    const runtime::ToolSessionState& session, const std::optional<std::filesystem::path>& manifest_path = std::nullopt);

// The lower-cased host followed directly by the percent-encoded path; none for
// a text that is blank, does not parse, or has no host or path.
std::optional<std::string> image_url_identity(std::string_view url);

struct ManifestImageMatch {
  DocumentFetchManifestItem item;
  std::vector<std::size_t> positions;  // one per non-blank URL asked for, in order
};

// The one item that holds every non-blank URL (by equal text or equal
// identity), with each URL's position in its `image_urls`. None when the
// manifest file does not exist, nothing is asked, some URL is in no item or
// the URLs fall in different items; the loader's error otherwise.
std::expected<std::optional<ManifestImageMatch>, std::string> maybe_find_manifest_item_for_image_urls(
    const runtime::ToolSessionState& session, const std::vector<std::string>& urls);

// The image URLs of a fetched row: "image_url", else "url", of each object
// element, when that value is a text (a present non-text "image_url" counts
// for nothing), trimmed and non-empty; duplicates kept.
std::vector<std::string> document_fetch_image_urls(const std::vector<infra::Json>& images);

// "returned", "partial", "requested_but_empty" or "not_requested" for a whole
// fetch call.
std::string document_fetch_image_request_state(bool images_requested, std::uint64_t success_count,
                                               std::uint64_t rows_with_images, std::uint64_t rows_requested_but_empty);

struct DocumentFetchCall {
  std::string tool_name;
  std::string key_type;
  std::vector<std::string> requested_keys;
  bool include_images = false;
};

// Turns the rows of one patent or paper fetch into session material: each
// successful row's markdown in the shared cache
// (~/Documents/Ostrel/cache/document-fetch/docs) and as an independent copy
// in <session>/downloads/document-fetch, both with sidecars; every row's
// figures registered as session image assets; the manifest replaced with this
// call's successful rows. Returns the summary that stands in for the tool
// result (no markdown in it). A decoding, write or read-back failure of a
// successful row ends the call with its text: earlier rows' files stay, no
// manifest is written. A blank document is never put into the shared cache,
// and a cache file of zero bytes counts as absent.
std::expected<infra::Json, std::string> materialize_document_fetch_result(runtime::ToolSessionState& session,
                                                                          const DocumentFetchCall& call,
                                                                          const std::vector<DocumentFetchItem>& rows);

}  // namespace ostrel::documents
