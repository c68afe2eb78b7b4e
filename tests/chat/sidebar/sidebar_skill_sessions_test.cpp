// The sidebar's walks over the live sessions: the loaded count of a row and
// the refresh after a skill's content changed, with and without a policy.
#include <gtest/gtest.h>

#include "chat/sidebar/sidebar_skill_actions.hpp"
#include "chat/sidebar/sidebar_skill_rows.hpp"
#include "runtime/session_access.hpp"

namespace ostrel::chat {
namespace {

// Builds session states in which "demo" may be loaded, cached as a document, or both, while
// "other" is always loaded as a control. The tests store these states in a ChatManager, run the
// walks over its sessions and read the states back to see what changed.
runtime::SessionState session(bool loaded, bool cached) {
  runtime::SessionState state;
  if (loaded) state.skills.loaded_skills.insert("demo");
  state.skills.loaded_skills.insert("other");
  if (cached) state.skill_doc_cache["demo"] = runtime::CachedSkillDoc{.modified_ms = std::nullopt, .content = "x"};
  return state;
}

TEST(SidebarSkillSessions, RefreshCountsAndPolicy) {
  runtime::ContextPolicy policy;
  policy.retrieval_topk = 3;
  struct Case {
    bool with_policy, loaded, cached;
    std::uint32_t counted;
  };
  for (const Case& c : std::vector<Case>{
           {true, true, false, 1},
           {true, false, true, 1},
           {true, false, false, 0},
           {false, true, false, 1},
           {false, false, true, 1},
           {false, false, false, 0},
       }) {
    // A new manager for each row keeps the count to the single session "s1".
    ChatManager manager;
    runtime::update_session_state(*manager.sessions, "s1", session(c.loaded, c.cached));
    const auto given = c.with_policy ? std::optional(policy) : std::nullopt;
    // A session counts if the skill is loaded or merely cached, and once even if both hold.
    EXPECT_EQ(refresh_skill_across_sessions(manager, "demo", given), c.counted)
        << c.with_policy << c.loaded << c.cached;
    // The state is fetched again after the walk, since the one built above would not show whether
    // the change was stored.
    auto after = runtime::find_session_state(*manager.sessions, "s1");
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->skill_doc_cache.contains("demo"));
    EXPECT_EQ(after->skills.is_loaded("demo"), c.loaded) << "the skill stays loaded";
    // The policy reaches only sessions that loaded the skill. The row with a policy and just a
    // cached document is counted as 1, yet its topk stays at 8, the value of an untouched state.
    EXPECT_EQ(after->context_policy.retrieval_topk, c.with_policy && c.loaded ? 3u : 8u);
  }
}

TEST(SidebarSkillSessions, LoadedCountIsExactAndUnloadReachesEverySession) {
  ChatManager manager;
  runtime::update_session_state(*manager.sessions, "s1", session(true, true));
  runtime::update_session_state(*manager.sessions, "s2", session(true, false));
  runtime::update_session_state(*manager.sessions, "s3", session(false, false));
  EXPECT_EQ(loaded_session_count(manager, "demo"), 2u);
  // Names are matched by exact case, so "Demo" finds none of the sessions that hold "demo".
  EXPECT_EQ(loaded_session_count(manager, "Demo"), 0u);
  unload_skill_across_sessions(manager, "demo");
  EXPECT_EQ(loaded_session_count(manager, "demo"), 0u);
  // All three sessions still hold "other", so the unload removed one name and did not clear the
  // sets.
  EXPECT_EQ(loaded_session_count(manager, "other"), 3u);
  // Unloading must drop the cached document too, not just the name in the loaded set.
  EXPECT_FALSE(runtime::find_session_state(*manager.sessions, "s1")->skill_doc_cache.contains("demo"));
}

}  // namespace
}  // namespace ostrel::chat
