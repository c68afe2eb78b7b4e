#pragma once
// Digests of calls of the skills tool: the list, the load and every other
// action (mutations, exports, script runs). Each reads only the result keys
// its action reports and bounds every list and text. Pure; never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"

namespace ostrel::tools {

// The keys every skills digest takes from the result beside the action.
struct SkillsDigestInput {
  std::string action;                 // input's action trimmed, else the result's
  std::vector<infra::Json> skills;    // elements of the result's "skills"
  const infra::Json& result;
  std::optional<std::string> error;   // digest_error_text of the result
  std::uint64_t warning_count = 0;
  std::vector<std::string> warnings;
};

// The result's "summary" reduced to its five counts, when any is set.
std::optional<infra::Json> compact_skills_summary(const infra::Json& result);

// A skill element reduced to name, source, status, loaded and its three
// can_* flags; none when it is not an object or holds none of them.
std::optional<infra::Json> compact_skill_entry(const infra::Json& element);

// A conflict element reduced to name, winner_source, shadowed_source, reason.
std::optional<infra::Json> compact_skill_conflict_entry(const infra::Json& element);

infra::Json build_skills_list_digest(const SkillsDigestInput& input);
infra::Json build_skills_load_digest(const SkillsDigestInput& input);
infra::Json build_skills_mutation_digest(const SkillsDigestInput& input);

// The digest of one skills call: picks the list, load or mutation digest by
// the exact action text.
infra::Json build_skills_digest(const infra::Json& input, const infra::Json& result);

}  // namespace ostrel::tools
