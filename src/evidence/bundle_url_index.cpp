/*
 * Turns the rows of earlier searches into a lookup from source identity to address.
 * load_bundle_url_index lists the row files, reads those inside the session and hands their text
 * to index_rows_text, which feeds one JSON row at a time to index_row. That derives up to three
 * keys per row, and IndexBuilder::offer drops the unwanted ones before BundleUrlIndex::insert
 * stores the rest. Since insert overwrites, the order of files and rows decides which address a
 * shared key ends up with.
 */
#include "evidence/bundle_url_index.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "evidence/identity_keys.hpp"
#include "evidence/session_file_scope.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

constexpr std::string_view bundle_rows_file_name = "results.ndjson";

std::vector<std::filesystem::path> bundle_row_files(const std::filesystem::path& session_dir) {
  std::vector<std::filesystem::path> files;
  // Patent and paper searches write their bundles under document-search;
  // sessions of earlier versions hold them under quillop/search.
  const std::filesystem::path downloads = session_dir / "downloads";
  for (const auto& root : {downloads / "document-search", downloads / "quillop" / "search", downloads / "web" / "search"}) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(root, ec);
    if (ec) continue;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_directory(ec)) continue;
      auto rows = it->path() / bundle_rows_file_name;
      // The link itself is tested, not its target, so a link also counts as present here; the
      // scope check and the read in load_bundle_url_index decide whether it is used.
      if (std::filesystem::exists(std::filesystem::symlink_status(rows, ec))) files.push_back(std::move(rows));
    }
  }
  // Directory iteration has no defined order. Without the sort, the address kept for a key found
  // in two bundles could differ between runs.
  std::ranges::sort(files);  // component by component
  return files;
}

// A first key that is present but not a text does not fall back to `id`.
const std::string* id_text(const infra::Json& row, std::string_view key) {
  return infra::has_key(row, key) ? infra::text_member(row, key) : infra::text_member(row, "id");
}

struct IndexBuilder {
  BundleUrlIndex& index;
  const std::unordered_set<std::string>* wanted;

  void offer(const std::optional<std::string>& key, const std::string& url) {
    if (!key) return;
    // The key is brought to the same form that insert stores, so `wanted` must hold trimmed,
    // lower-cased keys to match. A null `wanted` keeps every key.
    if (wanted == nullptr || wanted->contains(infra::ascii_lowercase(infra::trim_whitespace(*key))))
      index.insert(*key, url);
  }
};

void index_row(IndexBuilder& builder, const infra::Json& row) {
  const std::string url = normalize_ostrel_patent_url(infra::trimmed_text_member(row, "url"));
  if (url.empty()) return;
  builder.offer(normalize_url_identity_key(url), url);
  const std::string source = infra::ascii_lowercase(infra::trimmed_text_member(row, "source"));
  // A source other than "paper", a missing one included, takes the patent branch.
  if (source == "paper") {
    if (const std::string* id = id_text(row, "paper_id")) builder.offer(normalize_paper_identity_key(*id), url);
  } else if (const std::string* id = id_text(row, "patent_id")) {
    builder.offer(normalize_patent_identity_key(*id), url);
  }
  if (const std::string* number = infra::text_member(row, "patent_number"))
    builder.offer(normalize_patent_number_identity_key(*number), url);
}

void index_rows_text(IndexBuilder& index, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a line break. Then `end` is npos, and npos + 1 wraps to 0, so a plain
    // substr would start over and never finish.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    line = infra::trim_whitespace(line);
    if (line.empty()) continue;
    auto row = infra::json_parse(line);
    if (row) index_row(index, *row);
  }
}

}  // namespace

void BundleUrlIndex::insert(std::string_view key, std::string_view url) {
  const std::string_view trimmed_key = infra::trim_whitespace(key);
  const std::string_view trimmed_url = infra::trim_whitespace(url);
  if (trimmed_key.empty() || trimmed_url.empty()) return;
  urls.insert_or_assign(infra::ascii_lowercase(trimmed_key), std::string(trimmed_url));
}

// The pointer refers to the stored string: it lives no longer than the index, and a later insert
// under the same key changes the text it shows.
const std::string* BundleUrlIndex::find(std::string_view key) const {
  auto found = urls.find(infra::ascii_lowercase(infra::trim_whitespace(key)));
  return found == urls.end() ? nullptr : &found->second;
}

BundleUrlIndex load_bundle_url_index(const std::filesystem::path& session_dir,
                                     const std::unordered_set<std::string>* wanted) {
  BundleUrlIndex index;
  IndexBuilder builder{index, wanted};
  for (const auto& file : bundle_row_files(session_dir)) {
    if (!within_session_folder(session_dir, file)) continue;
    auto text = infra::read_file_to_string(file);
    if (!text || !infra::is_valid_utf8(*text)) continue;  // read as UTF-8 text or not at all
    index_rows_text(builder, *text);
  }
  return index;
}

}  // namespace ostrel::evidence
