// Recall from a store written by the store's own writer: the search query,
// which sessions become candidates and how they rank, how fragments rank
// inside the best sessions, the limits, and the dimension messages.
#include <gtest/gtest.h>

#include <random>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "memory/memory_recall.hpp"
#include "memory/memory_seed.hpp"
#include "memory/semantic_memory_store.hpp"
#include "support/temp_home.hpp"

namespace ostrel::memory {
namespace {

using test_seed::SeedSession;
using test_seed::SeedTurn;

TEST(MemorySearchQuery, TokensAreChosenOrderedAndQuoted) {
  struct Case {
    std::string what;
    std::optional<std::string> user;
    std::optional<std::string> scope;
    std::string text;
    std::optional<std::string> fts;
  };
  // Tokens are lowercased, split at punctuation and ordered by length, with ties in byte order:
  // "and" precedes "gpt", "4o" precedes "on". In the second case ten words compete for eight
  // places; "fix", "for" and "the" tie for the last one and "fix" wins by its bytes. A run of Han
  // characters also yields its pieces of three and two characters, and these come before "report"
  // although that is longer. Single letters such as the "x" in NEAR(x) are dropped.
  const std::vector<Case> cases = {
      {"eight tokens, longer first, then bytes", "Compare GPT-4o and Claude on 2024 benchmarks", std::nullopt,
       "benchmarks compare claude 2024 and gpt 4o on",
       R"("benchmarks" OR "compare" OR "claude" OR "2024" OR "and" OR "gpt" OR "4o" OR "on")"},
      {"the scope text joins the user text; eight kept", "fix the build",
       "Release notes | related_skills_for_recall: docx", "related release recall skills build notes docx fix",
       R"("related" OR "release" OR "recall" OR "skills" OR "build" OR "notes" OR "docx" OR "fix")"},
      {"Han tokens first, then by length and bytes", "report 人工智能", std::nullopt,
       "人工智能 人工智 工智能 人工 工智 智能 report",
       R"("人工智能" OR "人工智" OR "工智能" OR "人工" OR "工智" OR "智能" OR "report")"},
      {"query syntax in the text stays inside quotes", R"(say "hello" OR NEAR(x))", std::nullopt,
       "hello near say or", R"("hello" OR "near" OR "say" OR "or")"},
      {"every token filtered out: the cleaned text, no full-text query", "a  I ?\n", std::nullopt, "a  I ?",
       std::nullopt},
      {"only a scope", std::nullopt, "  pdf  ", "pdf", R"("pdf")"},
      {"nothing at all", std::nullopt, std::nullopt, "", std::nullopt},
  };
  // The text and the full-text query hold the same tokens in the same order. When none is left,
  // the text falls back to the cleaned input and the query is absent, not empty.
  for (const auto& c : cases) {
    const MemorySearchQuery query = build_memory_search_query(c.user, c.scope);
    EXPECT_EQ(query.text, c.text) << c.what;
    EXPECT_EQ(query.fts_query, c.fts) << c.what;
  }
  // Here runs of white space, the tab included, shrink to one space, whereas the fallback text
  // above keeps its inner double space.
  EXPECT_EQ(build_memory_search_query("q", "  Release notes\tplan ").scope_text, "Release notes plan");
}

TEST(MemorySearchQuery, MeaningfulTokensByLengthAndKind) {
  // A token needs at least two characters. The upper limit depends on its kind: 8 for digits
  // alone, 8 for Han and 32 for the Latin example. Han is counted in characters, not bytes: eight
  // of them take 24 bytes and pass.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a", false},         {"ab", true},         {"2024", true},           {"12345678", true},
      {"123456789", false}, {"人", false},        {"人工智能研究中心", true}, {"人工智能研究中心了", false},
      {"2024年", true},     {std::string(32, 'x'), true}, {std::string(33, 'x'), false}, {"v1.2.3", true},
  };
  for (const auto& [token, meaningful] : cases) EXPECT_EQ(is_meaningful_signal_token(token), meaningful) << token;
}

TEST(FragmentRanking, SimilaritySessionRankAndCappedWordOverlap) {
  const std::vector<RankedSessionCandidate> sessions = {{.session = {.session_id = "s1"}, .rank = 1},
                                                        {.session = {.session_id = "s2"}, .rank = 2}};
  // Zero vectors: no similarity, so the rest of the score decides.
  auto fragment = [](std::string session, std::string user, std::int64_t index) {
    // The index is unique for each fragment here, so it tells them apart after ranking. The answer
    // "noted" shares no word with the query and adds nothing to the score.
    return FragmentCandidate{.session_id = std::move(session), .user_text = std::move(user),
                             .assistant_text = "noted", .fragment_embedding = {0, 0}, .fragment_index = index};
  };
  // The limit equals the number of fragments, so none is cut and the whole order can be checked.
  // The scores come to 0.10, 0.08, 0.055 and 0.02: word overlap can lift a fragment above one from
  // a better session, but a single shared word is not enough.
  const auto ranked = rank_fragment_candidates(
      {fragment("s1", "nothing shared", 0), fragment("gone", "nothing shared", 1),
       fragment("s2", "alpha bravo charlie delta echo", 2), fragment("s2", "alpha", 3)},
      {1, 0}, sessions, "alpha bravo charlie delta echo", 4);
  ASSERT_EQ(ranked.size(), 4u);
  // s2 with five shared words: 0.04 + 0.06 (the cap of 4); s1: 0.08; s2 with
  // one: 0.04 + 0.015; an unranked session counts as rank 4: 0.02.
  EXPECT_EQ(ranked[0].fragment.fragment_index, 2);
  EXPECT_NEAR(ranked[0].score, 0.10F, 1e-6);
  EXPECT_EQ(ranked[1].fragment.fragment_index, 0);
  EXPECT_EQ(ranked[2].fragment.fragment_index, 3);
  EXPECT_EQ(ranked[3].fragment.session_id, "gone");
  EXPECT_EQ(ranked[3].session_rank, 4u);
  EXPECT_NEAR(ranked[3].score, 0.02F, 1e-6);
}

// Asking for few results must give the same fragments, order and scores as the head of the full
// ranking, so a shortcut for small limits may not change the outcome.
TEST(FragmentRanking, TheBestFewAreThoseOfTheWholeRanking) {
  // A fixed seed gives the same draws on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1.0F, 1.0F);
  const std::vector<std::string> words{"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
  const std::vector<RankedSessionCandidate> sessions = {{.session = {.session_id = "s1"}, .rank = 1},
                                                        {.session = {.session_id = "s2"}, .rank = 2},
                                                        {.session = {.session_id = "s3"}, .rank = 3}};
  for (int round = 0; round < 20; ++round) {
    std::vector<FragmentCandidate> fragments;
    for (int i = 0; i < 120; ++i) {
      std::string text;
      // Six words are drawn from seven, four of which are in the query, so the overlap varies
      // between fragments and equal counts are common.
      for (int w = 0; w < 6; ++w) text += words[rng() % words.size()] + " ";
      // The sessions cycle through s1 to s4, and s4 is left out of the ranked list to cover
      // unranked sessions too. With i / 4 as the index, the pair of session and index is unique: i
      // = 5 gives s2 and 1.
      fragments.push_back({.session_id = "s" + std::to_string(1 + i % 4),
                           .user_text = text,
                           .assistant_text = "noted",
                           .fragment_embedding = {value(rng) * 0.05F, value(rng) * 0.05F, 1.0F},
                           .fragment_index = i / 4});
    }
    const std::vector<float> query{0.01F, 0.02F, 1.0F};
    // A limit of 120 covers all the fragments, which makes this the reference. The third component
    // dominates each vector, so the similarities lie close together and the smaller parts of the
    // score can decide the order.
    const auto all = rank_fragment_candidates(fragments, query, sessions, "alpha bravo charlie delta", 120);
    const auto few = rank_fragment_candidates(fragments, query, sessions, "alpha bravo charlie delta", 3);
    // These sizes are asserted because the loop below indexes both results.
    ASSERT_EQ(all.size(), 120u);
    ASSERT_EQ(few.size(), 3u);
    for (std::size_t i = 0; i < few.size(); ++i) {
      EXPECT_EQ(few[i].fragment.session_id, all[i].fragment.session_id) << round;
      EXPECT_EQ(few[i].fragment.fragment_index, all[i].fragment.fragment_index) << round;
      // The scores are compared exactly: both calls have to arrive at the same float, not merely a
      // close one.
      EXPECT_EQ(few[i].score, all[i].score) << round;
    }
  }
}

class MemoryRecallStore : public ::testing::Test {
 protected:
  // Each call opens its own connection, so it sees what the seeding or a corrupting statement left
  // in the store. A failure to open is returned in the same form as a failed query, and the
  // caller's assertion prints it.
  std::expected<std::vector<RankedFragmentCandidate>, std::string> recall(const MemorySearchQuery& query,
                                                                          const std::vector<float>& vector,
                                                                          std::uint64_t limit = 3) {
    auto db = open_connection();
    if (!db) return std::unexpected(db.error());
    return query_ranked_fragments(*db, query, vector, limit);
  }
  // Changes the store behind the writer's back, to reach states the writer would not produce. It
  // returns void because the ASSERT macros need that.
  void corrupt(const char* sql) {
    auto db = open_connection();
    ASSERT_TRUE(db) << db.error();
    auto done = db->exec(sql);
    ASSERT_TRUE(done) << done.error();
  }
  // Keeps the order and any repeats: a session with two fragments in the result appears twice.
  static std::vector<std::string> sessions_of(const std::vector<RankedFragmentCandidate>& ranked) {
    std::vector<std::string> ids;
    for (const auto& r : ranked) ids.push_back(r.fragment.session_id);
    return ids;
  }
  // One session with one neutral turn, so the fragment order is the session order.
  static SeedSession one_turn(std::string id, std::string updated_at, std::string summary, std::vector<float> vector) {
    // The turn's words and vector are the same for each session, so fragments cannot differ by
    // content and only the rank of their session separates them.
    return {.id = std::move(id), .title = "", .updated_at = std::move(updated_at), .summary = std::move(summary),
            .summary_embedding = std::move(vector), .turns = {{"same question", "same answer", {1, 0}}}};
  }

  // GoogleTest builds a new fixture object for each test, so each starts with a home of its own.
  test::TempHome home;
};

TEST_F(MemoryRecallStore, AStoreWithoutSessionsRecallsNothing) {
  // The query vector is empty too, yet this is no error: a store without sessions answers before
  // the vector is looked at. With a session stored, the same vector fails, as the last test shows.
  auto empty = recall(build_memory_search_query("cathode", std::nullopt), {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST_F(MemoryRecallStore, SessionsRankBySimilarityRecencyAndScope) {
  struct Case {
    std::string what;
    std::vector<SeedSession> sessions;
    std::optional<std::string> scope;
    std::vector<std::string> order;
  };
  // The older session is listed first in each case, and only the expected order changes. In the
  // second and third cases the vectors are equal, which leaves the decision to the date and then
  // to the words shared with the scope.
  const std::vector<Case> cases = {
      {"similarity outweighs recency",
       {one_turn("s-old", "2026-01-01T00:00:00Z", "cathodes", {1, 0}),
        one_turn("s-new", "2026-03-01T00:00:00Z", "gardens", {0, 1})},
       std::nullopt,
       {"s-old", "s-new"}},
      {"equal similarity: the more recent first",
       {one_turn("s-old", "2026-01-01T00:00:00Z", "cathodes", {1, 0}),
        one_turn("s-new", "2026-03-01T00:00:00Z", "cathodes", {1, 0})},
       std::nullopt,
       {"s-new", "s-old"}},
      {"scope overlap outweighs recency",
       {one_turn("s-old", "2026-01-01T00:00:00Z", "title: Quarterly report", {1, 0}),
        one_turn("s-new", "2026-03-01T00:00:00Z", "title: Garden", {1, 0})},
       "Quarterly report",
       {"s-old", "s-new"}},
  };
  for (const auto& c : cases) {
    // A home for each round keeps out the sessions of the rounds before, which use the same ids.
    test::TempHome own_home;
    test_seed::store_sessions(c.sessions);
    auto ranked = recall(build_memory_search_query("unrelated words", c.scope), {1, 0});
    ASSERT_TRUE(ranked) << c.what << ": " << ranked.error();
    EXPECT_EQ(sessions_of(*ranked), c.order) << c.what;
    // Ranks count from 1, and each session has one fragment, so the position in the result gives
    // the rank.
    for (std::size_t i = 0; i < ranked->size(); ++i) EXPECT_EQ((*ranked)[i].session_rank, i + 1) << c.what;
  }
}

TEST_F(MemoryRecallStore, AFullTextMatchReachesPastTheTenMostRecent) {
  std::vector<SeedSession> sessions;
  // The oldest of twelve sessions, the only one with the searched word and the only one whose
  // vector points the same way as the query. It would win whenever it became a candidate.
  sessions.push_back(one_turn("s-00", "2026-01-01T00:00:00Z", "signals: zeppelin airship", {1, 0}));
  for (int i = 1; i <= 11; ++i)
    sessions.push_back(one_turn(fmt::format("s-{:02}", i), fmt::format("2026-02-{:02}T00:00:00Z", i),
                                "signals: weather", {0, 1}));
  test_seed::store_sessions(sessions);

  // With a limit of 1 only the best fragment returns, so the result names the top session.
  auto matched = recall(build_memory_search_query("zeppelin", std::nullopt), {1, 0}, 1);
  ASSERT_TRUE(matched) << matched.error();
  EXPECT_EQ(sessions_of(*matched), std::vector<std::string>{"s-00"});

  // Nothing matches: only the ten most recent are ranked, the newest first.
  auto unmatched = recall(build_memory_search_query("submarine", std::nullopt), {1, 0}, 1);
  ASSERT_TRUE(unmatched) << unmatched.error();
  // The oldest session would come first on similarity if it were ranked, so finding s-11 on top
  // shows that it was left out. The ten most recent are s-02 to s-11.
  EXPECT_EQ(sessions_of(*unmatched), std::vector<std::string>{"s-11"});

  // No token at all: recency alone.
  auto blank = recall(build_memory_search_query("?", std::nullopt), {1, 0}, 1);
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(sessions_of(*blank), std::vector<std::string>{"s-11"});
}

TEST_F(MemoryRecallStore, FragmentsOfOneSessionCanTakeEverySlotLaterFirstOnEqualScores) {
  // Stored four times, this gives fragments 0 to 3 with equal scores, so only the tie rule orders
  // them.
  const SeedTurn same{"how thick is the cathode?", "About forty microns in the last design review.", {1, 0}};
  test_seed::store_sessions(
      {{.id = "s-best", .title = "Cells", .updated_at = "2026-01-01T00:00:00Z", .summary = "cathode design",
        .summary_embedding = {1, 0}, .turns = {same, same, same, same}},
       {.id = "s-other", .title = "Trips", .updated_at = "2026-02-01T00:00:00Z", .summary = "travel",
        .summary_embedding = {0, 1}, .turns = {{"where to?", "Lisbon, then Porto by train.", {0, 1}}}}});

  struct Case {
    std::uint64_t limit;
    std::vector<std::int64_t> indexes;
  };
  // The limit is held between 1 and 3: 0 still returns one fragment and 6 returns three, although
  // the session has four. No slot is reserved for the other session, so the best one can fill them
  // all.
  for (const Case& c : {Case{0, {3}}, Case{2, {3, 2}}, Case{6, {3, 2, 1}}}) {
    auto ranked = recall(build_memory_search_query("cathode", std::nullopt), {1, 0}, c.limit);
    ASSERT_TRUE(ranked) << ranked.error();
    std::vector<std::int64_t> indexes;
    for (const auto& r : *ranked) {
      indexes.push_back(r.fragment.fragment_index);
      // A fragment carries the title and time of its session, so a caller can render it without a
      // second lookup.
      EXPECT_EQ(r.fragment.session_id, "s-best");
      EXPECT_EQ(r.fragment.title, "Cells");
      EXPECT_EQ(r.fragment.updated_at, "2026-01-01T00:00:00Z");
    }
    EXPECT_EQ(indexes, c.indexes) << "limit " << c.limit;
  }
}

TEST_F(MemoryRecallStore, VectorsOfAnotherLengthFailTheRecallWithTheirMessages) {
  // The number in the message is the length of the query vector, not of the stored one: the first
  // case below asks with three values and reads "dimension 3".
  const std::string summary_message =
      "Semantic memory index contains summary embeddings that do not match the active embedding dimension 2. "
      "Rebuild semantic memory.";
  const std::string fragment_message =
      "Semantic memory index contains fragment embeddings that do not match the active embedding dimension 2. "
      "Rebuild semantic memory.";
  struct Case {
    std::string what;
    const char* corruption;  // nullptr: none
    std::vector<float> query;
    std::string error;
  };
  // In the first case the summaries and the fragments both differ in length from the query, and
  // the summary message is the one returned. The malformed blob has three bytes, which is not a
  // whole number of four-byte floats; the fragment blob has four, enough for one value where the
  // query has two.
  const std::vector<Case> cases = {
      {"a query of another length", nullptr, {1, 0, 0},
       "Semantic memory index contains summary embeddings that do not match the active embedding dimension 3. "
       "Rebuild semantic memory."},
      {"a malformed summary blob", "UPDATE session_catalog SET summary_embedding = x'010203'", {1, 0},
       summary_message},
      {"a fragment of another length", "UPDATE session_fragments SET fragment_embedding = x'0000803f'", {1, 0},
       fragment_message},
      {"an empty query vector", nullptr, {}, std::string(empty_query_vector_error)},
  };
  for (const auto& c : cases) {
    test::TempHome own_home;
    test_seed::store_sessions({one_turn("s-1", "2026-01-01T00:00:00Z", "cathodes", {1, 0})});
    // The statement runs after the seeding, since an UPDATE needs stored rows to change.
    if (c.corruption) corrupt(c.corruption);
    auto ranked = recall(build_memory_search_query("cathodes", std::nullopt), c.query);
    ASSERT_FALSE(ranked) << c.what;
    EXPECT_EQ(ranked.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::memory
