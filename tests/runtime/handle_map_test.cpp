#include "runtime/handle_map.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/kept_handle_selection.hpp"
#include "runtime/path_handle_records.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::runtime::HandleMap;
using ostrel::runtime::KeptHandleSelection;
using ostrel::runtime::PathHandleEntry;
using ostrel::runtime::PathHandleKind;

using Entries = HandleMap<PathHandleEntry>;

bool same(const PathHandleEntry& a, const PathHandleEntry& b) { return ostrel::runtime::identical(a, b); }

// Equal entry for entry, each spelled the same.
::testing::AssertionResult spelled_alike(const Entries& got, const Entries& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " entries, want " << want.size();
  for (auto a = got.begin(), b = want.begin(); a != got.end(); ++a, ++b) {
    if (a->first != b->first) return ::testing::AssertionFailure() << "key " << a->first << ", want " << b->first;
    if (!same(a->second, b->second))
      return ::testing::AssertionFailure() << a->first << ": " << a->second.resolved_path << ", want "
                                           << b->second.resolved_path;
  }
  return ::testing::AssertionSuccess();
}

PathHandleEntry entry(int n, bool doubled_slash = false) {
  return PathHandleEntry{fs::path(doubled_slash ? "/s//out/f" : "/s/out/f") += std::to_string(n),
                         PathHandleKind::tool_output, true, false, false};
}

// One way of changing a map, through each of its writing members.
void change(Entries& map, std::mt19937& random) {
  const std::string key = "@tool:" + std::to_string(random() % 40);
  switch (random() % 8) {
    case 0:
    case 1: map.insert_or_assign(key, entry(static_cast<int>(random() % 1000))); break;
    case 2: map.emplace(key, entry(static_cast<int>(random() % 1000))); break;
    case 3: map.erase(key); break;
    case 4:
      if (!map.empty()) map.erase(map.begin());
      break;
    case 5: map.update(key, [](PathHandleEntry& e) { e.writable = !e.writable; }); break;
    // Equal to what it holds but spelled otherwise: a copy must take the new spelling.
    case 6:
      map.update(key, [](PathHandleEntry& e) {
        auto text = e.resolved_path.native();
        if (auto at = text.find("//"); at != std::string::npos) text.erase(at, 1);
        else if (!text.empty()) text.insert(text.find('/', 1), "/");
        e.resolved_path = text;
      });
      break;
    case 7: map.erase_if([&](const auto& item) { return item.first.back() == key.back(); }); break;
  }
}

// The turn's map and the copy a tool call starts from, as the turn keeps
// them: each call's copy is taken from the turn's map, the copy changes, the
// turn takes it back, the turn changes its own; sometimes the copy lags far
// behind, is cleared, moved out or replaced. At every step the copy taken
// over only the changes equals a fresh copy.
TEST(HandleMap, ACopyThatTakesOverTheChangesEqualsAFreshCopyAtEveryStep) {
  std::mt19937 random(7);
  Entries turn;
  Entries spare;
  int followed = 0;
  for (int step = 0; step < 600; ++step) {
    const int turn_changes = step % 97 == 0 ? 200 : static_cast<int>(random() % 4);  // 200: past the record
    for (int i = 0; i < turn_changes; ++i) change(turn, random);
    if (step % 53 == 0) turn.clear();
    if (step % 61 == 0) {
      Entries moved = std::move(turn);
      change(turn, random);  // the emptied map used again
      change(moved, random);
    }
    if (step % 71 == 0) spare = Entries{{"@tool:x", entry(1)}};
    if (step % 13 == 0) change(spare, random);  // the copy changed on its own: no longer on the turn's line

    if (turn.keys_changed_since(spare.version()) && spare.version() != turn.version()) ++followed;
    Entries copy = std::move(spare);
    copy.assign_from(turn, same);
    ASSERT_TRUE(spelled_alike(copy, turn)) << "step " << step;
    ASSERT_EQ(copy.version(), turn.version());

    // The call changes its copy; the turn takes it back and keeps its own as the next spare.
    for (int i = static_cast<int>(random() % 3); i > 0; --i) change(copy, random);
    Entries fresh = copy;
    spare = std::exchange(turn, std::move(copy));
    ASSERT_TRUE(spelled_alike(turn, fresh)) << "step " << step;
  }
  EXPECT_GT(followed, 400);
}

TEST(HandleMap, KeysChangedSinceAVersion) {
  Entries map;
  const auto empty = map.version();
  map.insert_or_assign("@tool:b", entry(1));
  const auto one = map.version();
  map.insert_or_assign("@tool:a", entry(2));
  map.erase("@tool:zz");  // nothing there: no change
  map.update("@tool:b", [](PathHandleEntry& e) { e.readable = false; });
  EXPECT_EQ(map.keys_changed_since(map.version()), std::vector<std::string>{});
  EXPECT_EQ(map.keys_changed_since(one), (std::vector<std::string>{"@tool:a", "@tool:b"}));
  EXPECT_EQ(map.keys_changed_since(empty), (std::vector<std::string>{"@tool:a", "@tool:b"}));

  Entries other;
  other.insert_or_assign("@tool:b", entry(1));  // same entries as at `one`, another line
  EXPECT_FALSE(map.keys_changed_since(other.version()));
  map.clear();
  EXPECT_FALSE(map.keys_changed_since(one));
  for (int i = 0; i < 300; ++i) map.insert_or_assign("@tool:" + std::to_string(i), entry(i));
  EXPECT_FALSE(map.keys_changed_since(one));
}

}  // namespace

namespace {

// What the selection below picks: the writable entries of `first` whose key
// `second` also holds, with their paths.
std::map<std::string, fs::path> picked_afresh(const Entries& first, const Entries& second) {
  std::map<std::string, fs::path> picked;
  for (const auto& [key, value] : first)
    if (value.writable && second.contains(key)) picked.emplace(key, value.resolved_path);
  return picked;
}

}  // namespace

// A selection kept across a long turn of changes to two maps (changed,
// cleared, moved out, replaced, and now and then another pair followed)
// equals one made afresh at every step, and what it reports as changed adds
// up to it.
TEST(KeptHandleSelection, EqualsAFreshSelectionAtEveryStepOfALongTurn) {
  std::mt19937 random(11);
  Entries first;
  Entries second;
  Entries other_first{{"@tool:1", entry(1)}};
  Entries other_second{{"@tool:1", entry(2)}};
  KeptHandleSelection<fs::path, 2> kept;
  std::map<std::string, fs::path> heard;  // as the changes reported it
  int followed_pairs = 0;
  for (int step = 0; step < 800; ++step) {
    const int changes = step % 97 == 0 ? 200 : static_cast<int>(random() % 4);  // 200: past the record
    for (int i = 0; i < changes; ++i) change(random() % 2 ? first : second, random);
    if (step % 53 == 0) second.clear();
    if (step % 61 == 0) {
      Entries moved = std::move(first);
      change(first, random);
    }
    if (step % 71 == 0) first = Entries{{"@tool:3", entry(3)}};
    if (step % 29 == 0) first = Entries(first);  // a copy: same version, same entries
    const bool other = step % 17 == 0;
    const Entries& a = other ? other_first : first;
    const Entries& b = other ? other_second : second;
    const auto& items = kept.follow(
        [&](const std::string& key) -> std::optional<fs::path> {
          auto found = a.find(key);
          if (found == a.end() || !found->second.writable || !b.contains(key)) return std::nullopt;
          return found->second.resolved_path;
        },
        [&](const std::string& key, const fs::path* was, const fs::path* now) {
          ASSERT_EQ(was != nullptr, heard.contains(key)) << key;
          if (was) {
            ASSERT_EQ(heard.at(key), *was) << key;
          }
          if (now) {
            heard[key] = *now;
          } else {
            heard.erase(key);
          }
        },
        a, b);
    const auto want = picked_afresh(a, b);
    ASSERT_EQ(items, want) << "step " << step;
    ASSERT_EQ(heard, want) << "step " << step;
    if (!want.empty()) ++followed_pairs;
  }
  EXPECT_GT(followed_pairs, 150);  // most steps select something
}
