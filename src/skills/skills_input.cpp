#include "skills/skills_input.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {
namespace {

using infra::Json;

const std::string* text_of(const Json& object, const char* key) { return infra::text_member(object, key); }

// The structured run_script arguments as strings: "literal" and "path" give
// their flag (when set) and value, "flag" its flag.
std::expected<bool, std::string> convert_script_args(Json& object) {
  auto args = object.find("args");
  if (args == object.end() || !args->is_array() || args->empty()) return false;
  std::vector<std::string> converted;
  bool structured = false;
  for (std::size_t i = 0; i < args->size(); ++i) {
    const Json& entry = (*args)[i];
    auto fail = [&](std::string message) {
      return std::unexpected(skills_run_script_arg_schema_mismatch(object, converted, message));
    };
    if (entry.is_string()) {
      converted.push_back(entry.get<std::string>());
      continue;
    }
    if (!entry.is_object()) return fail(fmt::format("skills.run_script args[{}] must be a string or structured argument object", i));
    structured = true;
    const std::string* kind_text = text_of(entry, "value_kind");
    const std::string kind = kind_text ? std::string(infra::trim_whitespace(*kind_text)) : std::string();
    if (kind.empty()) return fail(fmt::format("skills.run_script args[{}] object requires value_kind", i));
    if (const std::string* intent = text_of(entry, "path_intent"); intent && *intent != "read" && *intent != "write") {
      return fail(fmt::format("skills.run_script args[{}].path_intent must be read or write", i));
    }
    if (kind != "literal" && kind != "path" && kind != "flag") {
      return fail(fmt::format("skills.run_script args[{}].value_kind must be literal, path, or flag", i));
    }
    const std::string* flag_text = text_of(entry, "flag");
    const std::string flag = flag_text ? std::string(infra::trim_whitespace(*flag_text)) : std::string();
    if (kind == "flag") {
      if (flag.empty()) return fail(fmt::format("skills.run_script args[{}] with value_kind=flag requires flag", i));
      converted.push_back(flag);
      continue;
    }
    const std::string* value = text_of(entry, "value_ref");
    if (!value) return fail(fmt::format("skills.run_script args[{}] with value_kind={} requires value_ref", i, kind));
    if (!flag.empty()) converted.push_back(flag);
    converted.push_back(*value);
  }
  if (!structured) return false;
  *args = converted;
  return true;
}

}  // namespace

std::expected<void, std::string> normalize_skills_array_input_field(Json& input, std::string_view key,
                                                                    std::string_view flag,
                                                                    std::vector<std::string>& flags) {
  auto it = input.find(key);
  if (it == input.end() || it->is_null() || it->is_array()) return {};
  const std::string refused = fmt::format("INVALID_SKILLS_ARGS: '{}' must be array or JSON-array string", key);
  if (!it->is_string()) return std::unexpected(refused);
  auto parsed = infra::json_parse_within(it->get_ref<const std::string&>()).value;
  if (!parsed || !parsed->is_array()) return std::unexpected(refused);
  *it = std::move(*parsed);
  flags.emplace_back(flag);
  return {};
}

std::string skills_run_script_arg_schema_mismatch(const Json& input, const std::vector<std::string>& converted,
                                                  std::string_view message) {
  Json retry = Json::object();
  const std::string action = infra::trimmed_text_member(input, "action");
  retry["action"] = action.empty() ? "run_script" : action;
  for (const char* key : {"name", "script_id", "script_ref", "cwd_ref"}) {
    if (const Json* value = infra::json_member(input, key)) retry[key] = *value;
  }
  retry["args"] = converted;
  Json error{{"success", false},        {"action", "run_script"}, {"status", "failed"},
             {"error_code", "ARG_SCHEMA_MISMATCH"}, {"error", message},         {"message", message},
             {"retry_input", retry}};
  return infra::json_dump(error);
}

std::expected<NormalizedSkillsInput, std::string> normalize_skills_input(const Json& input) {
  if (!input.is_object()) return std::unexpected(std::string("INVALID_SKILLS_ARGS: skills input must be a JSON object"));
  NormalizedSkillsInput out{input, {}};
  static constexpr std::array<std::pair<const char*, const char*>, 4> arrays{{
      {"files", "INPUT_FILES_JSON_STRING_NORMALIZED"},
      {"remove_paths", "INPUT_REMOVE_PATHS_JSON_STRING_NORMALIZED"},
      {"change_scope", "INPUT_CHANGE_SCOPE_JSON_STRING_NORMALIZED"},
      {"args", "INPUT_ARGS_JSON_STRING_NORMALIZED"},
  }};
  for (const auto& [key, flag] : arrays) {
    if (auto repaired = normalize_skills_array_input_field(out.input, key, flag, out.flags); !repaired) {
      return std::unexpected(std::move(repaired.error()));
    }
  }
  if (const std::string* action = text_of(out.input, "action");
      action && infra::trim_whitespace(*action) == "run_script") {
    auto converted = convert_script_args(out.input);
    if (!converted) return std::unexpected(std::move(converted.error()));
    if (*converted) out.flags.emplace_back("INPUT_ARGS_STRUCTURED_NORMALIZED");
  }
  if (auto repaired =
          normalize_skills_array_input_field(out.input, "output_refs", "INPUT_OUTPUT_REFS_JSON_STRING_NORMALIZED",
                                             out.flags);
      !repaired) {
    return std::unexpected(std::move(repaired.error()));
  }
  std::ranges::sort(out.flags);
  out.flags.erase(std::unique(out.flags.begin(), out.flags.end()), out.flags.end());
  return out;
}

std::optional<infra::Fault> SkillManifestArgumentCodec::read(const infra::OrderedJson& json,
                                                             SkillManifestDocument& out) const {
  auto read = SkillManifestDocument::read_from_json_value(json);
  if (!read) return infra::Fault{.kind = infra::Fault::Kind::nested, .text = std::move(read.error())};
  out = std::move(*read);
  return std::nullopt;
}

infra::OrderedJson SkillManifestArgumentCodec::write(const SkillManifestDocument& manifest) const {
  return infra::ordered_json_parse(manifest.write_pretty_json()).value_or(infra::OrderedJson::object());
}

std::expected<SkillsArgs, std::string> read_skills_args(const Json& repaired) {
  auto ordered = infra::parse_json_text(infra::json_dump(repaired));
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  return infra::read_json<SkillsArgs>(*ordered);
}

std::vector<std::string> normalize_change_scope(const std::optional<std::vector<std::string>>& scope) {
  std::vector<std::string> words;
  for (const std::string& entry : scope.value_or(std::vector<std::string>{})) {
    const std::string_view word = infra::trim_whitespace(entry);
    if (!word.empty()) words.emplace_back(word);
  }
  std::ranges::stable_sort(words);
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace ostrel::skills
