#include "evidence/web_evidence_cards.hpp"

#include <fmt/format.h>

#include "evidence/identity_keys.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

EvidenceCard build_web_evidence_card(std::string_view source_type, std::string_view source_title,
                                     std::string_view url, std::string_view locator, float confidence,
                                     std::string_view claim, std::string_view retrieved_at,
                                     std::string_view evidence_kind) {
  const std::string digest = stable_sha256_hex(
      fmt::format("{}|{}|{}", evidence_kind, infra::trim_whitespace(url), infra::trim_whitespace(claim)));
  return EvidenceCard{
      .claim = std::string(claim),
      .source_type = std::string(source_type),
      .source_id = fmt::format("{}:{}", source_type, digest.substr(0, 12)),
      .source_title = std::string(source_title),
      .url_or_path = std::string(url),
      .locator = std::string(locator),
      .snippet_hash = "sha256:" + digest,
      .retrieved_at = std::string(retrieved_at),
      .confidence = confidence,
      .canonical_url = std::string(url),
      .evidence_kind = std::string(evidence_kind),
  };
}

}  // namespace ostrel::evidence

namespace ostrel::tools {
namespace {

constexpr float web_card_confidence = 0.7F;
constexpr std::string_view web_source_type = "web";
constexpr std::string_view web_evidence_kind = "web_result";

std::string trimmed_copy(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

std::string first_nonempty(std::initializer_list<std::string_view> texts) {
  for (auto text : texts)
    if (!text.empty()) return std::string(text);
  return {};
}

}  // namespace

std::vector<evidence::EvidenceCard> into_evidence_cards(NormalizedWebSearchLikeResult result, std::string_view retrieved_at) {
  std::vector<evidence::EvidenceCard> cards;
  for (const auto& row : result.rows) {
    const auto link = trimmed_copy(row.url.value_or(""));
    const auto excerpt = trimmed_copy(row.snippet.value_or(""));
    std::string title;
    if (auto found = row.value.find("title"); found != row.value.end() && found->is_string())
      title = trimmed_copy(found->get_ref<const std::string&>());

    if (row.references.empty()) {
      const auto claim = first_nonempty({excerpt, title});
      if (link.empty() || claim.empty()) continue;
      cards.push_back(evidence::build_web_evidence_card(web_source_type, first_nonempty({title, link}), link, "result",
                                              web_card_confidence, claim, retrieved_at, web_evidence_kind));
      continue;
    }
    for (const auto& reference : row.references) {
      const auto reference_link = trimmed_copy(reference.url);
      if (reference_link.empty()) continue;
      const auto name = trimmed_copy(reference.name.value_or(""));
      const auto claim = first_nonempty({trimmed_copy(reference.excerpt.value_or("")), excerpt, title, name});
      if (claim.empty()) continue;
      cards.push_back(evidence::build_web_evidence_card(web_source_type, first_nonempty({name, reference_link}),
                                              reference_link, "reference", web_card_confidence, claim, retrieved_at,
                                              web_evidence_kind));
    }
  }
  return cards;
}

}  // namespace ostrel::tools
