/*
 * Completes the sidecar of a document, or builds one from the document's bytes when none can be
 * loaded. Values already present win: the helpers only add, and report whether they did, so an
 * unchanged sidecar is not saved again. Saving is best effort, and the caller gets the metadata
 * even if it could not be stored.
 */
#include "tools/web_fetch/web_fetch_metadata.hpp"

#include <algorithm>
#include <cstring>

#include "infra/clock.hpp"
#include "infra/files/atomic_file.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/web_fetch/web_fetch_naming.hpp"

namespace ostrel::tools::tool_web_fetch {

namespace {

using documents::registry::DocumentMetadata;

// Adds `url` unless a candidate equals it ignoring ASCII case; whether it did.
bool add_candidate(std::vector<std::string>& candidates, std::string_view url) {
  const bool known = std::ranges::any_of(
      candidates, [url](const std::string& candidate) { return infra::equals_ignore_ascii_case(candidate, url); });
  if (known) return false;
  candidates.emplace_back(url);
  return true;
}

// Sets a field only when it is empty and there is a value for it, so a call without patent data
// does not erase what an earlier one found.
template <class T>
bool fill(std::optional<T>& field, const std::optional<T>& value) {
  if (field || !value) return false;
  field = value;
  return true;
}

}  // namespace

std::expected<DocumentMetadata, std::string> load_or_create_metadata(const std::filesystem::path& document,
                                                                      std::string_view url,
                                                                      const std::optional<std::string>& patent_id,
                                                                      const std::optional<std::string>& patent_number,
                                                                      std::optional<documents::registry::DocumentMetadata> loaded) {
  const std::string trimmed_url(infra::trim_whitespace(url));
  // Either patent field makes the kind "patent", but the identity needs patent_id: with a number
  // alone it is built from the URL. If the URL gives no key either, the identity stays unset and a
  // later call can fill it.
  const std::string kind = patent_id || patent_number ? "patent" : "web";
  std::optional<std::string> identity;
  if (patent_id) {
    identity = "patent:" + infra::ascii_lowercase(infra::trim_whitespace(*patent_id));
  } else if (std::string key = normalize_url_key(trimmed_url); !key.empty()) {
    identity = "url:" + key;
  }
  const std::optional<std::string> canonical =
      trimmed_url.empty() ? std::nullopt : std::optional<std::string>(trimmed_url);
  const bool url_blank = infra::is_all_whitespace(url);

  // Failing to load is no error here; it leads to the building branch below.
  if (!loaded) {
    if (auto read = documents::registry::load_metadata(document)) loaded = std::move(*read);
  }
  if (loaded) {
    DocumentMetadata metadata = std::move(*loaded);
    // `|=` runs every step, whereas `||` would skip the remaining ones after the first change.
    bool changed = fill(metadata.source_kind, std::optional<std::string>(kind));
    changed |= fill(metadata.source_identity, identity);
    changed |= fill(metadata.patent_id, patent_id);
    changed |= fill(metadata.patent_number, patent_number);
    changed |= fill(metadata.canonical_url, canonical);
    if (!trimmed_url.empty()) changed |= add_candidate(metadata.canonical_url_candidates, trimmed_url);
    // The URL exactly as given is a candidate too. Without outer blanks it equals the trimmed one
    // and add_candidate drops it.
    if (!url_blank) changed |= add_candidate(metadata.canonical_url_candidates, url);
    if (changed) (void)documents::registry::save_metadata(document, metadata);
    return metadata;
  }

  auto bytes = infra::read_file_bytes(document);
  if (!bytes) return std::unexpected(std::string(std::strerror(bytes.error())));
  // The document is read as UTF-8 text, as every reader of the cache does.
  if (auto fault = infra::first_utf8_fault(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
  const std::string& text = *bytes;
  DocumentMetadata metadata;
  metadata.source_kind = kind;
  metadata.source_identity = identity;
  metadata.patent_id = patent_id;
  metadata.patent_number = patent_number;
  metadata.canonical_url = canonical;
  if (!trimmed_url.empty()) metadata.canonical_url_candidates.push_back(trimmed_url);
  if (!url_blank) metadata.canonical_url_candidates.emplace_back(url);
  // Kept exactly as passed; sidecar_names_url compares this field first when another URL maps to
  // the same stem.
  metadata.url = std::string(url);
  metadata.downloaded_at = infra::format_rfc3339(infra::now());
  // The figures and sections are worked out only in this branch; the filling branch above returns
  // them as loaded.
  metadata.file_size = text.size();
  metadata.line_count = documents::registry::count_text_lines(text);
  metadata.char_count = text.size();
  metadata.sections = documents::registry::extract_structure(text);
  (void)documents::registry::save_metadata(document, metadata);
  return metadata;
}

}  // namespace ostrel::tools::tool_web_fetch
