#include "skills/skill_creation.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/text_lines.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_content_store.hpp"
#include "skills/skill_front_matter.hpp"
#include "skills/skill_history.hpp"
#include "skills/skill_paths.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view default_description = "User-created workflow skill.";

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(from, at);
    if (next == std::string_view::npos) {
      out += text.substr(at);
      return out;
    }
    out += text.substr(at, next - at);
    out += to;
    at = next + from.size();
  }
}

// The YAML node a tag marks: yaml-cpp keeps the value and only notes the tag.
bool is_blank_string(const YAML::Node& node) {
  if (!node.IsScalar()) return false;
  if (node.Tag() == "tag:yaml.org,2002:null" || (node.Tag() == "?" && node.Scalar() == "~")) return false;
  return infra::is_all_whitespace(node.Scalar());
}

bool is_missing_or_blank_description(const YAML::Node& mapping) {
  const YAML::Node value = mapping["description"];
  if (!value.IsDefined()) return true;
  if (value.IsNull()) return false;
  return is_blank_string(value);
}

}  // namespace

const std::string_view skill_starter_script =
    "#!/usr/bin/env python3\n"
    "\"\"\"User skill entry script.\"\"\"\n"
    "\n"
    "if __name__ == '__main__':\n"
    "    print('Skill script ready')\n";

SkillTemplate SkillTemplate::from_optional(const std::optional<std::string>& name) {
  const std::string lower = infra::ascii_lowercase(infra::trim_whitespace(name.value_or("basic")));
  return SkillTemplate{lower == "python" ? Python : Basic};
}

std::string skill_title_from_name(std::string_view name) {
  std::vector<std::string> pieces;
  std::string_view rest = name;
  while (true) {
    const std::size_t dash = rest.find('-');
    std::string piece(rest.substr(0, dash));
    if (!piece.empty()) {
      if (piece[0] >= 'a' && piece[0] <= 'z') piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
      pieces.push_back(std::move(piece));
    }
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  return infra::join_texts(pieces, " ");
}

std::string build_skill_scaffold(std::string_view name, std::string_view description, SkillTemplate skill_template) {
  return fmt::format(
      "---\n"
      "name: {}\n"
      "description: \"{}\"\n"
      "---\n"
      "\n"
      "# {}\n"
      "\n"
      "## Overview\n"
      "\n"
      "[TODO: 1-2 sentences explaining what this skill enables]\n"
      "\n"
      "## Structuring This Skill\n"
      "\n"
      "[TODO: Choose a structure that fits this skill: workflow-based, task-based, reference-guidelines, or "
      "capability-based.]\n"
      "\n"
      "## First Section\n"
      "\n"
      "[TODO: Add concrete procedures and examples for repeated execution.]\n"
      "\n"
      "## Resources (optional)\n"
      "\n"
      "- `scripts/`: deterministic executable helpers\n"
      "- `references/`: docs loaded on demand\n"
      "- `assets/`: output templates/static files\n"
      "\n"
      "Template: `{}`\n",
      name, replace_all(description, "\"", "\\\""), skill_title_from_name(name),
      skill_template.kind == SkillTemplate::Python ? "python" : "basic");
}

std::pair<std::string, bool> SkillManager::autofill_frontmatter_description_if_missing(std::string_view markdown,
                                                                                      std::string_view description) {
  const std::pair<std::string, bool> unchanged{std::string(markdown), false};
  auto match = skill_md_frontmatter_regex().find(markdown);
  if (!match) return unchanged;
  const std::string body(match->group(1));
  YAML::Node front;
  try {
    front = YAML::Load(body);
  } catch (const YAML::Exception&) {
    return unchanged;
  }
  if (!front.IsMap() || !is_missing_or_blank_description(front)) return unchanged;

  const std::string line =
      "description: \"" + replace_all(replace_all(description, "\\", "\\\\"), "\"", "\\\"") + "\"";
  std::string new_body;
  if (front["description"].IsDefined()) {
    // The blank entry takes the text in place, so one `description` remains;
    // every other line keeps its bytes.
    bool replaced = false;
    std::string_view rest = body;
    while (true) {
      const std::size_t feed = rest.find('\n');
      const std::string_view original = rest.substr(0, feed);
      const bool top_level = !original.empty() && original.front() != ' ' && original.front() != '\t';
      if (!replaced && top_level && original.starts_with("description:")) {
        new_body += line;
        if (original.ends_with('\r')) new_body += '\r';
        replaced = true;
      } else {
        new_body += original;
      }
      if (feed == std::string_view::npos) break;
      new_body += '\n';
      rest.remove_prefix(feed + 1);
    }
    if (!replaced) return unchanged;
    new_body += '\n';
  } else {
    new_body = body;
    if (!new_body.ends_with('\n')) new_body += '\n';
    new_body += line + "\n";
  }
  const std::string_view whole = match->group(0);
  const std::size_t start = static_cast<std::size_t>(whole.data() - markdown.data());
  std::string text(markdown.substr(0, start));
  text += "---\n" + new_body + "---";
  if (whole.ends_with('\n')) text += '\n';
  text += markdown.substr(start + whole.size());
  return {std::move(text), true};
}

std::expected<std::string, std::string> SkillManager::rewrite_frontmatter_name(std::string_view markdown,
                                                                               std::string_view name) {
  auto match = skill_md_frontmatter_regex().find(markdown);
  if (!match) return std::unexpected("SKILL_VALIDATION_ERROR: SKILL.md must contain YAML frontmatter");
  const std::string_view whole = match->group(0);
  const std::string_view block = match->group(1);
  std::vector<std::string> lines;
  bool replaced = false;
  for (std::string_view line : infra::split_lines_without_cr(block)) {
    const bool top_level = !line.empty() && line.front() != ' ' && line.front() != '\t';
    if (top_level && infra::trim_whitespace_start(line).starts_with("name:")) {
      lines.push_back(fmt::format("name: {}", name));
      replaced = true;
    } else {
      lines.emplace_back(line);
    }
  }
  if (!replaced) lines.insert(lines.begin(), fmt::format("name: {}", name));
  const std::size_t start = static_cast<std::size_t>(whole.data() - markdown.data());
  std::string text(markdown.substr(0, start));
  text += "---\n" + infra::join_texts(lines, "\n") + "\n---";
  if (whole.ends_with('\n')) text += '\n';
  text += markdown.substr(start + whole.size());
  return text;
}

std::expected<CreatedSkill, std::string> SkillManager::create_skill_with_progress(
    std::string_view name, SkillTemplate skill_template, const std::optional<std::string>& description,
    SkillMutationRequest request, const SkillMutationProgress& progress) const {
  if (!is_valid_skill_name(name)) return std::unexpected("INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  if (is_reserved_skill_name(name)) {
    return std::unexpected(fmt::format("SKILL_ALREADY_EXISTS: '{}' is an official reserved skill name", name));
  }
  if (!paths_.user_skills_root) return std::unexpected("User skills directory unavailable");
  const fs::path dir = *paths_.user_skills_root / fs::path(name);
  if (infra::entry_exists(dir)) return std::unexpected(fmt::format("SKILL_ALREADY_EXISTS: '{}'", name));
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return std::unexpected(error.message());
  if (auto made = ensure_skill_base_dirs(dir); !made) return std::unexpected(std::move(made.error()));

  const std::string text = description && !infra::is_all_whitespace(*description)
                               ? std::string(infra::trim_whitespace(*description))
                               : std::string(default_description);
  std::vector<std::string> warnings;
  if (request.skill_md) {
    auto [filled, changed] = autofill_frontmatter_description_if_missing(*request.skill_md, text);
    if (changed) {
      request.skill_md = std::move(filled);
      warnings.emplace_back("AUTO_FILLED_FRONTMATTER_DESCRIPTION");
    }
  }
  if (skill_template.kind == SkillTemplate::Python &&
      std::ranges::none_of(request.files, [](const SkillFilePatch& file) {
        std::string path(infra::trim_whitespace(file.path));
        std::ranges::replace(path, '\\', '/');
        return path == "scripts/main.py";
      })) {
    request.files.push_back({"scripts/main.py", std::string(skill_starter_script)});
  }
  const std::string scaffold = build_skill_scaffold(name, text, skill_template);
  auto applied = apply_mutation_in_place(name, dir, request, scaffold, std::move(warnings), progress);
  if (!applied) {
    fs::remove_all(dir, error);
    return std::unexpected(std::move(applied.error()));
  }
  if (auto recorded = set_disabled_state(name, false, std::nullopt); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  return CreatedSkill{.skill = SkillInfo{.name = std::string(name), .path = dir, .source = SkillSource::user},
                      .result = std::move(*applied)};
}

std::expected<fs::path, std::string> SkillManager::ensure_fork_name_available(std::string_view official_name,
                                                                              std::string_view fork_name) const {
  if (fork_name == official_name || is_reserved_skill_name(fork_name)) {
    return std::unexpected(fmt::format("SKILL_FORK_NAME_CONFLICT_OFFICIAL: '{}' is reserved by official skill", fork_name));
  }
  if (!paths_.user_skills_root) return std::unexpected("User skills directory unavailable");
  fs::path dir = *paths_.user_skills_root / fs::path(fork_name);
  if (infra::entry_exists(dir)) {
    return std::unexpected(fmt::format("SKILL_FORK_NAME_CONFLICT_USER: '{}' already exists", fork_name));
  }
  return dir;
}

std::expected<ForkedSkill, std::string> SkillManager::create_or_update_from_official_with_progress(
    std::string_view official_name, std::string_view fork_name, SkillMutationRequest request,
    const std::vector<std::string>& change_scope, const SkillMutationProgress& progress) const {
  if (!is_valid_skill_name(fork_name)) {
    return std::unexpected("INVALID_SKILL_NAME: use lowercase letters, numbers, '-' or '_'");
  }
  if (std::ranges::all_of(change_scope, [](const std::string& entry) { return infra::is_all_whitespace(entry); })) {
    return std::unexpected("SKILL_FORK_SCOPE_REQUIRED");
  }
  const auto skills = discover_all_skills();
  const auto found = skills.find(std::string(official_name));
  if (found == skills.end()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", official_name));
  const SkillInfo& official = found->second;
  if (official.is_user_skill()) {
    return std::unexpected(fmt::format("SKILL_UPDATE_FORBIDDEN: '{}' is not an official skill", official_name));
  }
  if (official.system_capability) {
    return std::unexpected(
        fmt::format("SKILL_SYSTEM_CAPABILITY: '{}' is a system capability and is not user-visible", official_name));
  }
  if (auto manifest = load_skill_manifest_from_dir_with_name(official.path, official_name); !manifest) {
    return std::unexpected(std::move(manifest.error()));
  }
  auto dir = ensure_fork_name_available(official_name, fork_name);
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (auto copied = copy_dir_recursive(official.path, *dir); !copied) return std::unexpected(std::move(copied.error()));
  if (auto made = ensure_skill_base_dirs(*dir); !made) return std::unexpected(std::move(made.error()));

  if (!request.skill_md) {
    auto bytes = SkillContentStore::read_file_with_manifest(*dir, "SKILL.md");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto fault = infra::first_utf8_fault(*bytes)) return std::unexpected(infra::describe_utf8_fault(*fault));
    auto renamed = rewrite_frontmatter_name(*bytes, fork_name);
    if (!renamed) return std::unexpected(std::move(renamed.error()));
    request.skill_md = std::move(*renamed);
  }
  if (!request.skill_manifest) {
    auto copied = load_skill_manifest_from_dir_with_name(*dir, official_name);
    SkillManifestDocument manifest = copied && *copied ? std::move(**copied) : SkillManifestDocument{};
    if (copied && *copied) manifest.name = std::string(fork_name);
    request.skill_manifest = std::move(manifest);
  }
  request.skill_manifest->extra_fields.erase("ostrel");

  auto applied = apply_mutation_in_place(fork_name, *dir, request, std::nullopt, {}, progress);
  if (!applied) {
    std::error_code error;
    fs::remove_all(*dir, error);
    return std::unexpected(std::move(applied.error()));
  }
  return ForkedSkill{.skill = SkillInfo{.name = std::string(fork_name), .path = *dir, .source = SkillSource::user},
                     .result = std::move(*applied),
                     .forked_from = std::string(official_name)};
}

std::expected<std::pair<SkillInfo, SkillMutationResult>, std::string> SkillManager::update_user_skill_with_progress(
    std::string_view name, const SkillMutationRequest& request, const SkillMutationProgress& progress) const {
  const auto skills = discover_all_skills();
  const auto found = skills.find(std::string(name));
  if (found == skills.end()) return std::unexpected(fmt::format("SKILL_NOT_FOUND: '{}'", name));
  const SkillInfo skill = found->second;
  if (!skill.is_user_skill()) {
    return std::unexpected(fmt::format("SKILL_UPDATE_FORBIDDEN: '{}' is official and cannot be updated", name));
  }
  const fs::path& dir = skill.path;
  if (auto made = ensure_skill_base_dirs(dir); !made) return std::unexpected(std::move(made.error()));
  auto backup = create_backup_dir(name);
  if (!backup) return std::unexpected(std::move(backup.error()));
  if (auto copied = copy_dir_recursive(dir, *backup); !copied) return std::unexpected(std::move(copied.error()));
  snapshot_skill_history(name, dir, "update");

  auto applied = apply_mutation_in_place(name, dir, request, std::nullopt, {}, progress);
  std::error_code error;
  if (applied) {
    fs::remove_all(*backup, error);
    return std::pair{skill, std::move(*applied)};
  }
  fs::remove_all(dir, error);
  if (auto back = copy_dir_recursive(*backup, dir); !back) {
    const std::string kept = paths_.trash_dir ? keep_backup_in_trash(*paths_.trash_dir, *backup, name) : std::string();
    return std::unexpected(fmt::format("SKILL_VALIDATION_ERROR: update failed and rollback failed: {} / {}{}",
                                       applied.error(), back.error(), kept));
  }
  fs::remove_all(*backup, error);
  return std::unexpected(std::move(applied.error()));
}

}  // namespace ostrel::skills
