/*
 * Loads the session's saved search entries, indexes them by id and by URL, and completes the id
 * read from the URL with the matching entry. With no downloads folder or no readable bundle the
 * index is built over an empty list, so the lookups just miss. A URL that is not a patent page has
 * neither key, and both fields come back empty.
 */
#include "tools/web_fetch/fetch_patent_meta.hpp"

#include "documents/document_identity.hpp"
#include "documents/document_links.hpp"
#include "documents/download_support.hpp"
#include "documents/search_canonical_entries.hpp"
#include "infra/text/ascii.hpp"

namespace ostrel::tools::tool_web_fetch {

ResolvedPatentMeta resolve_fetch_patent_meta(const runtime::ToolSessionState& session, std::string_view url) {
  const bool content = is_patent_content_url(url);
  std::optional<std::string> own_id;
  if (content) {
    own_id = documents::document_links::extract_id_from_ostrel_url(url, "patentId");
    if (!own_id) own_id = documents::document_identity::extract_patent_id(url);
  }

  std::vector<documents::CanonicalPatentEntry> entries;
  if (auto downloads = documents::download_support::get_session_downloads_dir(session)) {
    if (auto loaded = documents::load_latest_search_canonical_entries(*downloads / "quillop" / "search"))
      entries = std::move(*loaded);
  }
  const auto index = documents::build_canonical_entry_index(entries);

  // Points into index, so index must live until the return has copied the fields.
  const documents::CanonicalPatentEntry* match = nullptr;
  if (own_id) {
    if (auto found = index.by_id.find(infra::ascii_lowercase(*own_id)); found != index.by_id.end()) match = &found->second;
  }
  if (!match && content) {
    auto found = index.by_url.find(documents::document_identity::normalize_remote_url(url));
    if (found != index.by_url.end()) match = &found->second;
  }
  if (!match) return {own_id, std::nullopt};
  return {match->patent_id ? match->patent_id : own_id, match->patent_number};
}

}  // namespace ostrel::tools::tool_web_fetch
