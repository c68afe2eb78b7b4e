/*
 * Turns the newest search bundle into patent entries, and a list of entries into two lookup maps.
 * The loader walks the folders under the root, settles on one result file by folder name, and
 * parses that file line by line. Each parsed row goes through `entry_of`, which reads its texts
 * with `text_field` and either builds an entry or drops the row. The index is a separate step over
 * the finished list, whose order decides which entry wins a shared key.
 */
#include "documents/search_canonical_entries.hpp"

#include <cstring>
#include <string_view>

#include <sys/stat.h>

#include "documents/document_identity.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::documents {

namespace fs = std::filesystem;

namespace {

bool metadata_readable(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The trimmed, non-empty string under `key`, else under `fallback` when the
// row has no `key` at all.
std::optional<std::string> text_field(const infra::Json& row, const char* key, const char* fallback) {
  // Only an absent `key` leads to `fallback`: {"patent_id": " ", "id": "X1"} gives no value, since
  // the blank text was found first.
  auto found = row.find(key);
  if (found == row.end() && fallback) found = row.find(fallback);
  if (found == row.end() || !found->is_string()) return std::nullopt;
  std::string_view value = infra::trim_whitespace(found->get_ref<const std::string&>());
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<CanonicalPatentEntry> entry_of(const infra::Json& row) {
  if (!row.is_object()) return std::nullopt;
  if (auto source = row.find("source"); source != row.end() && source->is_string() &&
                                        infra::ascii_lowercase(infra::trim_whitespace(source->get_ref<const std::string&>())) == "paper") {
    return std::nullopt;
  }
  auto url = text_field(row, "url", nullptr);
  if (!url) return std::nullopt;
  CanonicalPatentEntry entry{std::move(*url), text_field(row, "patent_id", "id"),
                             text_field(row, "patent_number", "publication_number")};
  if (!entry.patent_id && !entry.patent_number) return std::nullopt;
  return entry;
}

}  // namespace

std::expected<std::vector<CanonicalPatentEntry>, std::string> load_latest_search_canonical_entries(const fs::path& root) {
  if (!metadata_readable(root)) return std::vector<CanonicalPatentEntry>{};
  std::error_code ec;
  fs::directory_iterator listing(root, ec);
  if (ec) return std::unexpected(ec.message());
  // Only the names are compared; no bundle but the newest is opened.
  std::optional<std::string> newest_name;
  fs::path newest;
  for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // The entry has its own error code, so one unreadable entry is skipped without ending the walk
    // through `ec`.
    if (!listing->is_directory(entry_ec) || entry_ec) continue;
    const fs::path rows = listing->path() / "results.ndjson";
    if (!metadata_readable(rows)) continue;
    std::string name = infra::path_text(listing->path().filename());
    if (!newest_name || name >= *newest_name) {
      newest_name = std::move(name);
      newest = rows;
    }
  }
  if (!newest_name) return std::vector<CanonicalPatentEntry>{};

  auto bytes = infra::read_file_bytes(newest);
  if (!bytes) return std::unexpected(std::string(std::strerror(bytes.error())));
  // Checked over the whole file: one invalid byte refuses every row, while a line that is merely
  // bad JSON costs only itself.
  if (!infra::is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  std::vector<CanonicalPatentEntry> entries;
  std::string_view text = *bytes;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = infra::trim_whitespace(text.substr(0, feed));
    // The last line may lack a line feed. Without the `npos` case, `feed + 1` would wrap to 0 and
    // the same text would be read forever.
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    if (line.empty()) continue;
    auto row = infra::json_parse(line);
    if (!row) continue;
    if (auto entry = entry_of(*row)) entries.push_back(std::move(*entry));
  }
  return entries;
}

CanonicalEntryIndex build_canonical_entry_index(const std::vector<CanonicalPatentEntry>& entries) {
  CanonicalEntryIndex index;
  for (const auto& entry : entries) {
    // An entry with only a patent number gets no `by_id` key and can be found by URL alone.
    if (entry.patent_id) index.by_id.insert_or_assign(infra::ascii_lowercase(*entry.patent_id), entry);
    index.by_url.insert_or_assign(document_identity::normalize_remote_url(entry.url), entry);
  }
  return index;
}

}  // namespace ostrel::documents
