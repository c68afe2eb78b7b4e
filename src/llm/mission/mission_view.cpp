/*
 * Condenses a stored mission into a view: the longer texts are trimmed and cut, and the progress
 * record is folded into one summary line. The helpers check the type of each stored JSON value and
 * answer with a null pointer, a fallback or an empty list when it doesn't fit, so a mission with
 * mistyped fields still yields a view.
 */
#include "llm/mission/mission_view.hpp"

#include <cstdint>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::llm {

namespace {

constexpr std::size_t view_objective_chars = 1200;
constexpr std::size_t view_item_chars = 240;
constexpr std::size_t view_intent_chars = 600;
constexpr std::size_t summary_items_shown = 3;

std::string trimmed_cut(std::string_view text, std::size_t chars) {
  return infra::truncate_chars(infra::trim_whitespace(text), chars);
}

// Null stands for both a non-object and a missing key. The pointer refers into `object`, so it
// must not be used after that JSON changes or goes away.
const infra::OrderedJson* stored_member(const infra::OrderedJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Returns a view of the stored string or of the fallback without copying, so the result must not
// outlive either.
std::string_view stored_text(const infra::OrderedJson& object, const char* key, std::string_view fallback = {}) {
  const infra::OrderedJson* member = stored_member(object, key);
  return member && member->is_string() ? std::string_view(member->get_ref<const std::string&>()) : fallback;
}

// Only strings count towards `at_most`: with a limit of 3, [1, "a", "b", "c", "d"] gives a, b and
// c. A blank string becomes an empty item and takes a place too.
std::vector<std::string> stored_items(const infra::OrderedJson* list, std::size_t at_most) {
  std::vector<std::string> items;
  if (!list || !list->is_array()) return items;
  for (const auto& item : *list) {
    if (items.size() == at_most) break;
    if (item.is_string()) items.push_back(trimmed_cut(item.get_ref<const std::string&>(), view_item_chars));
  }
  return items;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// The status part is always present, so the summary is never empty; the others appear only when
// they have something to show. Focus "tests" and two completed items give "status=in_progress;
// focus=tests; completed=a | b".
std::string progress_summary_of(const infra::OrderedJson& progress) {
  std::vector<std::string> parts{"status=" + std::string(stored_text(progress, "status", "not_started"))};
  if (const auto focus = stored_text(progress, "current_focus"); !infra::is_all_whitespace(focus))
    parts.push_back("focus=" + trimmed_cut(focus, view_item_chars));
  if (auto done = stored_items(stored_member(progress, "completed_items"), summary_items_shown); !done.empty())
    parts.push_back("completed=" + joined(done, " | "));
  if (auto pending = stored_items(stored_member(progress, "pending_items"), summary_items_shown); !pending.empty())
    parts.push_back("pending=" + joined(pending, " | "));
  if (const auto next = stored_text(progress, "next_action"); !infra::is_all_whitespace(next))
    parts.push_back("next=" + trimmed_cut(next, view_item_chars));
  return joined(parts, "; ");
}

}  // namespace

MissionView build_mission_view(const runtime::SessionMission& mission, std::string_view latest_intent) {
  MissionView view;
  if (mission.objective_raw.is_string())
    view.objective = trimmed_cut(mission.objective_raw.get_ref<const std::string&>(), view_objective_chars);
  // SIZE_MAX lifts the limit on the number of items. Blank constraints arrive as empty strings and
  // are dropped here. The loop runs over a temporary list of copies, so moving strings out of it
  // leaves the mission untouched.
  for (std::string& constraint : stored_items(&mission.constraints, SIZE_MAX))
    if (!constraint.empty()) view.constraints.push_back(std::move(constraint));
  view.progress_summary = progress_summary_of(mission.progress.fields);
  view.latest_intent = trimmed_cut(latest_intent, view_intent_chars);
  view.revision = mission.revision;
  view.progress_revision = mission.progress_revision;
  if (mission.source.is_string()) view.source = mission.source.get<std::string>();
  return view;
}

}  // namespace ostrel::llm
