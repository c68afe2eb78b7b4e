#include "hub/hub_skill_extract.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "hub/hub_paths.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/hashing.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::hub {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view skill_marker = "SKILL.md";


bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// The last component of the install folder when it is UTF-8, else "hub-skill".
std::string folder_name(const fs::path& install_dir) {
  std::string name = install_dir.filename().string();
  if (name.empty() || name == "." || name == ".." || !infra::is_valid_utf8(name)) return "hub-skill";
  return name;
}



std::string entry_failure(std::uint64_t index, const std::string& reason) {
  return fmt::format("HUB_ZIP_ENTRY_READ_FAILED[{}]: {}", index, reason);
}

std::expected<void, std::string> write_entry_file(const infra::ZipReader& archive, std::uint64_t index,
                                                  const fs::path& target, std::uint64_t declared) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  infra::UniqueFd file{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666)};
  if (!file) return std::unexpected(errno_text(errno));
  auto copied = archive.copy_entry(index, file.get(), declared);
  if (!copied) return std::unexpected(entry_failure(index, copied.error()));
  if (copied->over_cap) return std::unexpected(entry_failure(index, "entry data exceeds its declared size"));
  return {};
}

}  // namespace

std::expected<HubSkillActivation, std::string> extract_zip_safe(const fs::path& package, const fs::path& install_dir,
                                                               const std::string& skill_id) {
  auto archive = infra::ZipReader::open(package);
  if (!archive) return std::unexpected("HUB_ZIP_OPEN_FAILED: " + archive.error());
  if (archive->entry_count() > hub_zip_max_entries) {
    return std::unexpected(fmt::format("HUB_ZIP_TOO_MANY_ENTRIES: max {}", hub_zip_max_entries));
  }
  const fs::path parent = install_dir.parent_path();
  if (parent.empty()) return std::unexpected(std::string("HUB_ZIP_DEST_INVALID"));
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected("HUB_ZIP_PARENT_MKDIR_FAILED: " + ec.message());

  const fs::path staging = parent / ("." + folder_name(install_dir) + ".staging-" + infra::uuid_v4());
  if (exists_no_follow(staging)) {
    fs::remove_all(staging, ec);
    if (ec) return std::unexpected("HUB_ZIP_STAGING_CLEANUP_FAILED: " + ec.message());
  }
  fs::create_directory(staging, ec);
  if (ec) return std::unexpected("HUB_ZIP_MKDIR_FAILED: " + ec.message());

  if (auto entries = extract_zip_entries_to_staging(*archive, staging, skill_id); !entries) {
    remove_quietly(staging);
    return std::unexpected(std::move(entries.error()));
  }
  if (auto root = normalize_extracted_skill_root(staging, skill_id); !root) {
    remove_quietly(staging);
    return std::unexpected(std::move(root.error()));
  }
  fs::remove(staging / "manifest.json", ec);
  return activate_hub_skill_staging(staging, install_dir);
}

std::expected<void, std::string> extract_zip_entries_to_staging(const infra::ZipReader& archive, const fs::path& staging,
                                                                const std::string& skill_id) {
  std::uint64_t total = 0;
  const std::uint64_t count = archive.entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto info = archive.entry(index);
    if (!info) return std::unexpected(entry_failure(index, info.error()));
    if (auto opens = archive.check_entry_opens(index); !opens) return std::unexpected(entry_failure(index, opens.error()));
    if (info->symlink) return std::unexpected(fmt::format("HUB_ZIP_SYMLINK_REJECTED: entry {}", index));
    if (info->size > UINT64_MAX - total) return std::unexpected(std::string("HUB_ZIP_TOO_LARGE"));
    total += info->size;
    if (total > hub_zip_max_total_bytes) {
      return std::unexpected(fmt::format("HUB_ZIP_TOO_LARGE: max {} bytes", hub_zip_max_total_bytes));
    }
    if (!entry_name_stays_inside(info->name)) {
      return std::unexpected(fmt::format("HUB_ZIP_PATH_TRAVERSAL: entry {} rejected for skill {}", index, skill_id));
    }
    const fs::path target = staging / info->name;
    if (!inside_by_components(target, staging)) {
      return std::unexpected(
          fmt::format("HUB_ZIP_PATH_ESCAPE: {} escapes install dir for skill {}", target.string(), skill_id));
    }
    if (info->name.ends_with('/')) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(ec.message());
      continue;
    }
    if (auto written = write_entry_file(archive, index, target, info->size); !written) return written;
  }
  return {};
}

std::expected<void, std::string> normalize_extracted_skill_root(const fs::path& staging, const std::string& skill_id) {
  std::error_code ec;
  if (fs::is_regular_file(staging / skill_marker, ec)) return {};
  std::vector<fs::path> items;
  fs::directory_iterator it(staging, ec);
  if (ec) return std::unexpected("HUB_ZIP_ROOT_READ_FAILED: " + ec.message());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = infra::utf8_sanitize(it->path().filename().native());
    if (name == ".DS_Store" || name == "__MACOSX") continue;
    items.push_back(it->path());
  }
  const auto invalid = [&] {
    return std::unexpected(fmt::format("HUB_ZIP_SKILL_ROOT_INVALID: {} must contain {} at the root", skill_id, skill_marker));
  };
  if (items.size() != 1 || !fs::is_directory(fs::symlink_status(items[0], ec)) ||
      !fs::is_regular_file(fs::symlink_status(items[0] / skill_marker, ec))) {
    return invalid();
  }
  const fs::path parent = staging.parent_path();
  if (parent.empty()) return std::unexpected(std::string("HUB_ZIP_STAGING_PARENT_INVALID"));
  const fs::path promotion = parent / ("." + skill_id + ".normalized-" + infra::uuid_v4());
  fs::rename(items[0], promotion, ec);
  if (ec) return std::unexpected("HUB_ZIP_PROMOTE_FAILED: " + ec.message());
  fs::remove_all(staging, ec);
  if (ec) {
    // The start-up housekeeping does not look for ".normalized-" folders.
    remove_quietly(promotion);
    return std::unexpected("HUB_ZIP_STAGING_REPLACE_FAILED: " + ec.message());
  }
  fs::rename(promotion, staging, ec);
  if (ec) {
    remove_quietly(promotion);
    return std::unexpected("HUB_ZIP_PROMOTE_ACTIVATE_FAILED: " + ec.message());
  }
  return {};
}

std::expected<HubSkillActivation, std::string> activate_hub_skill_staging(const fs::path& staging,
                                                                         const fs::path& install_dir) {
  const fs::path parent = install_dir.parent_path();
  if (parent.empty()) return std::unexpected(std::string("HUB_ZIP_DEST_INVALID"));
  HubSkillActivation activation{.install_dir = install_dir};
  std::error_code ec;
  if (exists_no_follow(install_dir)) {
    const fs::path backup = parent / ("." + folder_name(install_dir) + ".backup-" + infra::uuid_v4());
    fs::rename(install_dir, backup, ec);
    if (ec) {
      remove_quietly(staging);
      return std::unexpected("HUB_ZIP_BACKUP_FAILED: " + ec.message());
    }
    activation.backup = backup;
  }
  fs::rename(staging, install_dir, ec);
  if (ec) {
    std::error_code ignored;
    if (activation.backup) fs::rename(*activation.backup, install_dir, ignored);
    remove_quietly(staging);
    return std::unexpected("HUB_ZIP_ACTIVATE_FAILED: " + ec.message());
  }
  return activation;
}

void commit_hub_skill_activation(const HubSkillActivation& activation) {
  if (activation.backup) remove_quietly(*activation.backup);
}

std::expected<void, std::string> rollback_hub_skill_activation(const HubSkillActivation& activation) {
  std::error_code ec;
  fs::remove_all(activation.install_dir, ec);
  if (ec) return std::unexpected(ec.message());
  if (activation.backup) {
    fs::rename(*activation.backup, activation.install_dir, ec);
    if (ec) return std::unexpected(ec.message());
  }
  return {};
}

}  // namespace ostrel::hub
