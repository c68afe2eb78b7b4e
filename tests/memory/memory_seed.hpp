#pragma once
// A long-term memory store written by the store's own writer in a test's
// home: sessions with chosen vectors and turns, memory switched on in the
// preferences and its state "ready". Vectors are small and picked by the
// test, so it knows which session and fragment should win.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "memory/memory_state.hpp"
#include "memory/semantic_memory_store.hpp"
#include "support/temp_home.hpp"
#include "support/text_files.hpp"

namespace ostrel::memory::test_seed {

struct SeedTurn {
  std::string user;
  std::string assistant;
  std::vector<float> embedding;
};

struct SeedSession {
  std::string id;
  std::string title;
  std::string updated_at;
  std::string summary;
  std::vector<float> summary_embedding;
  std::vector<SeedTurn> turns;
};

inline SessionSnapshotRecord record_of(const SeedSession& seed) {
  SessionSnapshotRecord record{.session_id = seed.id,
                               .chat_path = "/sessions/" + seed.id + "/chat.md",
                               .title = seed.title,
                               .skill_context = "",
                               .created_at = seed.updated_at,
                               .updated_at = seed.updated_at,
                               .content_hash = std::string(64, 'a'),
                               .summary_text = seed.summary,
                               .summary_embedding = seed.summary_embedding,
                               .turn_count = seed.turns.size()};
  for (std::size_t i = 0; i < seed.turns.size(); ++i)
    record.fragments.push_back({.fragment_id = seed.id + ":" + std::to_string(i),
                                .session_id = seed.id,
                                .user_text = seed.turns[i].user,
                                .assistant_text = seed.turns[i].assistant,
                                .fragment_text = seed.turns[i].user + "\n\n" + seed.turns[i].assistant,
                                .embedding = seed.turns[i].embedding,
                                .created_at = seed.updated_at,
                                .updated_at = seed.updated_at,
                                .fragment_index = i});
  return record;
}

inline void store_sessions(const std::vector<SeedSession>& sessions) {
  auto db = open_connection();
  ASSERT_TRUE(db) << db.error();
  for (const auto& seed : sessions) {
    auto written = upsert_session_snapshot(*db, record_of(seed));
    ASSERT_TRUE(written) << written.error();
  }
}

// Memory on in the preferences and its state "ready".
inline void switch_memory_on(const test::TempHome& home) {
  test::write_text(home.path() / ".ostrel" / "config.json", R"({"semantic_memory_enabled": true})");
  auto written = write_state_snapshot("ready", 0, std::nullopt);
  ASSERT_TRUE(written) << written.error();
}

}  // namespace ostrel::memory::test_seed
