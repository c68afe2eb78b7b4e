#pragma once
// The sidebar's preview of one skill file: Markdown and text whole (at most
// 1,000,000 bytes) with a Markdown file's front matter summarised, images up
// to 8,000,000 bytes as a data URL, anything else "binary". The kind is told
// from the extension and at most the first 8,192 bytes; a binary file is
// never read further. Nothing is written.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "infra/records/record.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_service.hpp"

namespace ostrel::chat {

struct SidebarSkillFrontmatterField {
  std::string key;  // a dotted key path
  std::string value;

  static constexpr infra::RecordForm form{.name = "SidebarSkillFrontmatterField"};
  static void describe(auto& f, auto& r) {
    f.required("key", r.key);
    f.required("value", r.value);
  }
  bool operator==(const SidebarSkillFrontmatterField&) const = default;
};

struct SidebarSkillFrontmatterPreview {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::vector<SidebarSkillFrontmatterField> extras;

  static constexpr infra::RecordForm form{.name = "SidebarSkillFrontmatterPreview"};
  static void describe(auto& f, auto& r) {
    f.optional("name", r.name);
    f.optional("description", r.description);
    f.defaulted("extras", r.extras);
  }
};

struct SidebarSkillFileContentResponse {
  std::string skill;
  std::string relative_path;
  std::string file_ref;       // "@skillfs:<skill>/<path>"
  std::string preview_kind;   // "markdown", "text", "image" or "binary"
  std::optional<std::string> content;
  std::optional<SidebarSkillFrontmatterPreview> frontmatter;
  std::uint64_t size_bytes = 0;
  std::string mime_hint;
  bool can_open_in_system_app = false;

  static constexpr infra::RecordForm form{.name = "SidebarSkillFileContentResponse"};
  static void describe(auto& f, auto& r) {
    f.required("skill", r.skill);
    f.required("relative_path", r.relative_path);
    f.required("file_ref", r.file_ref);
    f.required("preview_kind", r.preview_kind);
    f.nullable("content", r.content);
    f.optional("frontmatter", r.frontmatter);
    f.required("size_bytes", r.size_bytes);
    f.required("mime_hint", r.mime_hint);
    f.required("can_open_in_system_app", r.can_open_in_system_app);
  }
};

std::expected<SidebarSkillFileContentResponse, std::string> skill_read_impl(const skills::SkillService& service,
                                                                          const std::string& name,
                                                                          const std::string& relative_path);
std::expected<SidebarSkillFileContentResponse, std::string> read_skill_file_preview_from_service(
    const skills::SkillService& service, const skills::SkillInfo& skill, const std::string& relative_path);

std::string skill_mime_hint(const std::filesystem::path& path);
bool is_previewable_skill_image_extension(std::string_view lowered_extension);

std::optional<SidebarSkillFrontmatterPreview> extract_markdown_frontmatter_preview(std::string_view markdown);
void flatten_frontmatter_value(const std::string& key, const YAML::Node& value,
                               std::vector<SidebarSkillFrontmatterField>& fields);
std::optional<std::string> yaml_scalar_to_string(const YAML::Node& value);
std::optional<std::string> yaml_complex_to_compact_string(const YAML::Node& value);

}  // namespace ostrel::chat
