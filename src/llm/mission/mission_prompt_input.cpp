/*
 * Copies a stored mission into a small JSON object for the prompts, checking the type of each
 * value held as JSON before reading it. A text that fails the check takes a fallback, and a list
 * loses only its bad entries, so a damaged record still gives an object with its usual keys. The
 * two revision numbers come straight from the mission.
 */
#include "llm/mission/mission_prompt_input.hpp"

#include <string>
#include <vector>

namespace ostrel::llm {

namespace {

std::string text_or(const infra::OrderedJson& value, std::string_view fallback) {
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// Three cases share the fallback: `object` is not an object, the key is missing, or its value is
// not a string.
std::string member_text(const infra::OrderedJson& object, const char* key, std::string_view fallback) {
  if (!object.is_object()) return std::string(fallback);
  auto found = object.find(key);
  return found == object.end() ? std::string(fallback) : text_or(*found, fallback);
}

// Strings are kept as they stand, blanks included, and other elements are skipped: ["a", 3, ""]
// gives "a" and "".
std::vector<std::string> string_list(const infra::OrderedJson& value) {
  std::vector<std::string> items;
  if (!value.is_array()) return items;
  for (const auto& element : value) {
    if (element.is_string()) items.push_back(element.get<std::string>());
  }
  return items;
}

std::vector<std::string> member_list(const infra::OrderedJson& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found == object.end() ? std::vector<std::string>{} : string_list(*found);
}

}  // namespace

infra::Json mission_prompt_json(const runtime::SessionMission& mission, bool with_item_lists) {
  const infra::OrderedJson& progress = mission.progress.fields;
  infra::Json progress_json = {
      {"current_focus", member_text(progress, "current_focus", "")},
      {"next_action", member_text(progress, "next_action", "")},
      {"progress_revision", mission.progress_revision},
      {"status", member_text(progress, "status", "not_started")},
  };
  // Added only on request, so that without the flag the keys are absent instead of showing empty
  // lists.
  if (with_item_lists) {
    progress_json["blockers"] = member_list(progress, "blockers");
    progress_json["completed_items"] = member_list(progress, "completed_items");
    progress_json["pending_items"] = member_list(progress, "pending_items");
  }
  return {
      {"constraints", string_list(mission.constraints)},
      {"objective", text_or(mission.objective_raw, "")},
      {"progress", std::move(progress_json)},
      {"revision", mission.revision},
      {"source", text_or(mission.source, "first_user")},
  };
}

}  // namespace ostrel::llm
