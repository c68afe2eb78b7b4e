#pragma once
// The model's own source labels ('[1]', '[Ref A]', '[1/3]') rewritten into the
// request's markers: each label of the model's sources list is matched to the
// request card it names best, and the body's bracketed labels take those
// cards' markers. A label the list gives two different targets is dropped
// from the map for good. Pure functions.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_card.hpp"

namespace ostrel::evidence {

struct ModelAliasMap {
  std::map<std::string, std::string> targets;  // label -> request marker
  std::set<std::string> seen;                  // every label of a parsed list line
  std::set<std::string> conflicting;
};

// Reads each list line; the target of its label is the marker of the one card
// that scores best against it (a tie between markers gives none), else the
// label itself when it is a marker id.
ModelAliasMap build_model_alias_map(const std::vector<std::string>& source_lines,
                                    const std::vector<EvidenceCard>& visible_cards);

struct RewrittenLabels {
  std::string text;
  // Markers a group spelled out ('[S1/2]' gives S2) that name no allowed source.
  std::size_t removed = 0;
};

// Replaces each bracketed group whose tokens are all markers or seen labels
// by '[' + the mapped markers joined by ',' + ']', or deletes it when none
// maps; keeps Markdown links and groups with an unknown token. A marker not
// in `allowed` is dropped like a label that maps to nothing, so the rewriting
// never cites a source the marker filter would have removed. Then tidies the
// spacing as after any marker edit. With no seen label the body is returned
// as it is.
RewrittenLabels rewrite_model_source_labels(std::string_view body, const ModelAliasMap& aliases,
                                            const std::set<std::string>& allowed);

}  // namespace ostrel::evidence
