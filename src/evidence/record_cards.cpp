#include "evidence/record_cards.hpp"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "evidence/document_source_types.hpp"
#include "evidence/identity_keys.hpp"
#include "infra/config/settings.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

constexpr std::size_t record_claim_max_chars = 240;
constexpr std::size_t section_locator_max_chars = 100;
constexpr std::uint64_t search_items_least_setting = 20;

bool starts_with_http(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

std::string lowered_or_empty(const std::optional<std::string>& text) {
  return text ? infra::ascii_lowercase(*text) : std::string();
}

// The rest of "<prefix>..." trimmed and lower-cased, when not empty.
std::optional<std::string> identity_rest(const std::optional<std::string>& identity, std::string_view prefix) {
  if (!identity || !identity->starts_with(prefix)) return std::nullopt;
  std::string rest = infra::ascii_lowercase(infra::trim_whitespace(std::string_view(*identity).substr(prefix.size())));
  if (rest.empty()) return std::nullopt;
  return rest;
}

std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(infra::trim_whitespace(line));
}

std::string record_digest(std::string_view source_id, std::string_view title, std::string_view claim) {
  return "sha256:" + stable_sha256_hex(fmt::format("{}|{}|{}", source_id, title, claim));
}

// Fetched by patent number: the item's own key type, else the call's.
bool fetched_by_patent_number(const infra::Json& item, const std::optional<std::string>& call_key_type) {
  auto type = infra::trim_nonempty_from_object_keys(item, {"input_key_type", "key_type"});
  if (!type) type = call_key_type;
  return type && infra::ascii_lowercase(*type) == "pn";
}

std::optional<EvidenceCard> fetch_item_card(const infra::Json& item, const std::optional<std::string>& call_key_type,
                                            std::string_view retrieved_at) {
  if (auto success = infra::bool_member(item, "success"); success && !*success) return std::nullopt;
  if (lowered_or_empty(infra::nonempty_text_member(item, "status")) == "failed") return std::nullopt;

  const auto source_identity = infra::nonempty_text_member(item, "source_identity");
  const auto given_url = infra::trim_nonempty_from_object_keys(item, {"canonical_url", "url"});
  const std::string url = given_url ? normalize_ostrel_patent_url(*given_url) : std::string();
  const std::string local_path =
      infra::trim_nonempty_from_object_keys(item, {"session_file_path", "file_path", "doc_local_path", "global_cache_path"})
          .value_or("");
  const std::string url_or_path = url.empty() ? local_path : url;
  if (url_or_path.empty()) return std::nullopt;

  // Without a kind of its own, an item fetched by patent number is a patent
  // even though it carries `paper_id` (saved fetch rows always do, null for
  // a patent); otherwise that key makes it a paper.
  std::string kind = infra::trim_nonempty_from_object_keys(item, {"source_kind", "source"})
                         .value_or(!fetched_by_patent_number(item, call_key_type) && infra::has_key(item, "paper_id")
                                       ? "paper"
                                       : "patent");
  kind = infra::ascii_lowercase(kind);
  std::string source_type;
  if (kind == "patent" || kind == "paper") source_type = kind;
  else if (starts_with_http(url_or_path)) source_type = evidence_source_type_from_url(url_or_path);
  else source_type = "internal_doc";

  std::optional<std::string> patent_id;
  if (auto id = infra::nonempty_text_member(item, "patent_id")) patent_id = infra::ascii_lowercase(*id);
  else patent_id = identity_rest(source_identity, "patent:");
  std::optional<std::string> paper_id = infra::nonempty_text_member(item, "paper_id");
  if (!paper_id) paper_id = identity_rest(source_identity, "paper:");
  std::optional<std::string> patent_number;
  if (auto number = infra::nonempty_text_member(item, "patent_number")) patent_number = normalize_patent_number(*number);

  std::string source_id;
  if (source_identity) source_id = *source_identity;
  else if (patent_id) source_id = "patent:" + *patent_id;
  else if (paper_id) source_id = "paper:" + *paper_id;
  else if (patent_number) source_id = "pn:" + *patent_number;
  else if (starts_with_http(url)) source_id = "url:" + normalize_url_key(url);
  else source_id = "doc:" + stable_sha256_hex(url_or_path).substr(0, 12);

  std::string claim;
  std::string evidence_kind = "fetch_excerpt";
  if (auto excerpt = infra::trim_nonempty_from_object_keys(item, {"preview", "snippet", "text"})) {
    claim = infra::truncate_chars(first_line(*excerpt), record_claim_max_chars);
  } else {
    claim = local_path.empty() ? "Fetched source for evidence-grounded analysis"
                               : "Fetched and saved source at " + local_path;
    evidence_kind = "fetch_record";
  }

  std::string title;
  if (auto given = infra::nonempty_text_member(item, "title")) title = *given;
  else if (patent_number) title = "Fetched patent " + *patent_number;
  else if (paper_id) title = "Fetched paper " + *paper_id;
  else title = source_type == "paper" ? "Fetched paper markdown" : "Fetched patent markdown";

  std::string locator = "document";
  if (const infra::Json* sections = infra::json_member(item, "sections");
      sections && sections->is_array() && !sections->empty() && sections->front().is_string())
    locator = infra::truncate_chars(sections->front().get_ref<const std::string&>(), section_locator_max_chars);

  std::string digest = record_digest(source_id, title, claim);
  return EvidenceCard{.claim = std::move(claim),
                      .source_type = std::move(source_type),
                      .source_id = std::move(source_id),
                      .source_title = std::move(title),
                      .url_or_path = url_or_path,
                      .locator = std::move(locator),
                      .snippet_hash = std::move(digest),
                      .retrieved_at = std::string(retrieved_at),
                      .confidence = 0.9F,
                      .patent_id = std::move(patent_id),
                      .patent_number = std::move(patent_number),
                      .canonical_url = url.empty() ? std::nullopt : std::optional<std::string>(url),
                      .evidence_kind = std::move(evidence_kind)};
}

std::optional<EvidenceCard> search_item_card(const infra::Json& item, std::string_view retrieved_at) {
  std::string kind = lowered_or_empty(infra::nonempty_text_member(item, "source"));
  if (kind != "paper") kind = "patent";
  const auto given_url = infra::trim_nonempty_from_object_keys(item, {"canonical_url", "url"});
  if (!given_url) return std::nullopt;
  const std::string url = normalize_ostrel_patent_url(*given_url);

  std::optional<std::string> patent_id;
  std::optional<std::string> paper_id;
  if (kind == "paper") {
    if (auto id = infra::trim_nonempty_from_object_keys(item, {"paper_id", "id"})) paper_id = infra::ascii_lowercase(*id);
  } else if (auto id = infra::trim_nonempty_from_object_keys(item, {"patent_id", "id"})) {
    patent_id = infra::ascii_lowercase(*id);
  }
  std::optional<std::string> patent_number;
  if (auto number = infra::nonempty_text_member(item, "patent_number")) patent_number = normalize_patent_number(*number);

  std::string source_id;
  if (patent_id) source_id = "patent:" + *patent_id;
  else if (paper_id) source_id = "paper:" + *paper_id;
  else if (patent_number) source_id = "pn:" + *patent_number;
  else source_id = "url:" + normalize_url_key(url);

  auto excerpt = infra::trim_nonempty_from_object_keys(item, {"snippet", "text", "abstract"});
  std::string claim = excerpt ? infra::truncate_chars(*excerpt, record_claim_max_chars) : "Quillop search match";
  std::string title;
  if (auto given = infra::nonempty_text_member(item, "title")) title = *given;
  else if (patent_number) title = "Quillop patent " + *patent_number;
  else title = kind == "paper" ? "Quillop paper result" : "Quillop patent result";

  std::string digest = record_digest(source_id, title, claim);
  return EvidenceCard{.claim = std::move(claim),
                      .source_type = std::move(kind),
                      .source_id = std::move(source_id),
                      .source_title = std::move(title),
                      .url_or_path = url,
                      .locator = "search_result",
                      .snippet_hash = std::move(digest),
                      .retrieved_at = std::string(retrieved_at),
                      .confidence = 0.84F,
                      .patent_id = std::move(patent_id),
                      .patent_number = std::move(patent_number),
                      .canonical_url = url,
                      .evidence_kind = "search_record"};
}

}  // namespace

std::size_t search_items_max_from(std::optional<std::string_view> setting) {
  if (!setting) return search_items_default_max;
  auto value = infra::parse_unsigned_decimal(infra::trim_whitespace(*setting), std::numeric_limits<std::size_t>::max());
  if (!value || *value < search_items_least_setting) return search_items_default_max;
  return static_cast<std::size_t>(*value);
}

std::size_t search_items_max() {
  static const std::size_t max_items = [] {
    auto setting = infra::env_var(search_items_max_setting);
    return search_items_max_from(setting ? std::optional<std::string_view>(*setting) : std::nullopt);
  }();
  return max_items;
}

std::vector<EvidenceCard> build_fetch_result_cards(const infra::Json& result, std::string_view retrieved_at) {
  const infra::Json* items = infra::json_member(result, "results");
  if (items == nullptr || !items->is_array()) items = infra::json_member(result, "items");
  if (items == nullptr || !items->is_array()) return {};
  std::vector<EvidenceCard> cards;
  const auto call_key_type = infra::nonempty_text_member(result, "key_type");
  const std::size_t count = std::min(items->size(), fetch_items_max);
  for (std::size_t i = 0; i < count; ++i)
    if (auto card = fetch_item_card((*items)[i], call_key_type, retrieved_at)) cards.push_back(std::move(*card));
  return cards;
}

std::vector<EvidenceCard> build_search_result_cards(const infra::Json& result, std::string_view retrieved_at,
                                                    std::size_t max_items) {
  const infra::Json* items = infra::json_member(result, "results");
  if (items == nullptr || !items->is_array()) return {};
  std::vector<EvidenceCard> cards;
  const std::size_t count = std::min(items->size(), max_items);
  cards.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (auto card = search_item_card((*items)[i], retrieved_at)) cards.push_back(std::move(*card));
  return cards;
}

}  // namespace ostrel::evidence
