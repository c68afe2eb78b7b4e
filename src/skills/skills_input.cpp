#include "skills/skills_input.hpp"

#include <array>
#include <optional>

#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {
namespace {

using infra::Json;

std::optional<std::string> skill_name_of(const Json& args) {
  for (const char* key : {"fork_name", "name", "skill"})
    if (auto name = infra::nonempty_text_member(args, key)) return name;
  return std::nullopt;
}

}  // namespace

std::expected<NormalizedSkillsInput, std::string> normalize_skills_input(const Json& input) {
  if (!input.is_object())
    return std::unexpected(std::string("INVALID_SKILLS_ARGS: skills input must be a JSON object"));
  NormalizedSkillsInput out{input, {}};
  static constexpr std::array<const char*, 5> array_members{"files", "remove_paths", "change_scope", "args",
                                                            "output_refs"};
  for (const char* key : array_members) {
    auto it = out.input.find(key);
    if (it == out.input.end() || !it->is_string()) continue;
    auto parsed = infra::json_parse(it->get_ref<const std::string&>());
    if (!parsed || !parsed->is_array()) continue;
    *it = std::move(*parsed);
    std::string upper(key);
    for (char& c : upper) c = infra::ascii_upper(c);
    out.notes.push_back("INPUT_" + upper + "_JSON_STRING_NORMALIZED");
  }
  return out;
}

void insert_skill_progress_metadata(Json& args, std::string_view origin) {
  if (!args.is_object()) return;
  auto action = infra::nonempty_text_member(args, "action");
  if (action != "create" && action != "update") return;
  if (!origin.empty()) args["progress_origin"] = origin;
  auto skill = skill_name_of(args);
  if (skill) {
    if (!args.contains("skill")) args["skill"] = *skill;
    if (!args.contains("name")) args["name"] = *skill;
  }
  if (!args.contains("mutation_key")) args["mutation_key"] = *action + "::" + skill.value_or("unnamed");
}

}  // namespace ostrel::skills
