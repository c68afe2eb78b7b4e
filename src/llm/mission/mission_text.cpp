/*
 * Cleans mission text and keeps its lists short. A model's value passes through in stages: the
 * optional-string reader turns away unusable values and caps the length, then list items go
 * through tag removal, a shorter cut and the uniqueness check. The order matters, because cleaning
 * and cutting can leave an item blank or equal to another.
 */
#include "llm/mission/mission_text.hpp"

#include <algorithm>

#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "llm/internal_tag_cleaning.hpp"
#include "llm/tool_argument_recovery.hpp"

namespace ostrel::llm {

namespace {

constexpr std::size_t kObjectiveChars = 12000;
constexpr std::size_t kAnswerStringChars = 1200;

}  // namespace

std::string clean_mission_objective(std::string_view text) {
  const std::string cleaned = clean_internal_runtime_tags_for_user(text);
  return infra::truncate_chars(infra::trim_whitespace(cleaned), kObjectiveChars);
}

// False means either a full list or a repeat; callers can't tell which. `wanted` is a view into
// `item`, so the comparison has to finish before `item` is moved.
bool push_unique_constraint(std::vector<std::string>& list, std::string item) {
  if (list.size() >= kMissionListLimit) return false;
  const std::string_view wanted = infra::trim_whitespace(item);
  if (std::ranges::any_of(list, [&](const std::string& entry) { return infra::trim_whitespace(entry) == wanted; })) {
    return false;
  }
  list.push_back(std::move(item));
  return true;
}

std::vector<std::string> sanitized_constraints(const std::vector<std::string>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) {
    // The limit counts accepted entries, so blanks and repeats in the input use up no places.
    if (result.size() >= kMissionListLimit) break;
    const std::string cleaned = clean_mission_objective(item);
    std::string cut = infra::truncate_chars(infra::trim_whitespace(cleaned), kMissionItemChars);
    if (cut.empty()) continue;
    push_unique_constraint(result, std::move(cut));
  }
  return result;
}

std::optional<std::string> parse_optional_string(const std::optional<infra::Json>& value) {
  auto text = parse_optional_prompt_string(value);
  if (!text) return std::nullopt;
  return infra::truncate_chars(*text, kAnswerStringChars);
}

std::vector<std::string> parse_mission_list(const std::optional<infra::Json>& value) {
  std::vector<std::string> items;
  if (value && value->is_array()) {
    for (const auto& element : *value) {
      if (auto text = parse_optional_string(element)) items.push_back(std::move(*text));
    }
  } else if (value && value->is_string()) {
    if (auto text = parse_optional_string(value)) items.push_back(std::move(*text));
  }
  return sanitized_constraints(items);
}

}  // namespace ostrel::llm
