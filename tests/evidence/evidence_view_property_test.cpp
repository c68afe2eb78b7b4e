// Random unit lists: the view's display cards, appended one tool result at a
// time, and the request's source cards built from them equal the plain
// recomputation that walks every unit and rebuilds every index.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "evidence/request_scoped_source_cards.hpp"
#include "infra/clock.hpp"
#include "support/evidence_reference.hpp"

namespace ostrel::evidence {
namespace {

// Feeds seeded random citation units into an evidence view and compares each result with a
// reference that recomputes everything from scratch. RandomUnits draws from small pools, so ids,
// URLs and patent identities often collide and cards have to merge. The test keeps one view per
// seed and appends a batch at a time; after each append it compares the display cards first, then
// the source cards and patent index built from them. The clock is fixed for the whole run, because
// both sides must stamp cards with the same retrieval time.
class RandomUnits {
 public:
  explicit RandomUnits(unsigned seed) : random_(seed) {}

  tools::ArtifactCitationUnit next(std::size_t artifact) {
    tools::ArtifactCitationUnit unit;
    // A later result can repeat an earlier reference or have a blank one: artifact 5 yields
    // "tr_5", " " or "tr_2".
    unit.artifact_ref = pick<std::string>({"tr_" + std::to_string(artifact), " ", "tr_" + std::to_string(artifact % 3)});
    unit.unit_id = "cu_" + std::to_string(below(40));
    unit.citation_ready = below(6) != 0;
    unit.claim_preview = pick<std::string>({"a claim", "another claim", " ", "third"});
    unit.source_title = pick<std::string>({"Title", "", "Fetched patent US1", "Quillop patent CN115000000A"});
    // Each option is built before pick() draws, so the below(4) here uses up a random number even
    // when another URL is chosen. The ")." puts punctuation right behind the patent id.
    unit.canonical_url_or_path = pick<std::string>(
        {"https://x.example/a", "https://x.example/?patentId=P" + std::to_string(below(4)) + ").", "", "doc.md"});
    unit.locator = pick<std::string>({"result", "search_result", "document", "claims", "bibliography"});
    unit.evidence_kind = pick<std::optional<std::string>>(
        {std::nullopt, "files_snippet", "web_result", "search_record", "fetch_excerpt", "fetch_record"});
    if (below(2) == 0) {
      unit.source_type = pick<std::string>({"patent", "Patent"});
      if (below(2) == 0) unit.patent_id = pick<std::string>({"P0", "p1", "P2", " "});
      // One patent appears in several spellings across number and source id, while "EP12" is too
      // short to be a patent number. The fields are drawn independently, so one unit may name
      // different patents in its id, number and URL.
      if (below(2) == 0) unit.patent_number = pick<std::string>({"US1111111", "us 1111111", "US2222222", "EP12"});
      unit.source_id = pick<std::string>({"pn:US1111111", "patent:p0", "pn:us2222222", "pn:ep12", "patent:P3"});
      if (below(3) == 0) unit.canonical_url = "https://p.example/?patentId=p" + std::to_string(below(4));
    } else {
      unit.source_type = "web";
      unit.source_id = pick<std::string>({"web:A", "web:a", "web:b", "doc", "DOC", " "});
    }
    return unit;
  }

  // The distribution includes both bounds, hence n - 1: below(6) gives 0 to 5. n must be at least
  // 1, since 0 would wrap to the largest size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

 private:
  template <class T>
  T pick(std::vector<T> options) {
    return options[below(options.size())];
  }
  std::mt19937 random_;
};

TEST(EvidenceViewProperty, FastFormsEqualThePlainRecomputation) {
  infra::set_clock_for_tests([] { return infra::SystemTime(std::chrono::seconds(1'700'000'000)); });
  const std::string retrieved_at = evidence_retrieved_at_now();
  std::size_t merges = 0;  // the generator must make patents merge for the comparison to mean much
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomUnits random(seed);
    EvidenceSessionView view;
    const std::size_t results = 1 + random.below(8);
    for (std::size_t r = 0; r < results; ++r) {
      std::vector<tools::ArtifactCitationUnit> units;
      // The count is drawn once, from 0 to 11, so empty batches pass through the append as well.
      for (std::size_t i = random.below(12); i > 0; --i) units.push_back(random.next(r));
      append_artifact_units_to_evidence_view(view, "r1", static_cast<std::uint32_t>(r + 1), units, {});
      ASSERT_EQ(view.display_cards, test::reference_display_cards(view.citation_units, retrieved_at)) << "seed " << seed;

      const RequestScopedSourceCards sources = build_request_scoped_source_cards(view.display_cards, &view);
      const test::ReferenceSources expected = test::reference_source_cards(view.display_cards, &view, retrieved_at);
      ASSERT_EQ(sources.cards, expected.cards) << "seed " << seed;
      // Counts ready units that got no card of their own: five ready units and three cards add 2.
      // The view keeps growing, so an early merge is counted again after each later append.
      merges += std::ranges::count_if(view.citation_units, [](const auto& u) { return u.citation_ready; }) -
                sources.cards.size();
      // Equal sizes plus a match for each expected identity also rule out extra entries.
      ASSERT_EQ(sources.patent_index.size(), expected.index.size()) << "seed " << seed;
      for (const auto& [identity, position] : expected.index) ASSERT_EQ(sources.patent_index.at(identity), position);

      // Numbered from the given cards, with ids shuffled among valid, repeated and invalid ones.
      std::vector<EvidenceCard> given = view.display_cards;
      // The bound 5 is the length of the id list and has to change with it.
      for (EvidenceCard& card : given) card.id = std::vector<std::string>{"S1", "s2", "x", "S3", ""}[random.below(5)];
      ASSERT_EQ(build_request_scoped_source_cards(given, nullptr).cards,
                test::reference_source_cards(given, nullptr, retrieved_at).cards)
          << "seed " << seed;
    }
  }
  infra::set_clock_for_tests({});
  EXPECT_GT(merges, 100u);
}

}  // namespace
}  // namespace ostrel::evidence
