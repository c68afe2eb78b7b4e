#pragma once
// The small rules a manifest is normalised with (the whole normalisation,
// loading from a folder and field merging are operations of SkillManager).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::skills {

// Trimmed; none when absent or blank.
std::optional<std::string> trim_optional_manifest_string(const std::optional<std::string>& text);
// Trimmed; the empty text when absent or blank.
std::string normalize_manifest_public_string(const std::optional<std::string>& text);
// Every entry trimmed, blank ones dropped, the rest in byte order without repeats.
void normalize_manifest_string_list(std::vector<std::string>& list);
// The empty alias passes; otherwise at most 64 characters, not starting with
// "@", without "/", "\" or control characters.
std::expected<void, std::string> validate_skill_alias(std::string_view alias);

}  // namespace ostrel::skills
