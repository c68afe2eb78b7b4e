/*
 * Translates an answer's own labels into request markers in two passes. build_model_alias_map
 * parses the lines of the model's list and scores each against the visible cards;
 * rewrite_model_source_labels then walks the body and hands each bracketed group to
 * label_rewrite_group, which looks its tokens up in that map and in the allowed set. The map has
 * to be built first: with no label in `seen`, the second pass hands the body back untouched.
 */
#include "evidence/model_label_rewrite.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "evidence/model_appendix_source_cards.hpp"
#include "evidence/model_sources_appendix.hpp"
#include "evidence/source_markers.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::evidence {

namespace {

// Trimmed pieces of `text` between `separator`s, empty ones dropped.
std::vector<std::string_view> label_rewrite_split(std::string_view text, char separator) {
  // The last piece sets `start` to size + 1, which ends the loop; text that ends in a separator
  // gives one more empty piece, dropped like the others.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = infra::trim_whitespace(text.substr(start, end - start));
    if (!piece.empty()) pieces.push_back(piece);
    start = end + 1;
  }
  return pieces;
}

bool label_rewrite_is_digit(char c) { return c >= '0' && c <= '9'; }

// 'S1/2/3' gives S1, S2, S3; 'A1/B2' gives A1, B2; '1/3' gives 1, 3.
std::vector<std::string> label_rewrite_tokens(std::string_view inner) {
  std::vector<std::string_view> parts = label_rewrite_split(inner, ',');
  // Commas alone split into nothing. The raw text then stands as one token, because
  // label_rewrite_group answers an empty token list with an empty replacement, which deletes the
  // group.
  if (parts.empty()) parts.push_back(inner);
  std::vector<std::string> tokens;
  for (std::string_view part : parts) {
    const std::vector<std::string_view> pieces = label_rewrite_split(part, '/');
    if (pieces.empty()) continue;
    // The first piece without its trailing digits: 'S1' leaves 'S', while '1' leaves nothing, so
    // the later pieces of '1/3' stay bare numbers.
    std::string_view prefix = pieces.front();
    while (!prefix.empty() && label_rewrite_is_digit(prefix.back())) prefix.remove_suffix(1);
    tokens.emplace_back(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      // A piece of digits alone borrows the prefix; one with letters of its own, like the B2 of
      // 'A1/B2', is taken as written.
      if (!prefix.empty() && std::ranges::all_of(pieces[i], label_rewrite_is_digit))
        tokens.push_back(std::string(prefix) + std::string(pieces[i]));
      else
        tokens.emplace_back(pieces[i]);
    }
  }
  return tokens;
}

// The replacement of one bracketed group (empty to delete it), or none to
// keep it as written.
std::optional<std::string> label_rewrite_group(std::string_view inner, const ModelAliasMap& aliases,
                                               const std::set<std::string>& allowed, std::size_t& removed) {
  struct Label {
    std::string text;
    bool marker = false;
  };
  // Tokens are all classified before one is mapped, so an unknown token keeps the whole group as
  // written and leaves `removed` uncounted.
  std::vector<Label> labels;
  for (const std::string& token : label_rewrite_tokens(inner)) {
    // A token that is a marker id stands for itself and is checked against `allowed`; the map is
    // not asked, even if the list used the same label.
    if (auto marker = normalize_source_marker_id(token)) {
      labels.push_back({std::move(*marker), true});
      continue;
    }
    auto alias = normalize_model_source_alias(token);
    if (!alias || !aliases.seen.contains(*alias)) return std::nullopt;
    labels.push_back({std::move(*alias), false});
  }
  std::vector<std::string> markers;
  for (Label& label : labels) {
    std::string marker;
    if (label.marker) {
      if (!allowed.contains(label.text)) {
        ++removed;
        continue;
      }
      marker = std::move(label.text);
    } else if (auto found = aliases.targets.find(label.text); found != aliases.targets.end()) {
      marker = found->second;
    } else {
      // Reached by a label of the list that has no target: it conflicted, or it matched no single
      // card and is no marker id. It adds nothing and is not counted in `removed`.
      continue;
    }
    // Two labels may map to one card: '[1,2]' with both mapped to S3 becomes '[S3]'. Order of
    // first mention is kept.
    if (std::ranges::find(markers, marker) == markers.end()) markers.push_back(std::move(marker));
  }
  // An empty string deletes the group, unlike nullopt, which keeps it.
  if (markers.empty()) return std::string();
  std::string out = "[";
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (i > 0) out += ',';
    out += markers[i];
  }
  return out + "]";
}

}  // namespace

ModelAliasMap build_model_alias_map(const std::vector<std::string>& source_lines,
                                    const std::vector<EvidenceCard>& visible_cards) {
  ModelAliasMap aliases;
  for (const std::string& line : source_lines) {
    const std::optional<ParsedModelSourceEntry> entry = parse_model_source_entry(line);
    if (!entry) continue;
    // Recorded before matching, so that a label left without a target is still a known one: its
    // group loses the label instead of being kept as unknown text.
    aliases.seen.insert(entry->alias);

    std::uint8_t best = 0;
    std::string best_marker;
    bool tie = false;
    for (const EvidenceCard& card : visible_cards) {
      const std::optional<std::string> marker = normalize_source_marker_id(card.id);
      if (!marker) continue;
      const std::uint8_t score = score_model_source_entry_against_card(*entry, card);
      if (score == 0) continue;
      // A strictly better score also clears an earlier tie: cards S2 and S5 at 80 tie, then S7 at
      // 90 wins alone.
      if (score > best) {
        best = score;
        best_marker = *marker;
        tie = false;
      } else if (score == best && *marker != best_marker) {
        tie = true;
      }
    }
    std::string target;
    // On a tie or without a match the label can still stand for itself, if it is a marker id;
    // otherwise it gets no target.
    if (best > 0 && !tie) {
      target = std::move(best_marker);
    } else if (auto own = normalize_source_marker_id(entry->alias)) {
      target = std::move(*own);
    } else {
      continue;
    }

    // This test must come before the lookup. A conflicting label has no entry in `targets`, so a
    // third line would otherwise add it again: targets S1, S2, S2 for label 1 would end as S2.
    if (aliases.conflicting.contains(entry->alias)) continue;
    const auto mapped = aliases.targets.find(entry->alias);
    if (mapped == aliases.targets.end()) {
      // A later line that gives the same label the same target changes nothing.
      aliases.targets.emplace(entry->alias, std::move(target));
    } else if (mapped->second != target) {
      aliases.targets.erase(mapped);
      aliases.conflicting.insert(entry->alias);
    }
  }
  return aliases;
}

RewrittenLabels rewrite_model_source_labels(std::string_view body, const ModelAliasMap& aliases,
                                            const std::set<std::string>& allowed) {
  // This return also skips the tidying, so the spacing stays exactly as it was.
  if (aliases.seen.empty()) return {std::string(body)};
  std::size_t removed = 0;
  std::string rewritten;
  std::size_t copied = 0;
  // `copied` is the end of the last group handled; the text between groups is copied verbatim, and
  // the rest after the loop.
  for (const infra::RegexMatch& match : BRACKETED_MARKER_GROUP_RE().find_all(body)) {
    rewritten.append(body.substr(copied, match.begin() - copied));
    copied = match.end();
    // A '(' right after the bracket makes it a Markdown link, whose label must survive.
    const bool link = match.end() < body.size() && body[match.end()] == '(';
    const std::string_view inner = infra::trim_whitespace(match.group(1));
    std::optional<std::string> replacement;
    if (!link && !inner.empty()) replacement = label_rewrite_group(inner, aliases, allowed, removed);
    if (replacement)
      rewritten.append(*replacement);
    else
      rewritten.append(body.substr(match.begin(), match.end() - match.begin()));
  }
  rewritten.append(body.substr(copied));
  return {tidy_after_marker_edit(rewritten), removed};
}

}  // namespace ostrel::evidence
