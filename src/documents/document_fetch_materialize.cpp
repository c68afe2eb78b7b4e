// The materialisation of a patent or paper fetch: files, sidecars, figures,
// result rows and the summary (declared in document_fetch_runtime.hpp).
#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "documents/document_fetch_codec.hpp"
#include "documents/document_fetch_naming.hpp"
#include "documents/document_fetch_runtime.hpp"
#include "documents/download_support.hpp"
#include "documents/registry.hpp"
#include "documents/search_canonical_entries.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/session_images.hpp"

namespace ostrel::documents {
namespace {

namespace fs = std::filesystem;
using infra::Json;

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json first_or_null(const std::vector<std::string>& texts) {
  return texts.empty() ? Json(nullptr) : Json(texts.front());
}

// A zero-byte cache file is what an empty document once left behind; it
// counts as absent so a later fetch with text replaces it.
bool usable_cache_file(const fs::path& path) {
  std::error_code ec;
  // The error_code overloads keep a file system failure from throwing; a file that cannot be
  // examined counts as absent.
  if (!fs::is_regular_file(path, ec)) return false;
  auto size = fs::file_size(path, ec);
  return !ec && size > 0;
}

bool is_blank(std::string_view text) { return infra::trim_whitespace(text).empty(); }

// The two lists run in parallel: refs[i] is the session reference registered for urls[i].
struct RowImages {
  std::vector<std::string> urls;
  std::vector<std::string> refs;
  std::string state;
};

// The keys every row object and manifest item share.
Json row_common(const DocumentFetchItem& row, const std::string& key, const std::string& key_type,
                const document_fetch_naming::FetchedDocumentNaming& naming, const RowImages& images,
                bool images_requested) {
  // Absent values are written as null rather than left out, so rows have the same keys whatever is
  // known about the document. The image references must be filled in before this is built.
  return Json{
      {"input_key", key},
      {"input_key_type", key_type},
      {"url", row.url},
      {"patent_id", text_or_null(naming.patent_id)},
      {"paper_id", text_or_null(naming.paper_id)},
      {"patent_number", text_or_null(naming.patent_number)},
      {"canonical_url", naming.document_url},
      {"source_identity", text_or_null(naming.source_identity)},
      {"source_kind", naming.source_kind},
      {"source", row.source},
      {"message", row.message},
      {"images_requested", images_requested},
      {"image_state", images.state},
      {"image_count", images.urls.size()},
      {"images_count", images.urls.size()},
      {"image_urls", images.urls},
      {"first_image_url", first_or_null(images.urls)},
      {"image_refs", images.refs},
      {"first_image_ref", first_or_null(images.refs)},
  };
}

// A row's result object goes to the caller and its manifest item to the session index; cache_hit
// decides which counter the row adds to.
struct SuccessfulRow {
  Json result;
  Json manifest_item;
  bool cache_hit = false;
};

// Writes a successful row's files and sidecars and builds its two objects.
std::expected<SuccessfulRow, std::string> materialize_successful_row(
    const DocumentFetchItem& row, const document_fetch_naming::FetchedDocumentNaming& naming, Json common,
    const fs::path& cache_path, bool cache_existed, const fs::path& session_path, const fs::path& manifest_path) {
  // True while the shared cache holds a usable copy: either it was there before, or it is written
  // below. It stays false for a blank document, which then has no cache path and no sidecar beside
  // the cache.
  bool cached = cache_existed;
  // On a cache hit the row's own markdown is neither decoded nor compared: the stored text wins.
  if (!cache_existed) {
    auto text = document_fetch_codec::decode_markdown_if_needed(row.markdown, row.compress);
    if (!text) return std::unexpected(text.error());
    if (is_blank(*text)) {
      // A blank document stays out of the shared cache: only this session gets it.
      std::error_code ec;
      // An existing session file is kept, so a blank answer does not wipe text that an earlier
      // fetch placed there.
      if (!fs::exists(session_path, ec)) {
        if (auto written = infra::write_file_in_place(session_path, *text); !written)
          return std::unexpected(written.error());
      }
    } else {
      if (auto written = infra::write_file_in_place(cache_path, *text); !written)
        return std::unexpected(written.error());
      cached = true;
    }
  }
  if (cached) {
    // The session copy is made from the cache file, so newly fetched and previously cached
    // documents reach the session by the same route.
    if (auto placed = download_support::materialize_cached_document(cache_path, session_path); !placed)
      return std::unexpected(placed.error());
  }
  // Read back from the session file instead of reusing the decoded text, so the hash, the sizes
  // and the structure describe what the session really holds, on a cache hit as well.
  auto text = infra::read_file_to_string(session_path);
  if (!text) return std::unexpected(text.error());
  // Covers the text that was not checked earlier: uncompressed markdown and files already in the
  // cache.
  if (!infra::is_valid_utf8(*text))
    return std::unexpected(fmt::format("stream did not contain valid UTF-8: {}", infra::path_text(session_path)));

  const std::string sha256 = infra::sha256_hex(*text);
  // Tells whether the text was in the cache before this row, not whether it is there now, so a
  // blank document also reports "fetched".
  const std::string status = cache_existed ? "cache_hit" : "fetched";
  const std::string timestamp = infra::format_rfc3339(infra::now());

  registry::DocumentMetadata metadata{
      .source_kind = naming.source_kind,
      .source_identity = naming.source_identity,
      .patent_id = naming.patent_id,
      .paper_id = naming.paper_id,
      .patent_number = naming.patent_number,
      .title = std::nullopt,
      .canonical_url = is_blank(naming.document_url) ? std::nullopt : std::optional(naming.document_url),
      .canonical_url_candidates = naming.url_candidates,
      .url = naming.document_url,
      .downloaded_at = timestamp,
      .file_size = text->size(),
      .line_count = registry::count_text_lines(*text),
      .char_count = text->size(),
      .sections = registry::extract_structure(*text),
  };
  // The same sidecar goes beside both files; one that cannot be saved costs
  // the row nothing.
  const std::string sidecar = registry::render_metadata(metadata);
  if (cached) (void)infra::write_file_in_place(registry::metadata_path_for(cache_path), sidecar);
  (void)infra::write_file_in_place(registry::metadata_path_for(session_path), sidecar);

  const Json cache_path_value = cached ? Json(infra::path_text(cache_path)) : Json(nullptr);
  SuccessfulRow out;
  out.cache_hit = cache_existed;
  // The shared keys are copied here and moved into the result further down; swapping the two would
  // leave the manifest item without them.
  out.manifest_item = common;
  out.manifest_item["id"] = naming.stem;
  out.manifest_item["updated_at"] = timestamp;
  out.manifest_item["status"] = status;
  out.manifest_item["session_file_path"] = infra::path_text(session_path);
  out.manifest_item["global_cache_path"] = cache_path_value;
  out.manifest_item["sha256"] = sha256;
  out.manifest_item["size_bytes"] = text->size();
  out.result = std::move(common);
  out.result["status"] = status;
  out.result["session_file_path"] = infra::path_text(session_path);
  out.result["global_cache_path"] = cache_path_value;
  out.result["cache_status"] = status;
  out.result["sha256"] = sha256;
  out.result["size_bytes"] = text->size();
  out.result["manifest_path"] = infra::path_text(manifest_path);
  return out;
}

}  // namespace

std::vector<std::string> document_fetch_image_urls(const std::vector<Json>& images) {
  std::vector<std::string> urls;
  for (const auto& element : images) {
    if (!element.is_object()) continue;
    // "url" is tried only when "image_url" is missing. An element whose "image_url" is present but
    // not a string, or blank, is skipped even if it has a "url".
    auto found = element.find("image_url");
    if (found == element.end()) found = element.find("url");
    if (found == element.end() || !found->is_string()) continue;
    std::string_view trimmed = infra::trim_whitespace(found->get_ref<const std::string&>());
    if (!trimmed.empty()) urls.emplace_back(trimmed);
  }
  return urls;
}

// Sums up the rows' image states for the whole call. With images requested, 2 rows with images and
// 1 without give "partial", and 2 with none empty give "returned". Images that arrive without
// being requested still count as "returned".
std::string document_fetch_image_request_state(bool images_requested, std::uint64_t success_count,
                                               std::uint64_t rows_with_images, std::uint64_t rows_requested_but_empty) {
  if (!images_requested) return rows_with_images > 0 ? "returned" : "not_requested";
  if (success_count == 0) return "not_requested";
  if (rows_with_images > 0) return rows_requested_but_empty == 0 ? "returned" : "partial";
  return "requested_but_empty";
}

// Handles the rows in order and writes the manifest last. A row the service marked as failed is
// only recorded, but a decoding or file error in a successful row ends the whole call: no manifest
// is written then, while files of earlier rows stay on disk.
std::expected<Json, std::string> materialize_document_fetch_result(runtime::ToolSessionState& session,
                                                                   const DocumentFetchCall& call,
                                                                   const std::vector<DocumentFetchItem>& rows) {
  auto home = infra::home_dir();
  if (!home) return std::unexpected("Could not find home directory");
  const fs::path cache_dir = *home / "Documents" / "Ostrel" / "cache" / "document-fetch" / "docs";
  const fs::path downloads_dir = session.session_dir / "downloads";
  const fs::path session_dir = downloads_dir / "document-fetch";
  if (auto made = infra::create_folders(cache_dir); !made) return std::unexpected(infra::file_error_text(made.error()));
  if (auto made = infra::create_folders(session_dir); !made)
    return std::unexpected(infra::file_error_text(made.error()));
  const fs::path manifest_path = session_dir / "index.json";

  // Earlier search results only help with naming. When they cannot be loaded, an empty index is
  // used and the fetch goes on.
  auto entries = load_latest_search_canonical_entries(downloads_dir / "document-search");
  const CanonicalEntryIndex canonical =
      build_canonical_entry_index(entries ? *entries : std::vector<CanonicalDocumentEntry>{});
  const std::optional<std::string> call_key_type = call.key_type;

  std::uint64_t fetched = 0, cache_hits = 0, failed = 0, rows_with_images = 0, total_images = 0,
                requested_but_empty = 0;
  Json first_image_url = nullptr, first_image_ref = nullptr;
  Json results = Json::array();
  std::vector<Json> manifest_items;

  for (const auto& row : rows) {
    // The trimmed key is what the result reports; the naming below receives the row's key
    // untouched.
    const std::string key(infra::trim_whitespace(row.key));
    // A row's own key type takes precedence over the call's.
    const std::string key_type = row.key_type ? *row.key_type : call.key_type;

    RowImages images;
    images.urls = document_fetch_image_urls(row.images);
    // Images decide first, so a failed row that carries some is still "returned".
    // "requested_but_empty" needs a successful row, which keeps failed rows out of that count.
    images.state = !images.urls.empty()                       ? "returned"
                   : (call.include_images && row.success) ? "requested_but_empty"
                                                              : "not_requested";
    if (!images.urls.empty()) {
      ++rows_with_images;
      if (first_image_url.is_null()) first_image_url = images.urls.front();
    }
    total_images += images.urls.size();
    if (images.state == "requested_but_empty") ++requested_but_empty;

    const auto naming = document_fetch_naming::name_fetched_document(
        {.key = row.key,
         .url = row.url,
         .source = row.source,
         .key_type = row.key_type,
         .patent_number = row.patent_number,
         .markdown = row.markdown},
        call_key_type, canonical);
    const fs::path cache_path = cache_dir / (naming.stem + ".md");
    // Has to be tested before the row is materialized, because that step writes this very file. It
    // is tested row by row, so when two rows of one call share a stem, the first can be "fetched"
    // and the second a "cache_hit".
    const bool cache_existed = usable_cache_file(cache_path);
    const fs::path session_path = session_dir / (naming.stem + ".md");

    // Runs for failed rows too, and before row_common, which copies the references into the row.
    for (std::size_t i = 0; i < images.urls.size(); ++i) {
      const auto& url = images.urls[i];
      images.refs.push_back(
          runtime::upsert_document_fetch_image_asset(session, naming.stem, i, url, runtime::infer_remote_image_mime(url))
              .image_ref);
    }
    if (!images.refs.empty() && first_image_ref.is_null()) first_image_ref = images.refs.front();

    Json common = row_common(row, key, key_type, naming, images, call.include_images);
    // A failed row writes no document file and gets no manifest item, but carries the same keys as
    // a successful one, with null for the file details.
    if (!row.success) {
      ++failed;
      common["status"] = "failed";
      common["session_file_path"] = nullptr;
      common["global_cache_path"] = nullptr;
      common["cache_status"] = nullptr;
      common["sha256"] = nullptr;
      common["size_bytes"] = nullptr;
      common["manifest_path"] = infra::path_text(manifest_path);
      results.push_back(std::move(common));
      continue;
    }
    auto done = materialize_successful_row(row, naming, std::move(common), cache_path, cache_existed, session_path,
                                           manifest_path);
    // An error here discards the results gathered so far and is returned as the error of the whole
    // call.
    if (!done) return std::unexpected(done.error());
    // Adds to exactly one of the two counters, so their sum is the number of successful rows.
    ++(done->cache_hit ? cache_hits : fetched);
    manifest_items.push_back(std::move(done->manifest_item));
    results.push_back(std::move(done->result));
  }

  // Receives only this call's successful rows, after their files have been written.
  auto written = write_document_fetch_manifest(session_dir, manifest_items);
  if (!written) return std::unexpected(written.error());

  const std::uint64_t successes = fetched + cache_hits;
  // The total is the larger of keys asked for and rows received: 5 keys answered by 3 rows give 5,
  // so success_count and failed_count together can be less than the total. "success" looks only at
  // failed rows.
  return Json{
      {"success", failed == 0},
      {"tool_name", call.tool_name},
      {"key_type", call.key_type},
      {"requested_keys", call.requested_keys},
      {"images_requested", call.include_images},
      {"image_request_state",
       document_fetch_image_request_state(call.include_images, successes, rows_with_images, requested_but_empty)},
      {"total", std::max<std::uint64_t>(call.requested_keys.size(), rows.size())},
      {"success_count", successes},
      {"failed_count", failed},
      {"fetched_count", fetched},
      {"cache_hit_count", cache_hits},
      {"rows_with_images", rows_with_images},
      {"rows_requested_but_empty", requested_but_empty},
      {"total_image_count", total_images},
      {"first_image_url", first_image_url},
      {"first_image_ref", first_image_ref},
      {"manifest_path", infra::path_text(*written)},
      {"results", std::move(results)},
  };
}

}  // namespace ostrel::documents
