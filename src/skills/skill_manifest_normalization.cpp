/*
 * Brings a manifest into one canonical form or refuses it, loads it from a skill folder in that
 * form, and merges single fields of two manifests. Normalisation works on a copy: texts are
 * trimmed, lists are trimmed, sorted and freed of duplicates, and the alias and dependency checks
 * run on the cleaned values. The merge functions share one rule, in which an empty side gives way
 * and two different values are a conflict. They compare exactly, so they suit normalised
 * manifests, where order and spacing no longer differ.
 */
#include "skills/skill_manifest_normalization.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Entries must be lower case with single spaces, because they are compared with the result of
// command_form.
constexpr std::string_view kPipCommands[] = {"pip",           "pip3",   "python -m pip", "python3 -m pip",
                                             "py -m pip",     "uv pip", "uvx pip"};

// White-space runs as single spaces, ASCII letters lower-cased.
std::string command_form(std::string_view entry) {
  std::string out;
  bool in_blank = false;
  for (std::size_t pos = 0; pos < entry.size();) {
    const std::size_t length = infra::utf8_char_length(entry, pos);
    if (infra::is_unicode_whitespace(infra::utf8_code_point_at(entry, pos))) {
      in_blank = true;
    } else {
      // A blank is written when the next visible character arrives, so leading and trailing ones
      // vanish: "  PIP \t install x " becomes "pip install x".
      if (in_blank && !out.empty()) out += ' ';
      in_blank = false;
      // Bytes of multi-byte characters lie outside A to Z and are copied unchanged.
      for (char c : entry.substr(pos, length)) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    pos += length;
  }
  return out;
}

std::expected<void, std::string> check_dependency_entry(std::string_view entry) {
  if (entry.find_first_of("\r\n") != std::string_view::npos) {
    return std::unexpected(
        "SKILL_MANIFEST_INVALID: runtime.dependencies entries must be single-line Python requirement entries");
  }
  // Looks at the very first character, so the entry has to be trimmed beforehand; "-r list.txt" is
  // refused here.
  if (entry.starts_with('-')) {
    return std::unexpected(
        "SKILL_MANIFEST_INVALID: runtime.dependencies entries must be Python requirement entries, not pip options");
  }
  const std::string command = command_form(entry);
  for (std::string_view word : kPipCommands) {
    // Matches whole words: "pip" and "pip install x" are refused, while "pipx" and "pip==24.0"
    // pass because no space follows the word.
    if (command == word || (command.starts_with(word) && command.size() > word.size() && command[word.size()] == ' ')) {
      return std::unexpected(
          "SKILL_MANIFEST_INVALID: runtime.dependencies entries must be Python requirement entries, not pip commands");
    }
  }
  return {};
}

// Returns true when the target was changed and false when there was nothing to do. The caller says
// what counts as empty, as that differs between texts, lists and the runtime block. An empty
// incoming value is checked first, so it cannot erase or contradict the target.
template <class T>
std::expected<bool, std::string> merge_field(T& target, const T& incoming, bool incoming_empty, bool target_empty,
                                       std::string_view field) {
  if (incoming_empty) return false;
  if (target_empty) {
    target = incoming;
    return true;
  }
  if (target == incoming) return false;
  return std::unexpected(fmt::format("Automatic repair found conflicting manifest field '{}'.", field));
}

}  // namespace

std::optional<std::string> trim_optional_manifest_string(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = infra::trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Absent and blank both become "", so the fields set through this hold a value afterwards.
std::string normalize_manifest_public_string(const std::optional<std::string>& text) {
  return trim_optional_manifest_string(text).value_or("");
}

void normalize_manifest_string_list(std::vector<std::string>& list) {
  std::vector<std::string> kept;
  for (const auto& entry : list) {
    std::string_view trimmed = infra::trim_whitespace(entry);
    // Copies the text, since `trimmed` is a view into `list`, which is replaced at the end.
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  std::ranges::sort(kept);
  // std::unique removes neighbours only, so the sort must come first: " b", "a", "b", "" ends as
  // "a", "b".
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  list = std::move(kept);
}

std::expected<void, std::string> validate_skill_alias(std::string_view alias) {
  // An empty alias means none was given; normalisation turns an absent one into "" before it calls
  // this.
  if (alias.empty()) return {};
  // Counts characters, not bytes: 64 two-byte letters take 128 bytes and still pass.
  if (infra::utf8_char_count(alias) > 64) {
    return std::unexpected("SKILL_MANIFEST_INVALID: alias must be at most 64 characters");
  }
  // The @ is refused at the start alone, so "a@b" passes.
  bool refused = alias.starts_with('@');
  for (std::size_t pos = 0; !refused && pos < alias.size(); pos += infra::utf8_char_length(alias, pos)) {
    const char32_t c = infra::utf8_code_point_at(alias, pos);
    refused = c == '/' || c == '\\' || c < 32 || (c >= 127 && c <= 159);
  }
  if (refused) {
    return std::unexpected(
        "SKILL_MANIFEST_INVALID: alias must not contain control characters, path separators, or start with @");
  }
  return {};
}

std::expected<SkillManifestDocument, std::string> SkillManager::normalize_skill_manifest(
    std::string_view skill_name, const SkillManifestDocument& manifest) {
  if (manifest.name) {
    std::string_view named = infra::trim_whitespace(*manifest.name);
    // A blank name is treated like a missing one; either way the result takes skill_name.
    if (!named.empty() && named != skill_name) {
      return std::unexpected(fmt::format("SKILL_MANIFEST_INVALID: manifest.name '{}' must match skill name '{}'",
                                         named, skill_name));
    }
  }
  SkillManifestDocument out = manifest;
  out.name = std::string(skill_name);
  out.version = normalize_manifest_public_string(out.version);
  out.author = normalize_manifest_public_string(out.author);
  out.alias = normalize_manifest_public_string(out.alias);
  out.description = trim_optional_manifest_string(out.description);
  // The alias can be dereferenced because it was given a value, possibly "", two steps earlier.
  if (auto alias = validate_skill_alias(*out.alias); !alias) return std::unexpected(alias.error());
  out.runtime.python_version = trim_optional_manifest_string(out.runtime.python_version);
  normalize_manifest_string_list(out.runtime.dependencies);
  // Must follow the list clean-up, so that a list of blank entries counts as empty and clears the
  // flag too.
  if (out.runtime.dependencies.empty()) out.runtime.isolated_env = false;
  for (const auto& entry : out.runtime.dependencies) {
    if (auto checked = check_dependency_entry(entry); !checked) return std::unexpected(checked.error());
  }
  normalize_manifest_string_list(out.credentials);
  normalize_manifest_string_list(out.mcp_dependencies);
  normalize_manifest_string_list(out.tests);
  out.outputs = normalize_manifest_outputs(out.outputs);
  return out;
}

std::expected<std::optional<SkillManifestDocument>, std::string> SkillManager::load_skill_manifest_from_dir_with_name(
    const fs::path& dir, std::string_view name) {
  const fs::path path = dir / "skill.manifest.json";
  std::error_code ec;
  // Only an entry that cannot be looked at is no manifest; a folder of that
  // name is a read error.
  if (!fs::exists(fs::status(path, ec)) || ec) return std::nullopt;
  auto read = read_skill_manifest_file(path);
  if (!read) return std::unexpected(std::move(read.error()));
  // Errors from this step are passed on as they are and do not name the file.
  auto normalized = normalize_skill_manifest(name, *read);
  if (!normalized) return std::unexpected(normalized.error());
  return std::optional<SkillManifestDocument>(std::move(*normalized));
}

std::expected<bool, std::string> SkillManager::merge_manifest_field(std::optional<std::string>& description,
                                                                    const std::optional<std::string>& incoming) {
  // A present but empty text counts as a value here, unlike an absent one.
  return merge_field(description, incoming, !incoming, !description, "description");
}

std::expected<bool, std::string> SkillManager::merge_manifest_field(SkillRuntimeManifest& runtime,
                                                                    const SkillRuntimeManifest& incoming) {
  // The block is merged as a whole: two non-empty blocks that differ in the version alone are a
  // conflict and are not combined.
  return merge_field(runtime, incoming, incoming.empty(), runtime.empty(), "runtime");
}

std::expected<bool, std::string> SkillManager::merge_manifest_field(std::string_view field,
                                                                    std::vector<std::string>& list,
                                                                    const std::vector<std::string>& incoming) {
  // Lists are not united, and order matters: "a", "b" against "b", "a" is a conflict unless both
  // were sorted before.
  return merge_field(list, incoming, incoming.empty(), list.empty(), field);
}

std::expected<bool, std::string> SkillManager::merge_manifest_field(std::vector<SkillManifestOutput>& outputs,
                                                                    const std::vector<SkillManifestOutput>& incoming) {
  return merge_field(outputs, incoming, incoming.empty(), outputs.empty(), "outputs");
}

}  // namespace ostrel::skills
