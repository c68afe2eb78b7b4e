#pragma once
// The text sanitisers of the mission: objectives and list items are cleaned of
// internal tags, trimmed and cut; lists stay short and free of repeats.
// Lengths count characters. Pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::llm {

inline constexpr std::size_t kMissionListLimit = 12;
inline constexpr std::size_t kMissionItemChars = 240;

// Internal tags removed, trimmed, cut to 12000 characters (plus "...").
std::string clean_mission_objective(std::string_view text);

// Appends `item` unless the list holds 12 entries or one equal to it after
// trimming both; whether it was appended.
bool push_unique_constraint(std::vector<std::string>& list, std::string item);

// Each item cleaned like an objective and cut to 240 characters; blanks and
// repeats dropped; at most 12 entries, in order.
std::vector<std::string> sanitized_constraints(const std::vector<std::string>& items);

// A model's string member trimmed and cut to 1200 characters; none for a
// missing or non-string value, a blank one, or "null" in any letter case.
std::optional<std::string> parse_optional_string(const std::optional<infra::Json>& value);

// A model's list member: the present strings of an array, or a single string
// as a one-entry list (anything else is empty), then sanitised.
std::vector<std::string> parse_mission_list(const std::optional<infra::Json>& value);

}  // namespace ostrel::llm
