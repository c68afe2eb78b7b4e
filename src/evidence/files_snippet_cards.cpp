/*
 * Builds evidence cards from file snippets in two passes. The first pass drops blank snippets and
 * those without usable metadata, and collects the identity keys of every remaining document. The
 * bundle index is then loaded once with all those keys, and the second pass looks up each
 * document's address and fills in its card. A snippet that fails a check is skipped silently, so
 * the result may be shorter than the snippet list or empty.
 */
#include "evidence/files_snippet_cards.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "evidence/bundle_url_index.hpp"
#include "evidence/document_source_types.hpp"
#include "evidence/files_snippets.hpp"
#include "evidence/identity_keys.hpp"
#include "evidence/session_file_scope.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// Tighter than the 420 characters a snippet may hold, so a 400-character snippet is cut a second
// time when it becomes a claim.
constexpr std::size_t snippet_claim_max_chars = 320;

// The order of the keys is a ranking, because indexed_url stops at the first key it finds: the
// stated source identity comes first, then patent and paper ids, the patent number, and last the
// addresses. A duplicate keeps its earliest place.
std::vector<std::string> metadata_identity_keys(const documents::registry::DocumentMetadata& metadata) {
  std::vector<std::string> keys;
  // Takes an optional so that a normalizer's missing result can be passed straight in; missing and
  // empty keys are dropped here.
  const auto add = [&keys](std::optional<std::string> key) {
    if (key && !key->empty() && std::ranges::find(keys, *key) == keys.end()) keys.push_back(std::move(*key));
  };
  if (metadata.source_identity)
    add(infra::ascii_lowercase(infra::trim_whitespace(*metadata.source_identity)));
  if (metadata.patent_id) add(normalize_patent_identity_key(*metadata.patent_id));
  if (metadata.paper_id) add(normalize_paper_identity_key(*metadata.paper_id));
  if (metadata.patent_number) add(normalize_patent_number_identity_key(*metadata.patent_number));
  if (metadata.canonical_url) add(normalize_url_identity_key(*metadata.canonical_url));
  add(normalize_url_identity_key(metadata.url));
  for (const auto& candidate : metadata.canonical_url_candidates) {
    // The bare key has to be tested before the prefix goes on, since "url:" alone is not empty and
    // would pass the check in add.
    std::string key = normalize_url_key(candidate);
    if (!key.empty()) add("url:" + key);
  }
  return keys;
}

// An empty result means that no key was found; the caller then makes no card.
std::string indexed_url(const BundleUrlIndex& index, const std::vector<std::string>& keys) {
  for (const auto& key : keys)
    if (const std::string* url = index.find(key)) return normalize_ostrel_patent_url(*url);
  return {};
}

// Whitespace only decides whether the text counts as present. Text that does count is returned
// with its outer spaces, so " A " stays " A ".
std::optional<std::string> nonblank_as_written(const std::optional<std::string>& text) {
  if (!text || infra::trim_whitespace(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace

std::vector<EvidenceCard> build_files_snippet_cards(const runtime::SessionState& session,
                                                    const llm::ToolUseRequest& call, const infra::Json& result,
                                                    std::string_view retrieved_at) {
  struct Candidate {
    // Both this pointer and the text view below refer into the snippets vector, which must
    // therefore outlive the candidates and must not be changed or resized while they are in use.
    const FilesSnippetEvidence* snippet;
    std::string_view text;
    documents::registry::DocumentMetadata metadata;
    std::vector<std::string> keys;
  };
  const auto snippets = extract_files_snippets(session.session_dir, call, result);
  std::vector<Candidate> candidates;
  std::unordered_set<std::string> wanted;
  for (const auto& snippet : snippets) {
    const std::string_view text = infra::trim_whitespace(snippet.snippet);
    if (infra::trim_whitespace(snippet.path).empty() || text.empty()) continue;
    const std::filesystem::path document(snippet.path);
    // The folder test comes before load_metadata, so a metadata file whose path lies outside the
    // session folder is not read.
    if (!within_session_folder(session.session_dir, documents::registry::metadata_path_for(document))) continue;
    auto metadata = documents::registry::load_metadata(document);
    if (!metadata) continue;
    auto keys = metadata_identity_keys(*metadata);
    // The set gets trimmed, lower-cased copies, while the candidate keeps its keys as built for
    // the lookup in the second pass.
    for (const auto& key : keys) wanted.insert(infra::ascii_lowercase(infra::trim_whitespace(key)));
    candidates.push_back({&snippet, text, std::move(*metadata), std::move(keys)});
  }
  // Returning here saves loading the bundle index when there is nothing to look up.
  if (candidates.empty()) return {};
  const BundleUrlIndex index = load_bundle_url_index(session.session_dir, &wanted);

  std::vector<EvidenceCard> cards;
  for (const Candidate& candidate : candidates) {
    const FilesSnippetEvidence& snippet = *candidate.snippet;
    const documents::registry::DocumentMetadata* metadata = &candidate.metadata;
    const std::filesystem::path document(snippet.path);
    const std::string url = indexed_url(index, candidate.keys);
    if (infra::trim_whitespace(url).empty()) continue;

    std::string source_id = preferred_source_identity(*metadata, url);
    std::string title;
    // The title falls back from the metadata title to the file name and then to a fixed phrase, so
    // a card's title is never empty.
    if (auto given = nonblank_as_written(metadata->title)) title = *given;
    else if (auto name = infra::path_text(document.filename()); !name.empty()) title = name;
    else title = "Fetched document";
    std::string claim = infra::truncate_chars(candidate.text, snippet_claim_max_chars);
    // Must run before the card is built, because source_id and claim are moved into it. The hash
    // covers the shortened claim and the locator without its path: for source X read with "cat",
    // the hashed text is "X|cat|claim". Two snippets of one source with the same locator that
    // differ only after the cut therefore share a hash.
    std::string digest = "sha256:" + stable_sha256_hex(fmt::format("{}|{}|{}", source_id, snippet.locator, claim));
    cards.push_back(EvidenceCard{.claim = std::move(claim),
                                 .source_type = source_type_from_metadata(*metadata, url),
                                 .source_id = std::move(source_id),
                                 .source_title = std::move(title),
                                 .url_or_path = url,
                                 .locator = fmt::format("{} @ {}", snippet.locator, snippet.path),
                                 .snippet_hash = std::move(digest),
                                 .retrieved_at = std::string(retrieved_at),
                                 .confidence = 0.9F,
                                 .patent_id = nonblank_as_written(metadata->patent_id),
                                 .patent_number = metadata->patent_number
                                                      ? normalize_patent_number(*metadata->patent_number)
                                                      : std::nullopt,
                                 .canonical_url = url,
                                 .evidence_kind = "files_snippet"});
  }
  return cards;
}

}  // namespace ostrel::evidence
