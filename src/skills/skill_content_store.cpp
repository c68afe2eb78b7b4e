#include "skills/skill_content_store.hpp"

#include <fcntl.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_open.hpp"
#include "infra/files/path_status.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"

namespace ostrel::skills {

std::expected<std::optional<SkillManifestDocument>, std::string> SkillContentStore::read_manifest(
    const std::filesystem::path& skill_dir) {
  const std::filesystem::path path = skill_dir / "skill.manifest.json";
  if (!infra::is_existing_file(path)) return std::nullopt;
  auto read = read_skill_manifest_file(path);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<SkillManifestDocument>(std::move(*read));
}

bool SkillContentStore::is_manifest_path(std::string_view relative_path) {
  while (relative_path.ends_with('/')) relative_path.remove_suffix(1);
  return relative_path == "skill.manifest.json";
}

std::expected<std::string, std::string> SkillContentStore::read_file(const std::filesystem::path& skill_dir,
                                                                     const std::optional<SkillManifestDocument>&,
                                                                     std::string_view relative_path) {
  const std::filesystem::path relative(relative_path);
  bool escapes = relative_path.empty() || relative.is_absolute() || relative_path.find('\0') != std::string_view::npos;
  for (const auto& part : relative) escapes = escapes || part == "..";
  const std::string outside = fmt::format("skill file path '{}' is not inside the skill folder", relative_path);
  if (escapes) return std::unexpected(outside);
  // Opened beneath the skill folder, so a link inside it cannot lead the read outside.
  struct stat status {};
  auto fd = infra::open_file_beneath(skill_dir, relative, O_RDONLY, 0, &status);
  if (!fd) return std::unexpected(fd.error() == EXDEV ? outside : infra::open_error_text(fd.error()));
  auto bytes = infra::read_fd_bytes(fd->get(), infra::kDefaultReadMaxBytes, &status);
  if (!bytes) return std::unexpected(std::generic_category().message(bytes.error()));
  return std::move(*bytes);
}

std::expected<std::string, std::string> SkillContentStore::read_file_with_manifest(
    const std::filesystem::path& skill_dir, std::string_view relative_path) {
  auto manifest = read_manifest(skill_dir);
  if (!manifest) return std::unexpected(manifest.error());
  return read_file(skill_dir, *manifest, relative_path);
}

}  // namespace ostrel::skills
