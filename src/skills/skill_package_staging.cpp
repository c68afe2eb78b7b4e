// Staging a package: its entries listed and checked (names, links, sizes,
// layout, path policy, duplicates) before the first file is written, then
// extracted below the staging folder's `skill` folder.
#include <fcntl.h>

#include <fmt/format.h>

#include <chrono>
#include <set>
#include <system_error>

#include "infra/files/confined_open.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/files/zip_archive.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"
#include "skills/skill_paths.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Whether the stored name leaves the archive root: a NUL, an absolute name,
// or ".." climbing above the root anywhere along the way.
bool escapes_package_root(std::string_view name) {
  // The running depth may drop back to 0 but not below it: "a/../b" ends at 1 and passes here,
  // while "a/../../b" reaches -1 at its second ".." and is refused. The name is checked as stored,
  // before backslashes become slashes, so "..\x" counts as one plain component here and is refused
  // later by normalize_relative_path.
  if (name.find('\0') != std::string_view::npos || name.starts_with('/')) return true;
  long depth = 0;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (--depth < 0) return true;
    } else {
      ++depth;
    }
  }
  return false;
}

// Used for the declared sizes while listing and for the bytes really copied in extract_file, so
// both report the limit in the same words.
std::string too_large_text() { return fmt::format("SKILL_PACKAGE_TOO_LARGE: max {} bytes", max_skill_package_bytes); }

bool is_flat_marker(std::string_view first) {
  return infra::is_one_of(first, {"SKILL.md", "skill.manifest.json", "references", "scripts", "assets", "agents"});
}

// One file to extract. `index` finds the entry in the archive again after `path` has been
// normalised and perhaps stripped of its top folder; `declared` is the most bytes extract_file
// lets the entry yield.
struct ListedFile {
  std::string path;  // normalised, "/" separated
  std::uint64_t index = 0;
  std::uint64_t declared = 0;
};

std::string_view first_component(std::string_view path) { return path.substr(0, path.find('/')); }

// Expects a path that list_package_files, apply_layout and check_paths have passed. A failure can
// leave folders or a partly written file behind; stage_skill_package then removes the whole
// staging folder.
std::expected<void, std::string> extract_file(const infra::ZipReader& reader, const ListedFile& file,
                                              const fs::path& skill_dir) {
  auto parent = infra::open_parent_beneath(skill_dir, file.path, true, false);
  if (!parent) return std::unexpected(std::generic_category().message(parent.error()));
  // Mode 0600 gives read and write to the owner alone and no execute bit, also for files under
  // scripts/.
  auto fd = infra::open_beneath(skill_dir, file.path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return std::unexpected(std::generic_category().message(fd.error()));
  // An entry may yield no more than it declared: the declared sizes were
  // checked against the limit, so a size header that lies stops here.
  auto copied = reader.copy_entry(file.index, fd->get(), file.declared);
  if (!copied) return std::unexpected(std::move(copied.error()));
  if (copied->over_cap) return std::unexpected(too_large_text());
  return {};
}

// Reads entry metadata only and stops at the first entry it refuses. Directory entries count
// towards the entry limit but are otherwise skipped, so an archive of folders alone gives an empty
// list, which the caller has to handle.
std::expected<std::vector<ListedFile>, std::string> list_package_files(const infra::ZipReader& reader) {
  const std::uint64_t count = reader.entry_count();
  if (count > max_skill_package_entries) {
    return std::unexpected(fmt::format("SKILL_PACKAGE_TOO_MANY_ENTRIES: max {}", max_skill_package_entries));
  }
  std::vector<ListedFile> files;
  std::uint64_t total = 0;
  for (std::uint64_t index = 0; index < count; ++index) {
    auto entry = reader.entry(index);
    if (!entry) return std::unexpected(std::move(entry.error()));
    if (entry->directory) continue;
    if (escapes_package_root(entry->name)) {
      return std::unexpected(
          fmt::format("SKILL_PACKAGE_PATH_FORBIDDEN: archive entry '{}' escapes package root", entry->name));
    }
    if (entry->symlink) {
      return std::unexpected(
          fmt::format("SKILL_PACKAGE_PATH_FORBIDDEN: archive entry '{}' is a symbolic link", entry->name));
    }
    std::string name = entry->name;
    // Must come before the normalising, which splits at "/" only: "refs\a.md" becomes "refs/a.md"
    // and is then checked component by component.
    std::ranges::replace(name, '\\', '/');
    auto normalized = SkillManager::normalize_relative_path(name);
    if (!normalized) return std::unexpected(std::move(normalized.error()));
    // Written as a subtraction so that huge declared sizes cannot overflow the sum. `total` never
    // exceeds the limit, so the right side cannot wrap either. With 10 bytes left, an entry of 10
    // passes and one of 11 is refused.
    if (entry->size > max_skill_package_bytes - total) return std::unexpected(too_large_text());
    total += entry->size;
    // The division rounds up, which keeps the comparison exact without a multiplication. If the
    // factor were 100, an entry of 1001 bytes would need (1001 + 99) / 100 = 11 compressed bytes:
    // 10 is refused, 11 passes. Entries at or below the floor skip this test.
    if (entry->size > skill_package_expansion_floor &&
        entry->compressed_size < (entry->size + max_skill_package_expansion - 1) / max_skill_package_expansion) {
      return std::unexpected(fmt::format(
          "SKILL_PACKAGE_TOO_LARGE: entry '{}' expands more than {} times its compressed size", entry->name,
          max_skill_package_expansion));
    }
    files.push_back({std::move(*normalized), index, entry->size});
  }
  return files;
}

// Flat when a file's first component is a skill root name; otherwise every
// file must lie in the one top-level folder, which is dropped.
std::expected<void, std::string> apply_layout(std::vector<ListedFile>& files) {
  // One marker anywhere makes the whole package flat: with "SKILL.md" beside "demo/x.txt" both
  // paths stay as they are.
  if (std::ranges::any_of(files, [](const ListedFile& f) { return is_flat_marker(first_component(f.path)); })) {
    return {};
  }
  // Reads front(), so the list must not be empty. The name is copied because the loop erases the
  // prefix from that very first path; a view into it would no longer hold the folder name for the
  // later files.
  const std::string top(first_component(files.front().path));
  for (ListedFile& file : files) {
    const std::size_t slash = file.path.find('/');
    if (slash == std::string::npos) {
      return std::unexpected("SKILL_PACKAGE_LAYOUT_INVALID: top-level package directory must contain skill files");
    }
    if (file.path.substr(0, slash) != top) {
      return std::unexpected(
          "SKILL_PACKAGE_LAYOUT_INVALID: expected either flat package files or one top-level skill directory");
    }
    // Drops one level only: "demo/references/a.md" becomes "references/a.md". An error at a later
    // file leaves the earlier ones already shortened, so the list is of no use after a failure.
    file.path.erase(0, slash + 1);
  }
  return {};
}

std::expected<void, std::string> check_paths(const std::vector<ListedFile>& files) {
  for (const ListedFile& file : files) {
    if (auto allowed = validate_skill_relative_path_access(file.path, SkillPathAccessMode::Package); !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
  }
  // The views point into `files`, which stays unchanged while the set lives. Normalising has
  // already made "a//b" and "a/b" the same text, so such a pair is found here too.
  std::set<std::string_view> seen;
  for (const ListedFile& file : files) {
    if (!seen.insert(file.path).second) {
      return std::unexpected(fmt::format("SKILL_PACKAGE_DUPLICATE_PATH: package contains duplicate file '{}'", file.path));
    }
  }
  return {};
}

// Goes by the file name alone, in any ASCII case: "Demo.SKILL" gives "skill" and "a.tar.zip" gives
// "zip". ".zip" is refused because its dot starts the name, and "demo." because its extension is
// empty.
std::expected<std::string, std::string> package_format_of(const fs::path& package_path) {
  const std::string name = package_path.filename().string();
  const std::size_t dot = name.rfind('.');
  constexpr std::string_view unsupported = "SKILL_PACKAGE_FORMAT_UNSUPPORTED: expected .skill or .zip";
  if (dot == std::string::npos || dot == 0) return std::unexpected(std::string(unsupported));
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!infra::is_valid_utf8(extension)) return std::unexpected(std::string(unsupported));
  std::string format = infra::ascii_lowercase(extension);
  if (format != "zip" && format != "skill") return std::unexpected(std::string(unsupported));
  return format;
}

}  // namespace

// A failed removal is swallowed so that clean-up cannot replace the error being reported. A folder
// that is already gone is no error.
void remove_dir_quietly(const fs::path& dir) {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// The time and the UUID in the name keep concurrent stagings apart. The caller owns the folder and
// has to remove it.
std::expected<fs::path, std::string> SkillManager::create_temp_skill_package_dir(std::string_view purpose) {
  auto temp = infra::app_temp_dir();
  if (!temp) return std::unexpected(std::move(temp.error()));
  fs::path dir = *temp / fmt::format("ostrel_skill_package_{}_{}_{}", purpose, skill_folder_nanos(infra::now()),
                                     infra::uuid_v4());
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return std::unexpected(error.message());
  return dir;
}

// On success the caller takes over `staging_dir` and its removal; on failure the folder is removed
// here.
std::expected<StagedSkillPackage, std::string> SkillManager::stage_skill_package(const fs::path& package_path,
                                                                                 std::string_view purpose) {
  // Checked before the staging folder is made, so a wrong extension leaves nothing on disk.
  auto format = package_format_of(package_path);
  if (!format) return std::unexpected(std::move(format.error()));
  auto staging = create_temp_skill_package_dir(purpose);
  if (!staging) return std::unexpected(std::move(staging.error()));
  // Every failure after this point returns through here, otherwise the staging folder would stay
  // behind.
  auto fail = [&](std::string text) -> std::expected<StagedSkillPackage, std::string> {
    remove_dir_quietly(*staging);
    return std::unexpected(std::move(text));
  };

  const fs::path skill_dir = *staging / "skill";
  std::error_code error;
  fs::create_directory(skill_dir, error);
  if (error) return fail(error.message());
  auto reader = infra::ZipReader::open(package_path);
  if (!reader) return fail(std::move(reader.error()));
  auto files = list_package_files(*reader);
  if (!files) return fail(std::move(files.error()));
  // Has to precede apply_layout, which reads the first file.
  if (files->empty()) return fail("SKILL_PACKAGE_EMPTY: no files found in package");
  if (auto laid_out = apply_layout(*files); !laid_out) return fail(std::move(laid_out.error()));
  if (auto checked = check_paths(*files); !checked) return fail(std::move(checked.error()));
  // Starts only when the whole list has passed, so a bad last entry is refused before the first
  // file is written.
  for (const ListedFile& file : *files) {
    if (auto extracted = extract_file(*reader, file, skill_dir); !extracted) return fail(std::move(extracted.error()));
  }
  // Adds the resource folders a package did not bring.
  if (auto made = ensure_skill_base_dirs(skill_dir); !made) return fail(std::move(made.error()));
  return StagedSkillPackage{.package_format = std::move(*format), .skill_dir = skill_dir, .staging_dir = *staging};
}

// The alias code is the fallback, so an issue without a repair kind gets it as well.
std::string SkillManager::skill_package_issue_error_code(const SkillPackageIssue& issue) {
  if (issue.repair_kind == "unsupported_root_file") return "SKILL_PACKAGE_UNSUPPORTED_ROOT_FILE";
  if (issue.repair_kind == "legacy_manifest_alias_conflict") return "SKILL_PACKAGE_LEGACY_MANIFEST_ALIAS_CONFLICT";
  return "SKILL_PACKAGE_LEGACY_MANIFEST_ALIAS";
}

// Absent fields are written as null, so the object has the same keys for each issue. The text
// prefix is fixed; the specific code stands only in "error_code".
std::string structured_skill_package_issue_error(std::string_view error_code, const SkillPackageIssue& issue) {
  auto or_null = [](const std::optional<std::string>& text) {
    return text ? infra::OrderedJson(*text) : infra::OrderedJson(nullptr);
  };
  infra::OrderedJson object = infra::OrderedJson::object();
  object["error_code"] = std::string(error_code);
  object["failing_path"] = issue.failing_path;
  object["hint"] = issue.hint;
  object["kind"] = issue.kind;
  object["reason"] = or_null(issue.reason);
  object["repair_kind"] = or_null(issue.repair_kind);
  object["suggested_path"] = or_null(issue.suggested_path);
  return "SKILL_PACKAGE_PATH_FORBIDDEN: " + infra::json_dump(object);
}

SkillPackageIssue legacy_manifest_alias_issue(std::string_view path) {
  return SkillPackageIssue{.kind = "root_package_issue",
                           .repair_kind = "legacy_manifest_alias",
                           .failing_path = std::string(path),
                           .suggested_path = "skill.manifest.json",
                           .hint = fmt::format("Rename '{}' to 'skill.manifest.json' and rerun preview.", path),
                           .reason = "Known legacy manifest alias detected at the skill root."};
}

// Its repair kind is what skill_package_issue_error_code compares with, so the two strings must
// change together.
SkillPackageIssue legacy_manifest_alias_conflict_issue(std::string_view path) {
  return SkillPackageIssue{
      .kind = "root_package_issue",
      .repair_kind = "legacy_manifest_alias_conflict",
      .failing_path = std::string(path),
      .suggested_path = "skill.manifest.json",
      .hint = fmt::format(
          "Merge '{}' into 'skill.manifest.json' deliberately, then remove the legacy alias before retrying install.",
          path),
      .reason = fmt::format("Both '{}' and 'skill.manifest.json' exist at the skill root.", path)};
}

}  // namespace ostrel::skills
