// Export: a skill's folder written as a package in the exports folder, and
// the archive writer packing a folder's packable files.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "infra/files/atomic_file.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/zip_archive.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skill_manager.hpp"
#include "skills/skill_path_policy.hpp"

namespace ostrel::skills {
namespace {

namespace fs = std::filesystem;

// Tells which file or folder names stay out of a package. The collector asks this for each entry
// before looking further, so a hidden folder such as `.git` is dropped with everything below it.
bool is_left_out_name(std::string_view name) { return name.starts_with('.') || name == "__pycache__"; }

// Looks at the text after the last dot, in any letter case: `mod.PYC` gives `pyc` and is byte
// code. A name without a dot, or with its last dot in front, has no extension here. An extension
// that is not valid UTF-8 counts as ordinary, so that file is packed.
bool is_byte_code(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return infra::is_valid_utf8(extension) && infra::is_one_of(infra::ascii_lowercase(extension), {"pyc", "pyo"});
}

// Picks a free name and creates the file in one exclusive step, so two
// exports at the same moment never share a package file.
std::expected<fs::path, std::string> claim_package_path(const fs::path& folder, std::string_view name) {
  // The name was free when it was looked up, but another export may take it before the open. Each
  // further attempt looks up a new name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path path = SkillManager::resolve_unique_skill_package_path(folder, name);
    // O_EXCL makes the open fail with EEXIST when anything already has this name, a dangling link
    // included, so success means the file was created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      // The empty file stays as the claim on the name. export_user_skill has the archive written
      // to this path and removes it when a later step fails.
      return path;
    }
    // Other errors, such as a folder without write permission, would not go away under another
    // name, so they end the loop at once.
    if (errno != EEXIST) return std::unexpected(std::generic_category().message(errno));
  }
  return std::unexpected(std::generic_category().message(EEXIST));
}

}  // namespace

// For "notes" this tries notes.skill, then notes_1.skill up to notes_999.skill, and after that a
// name with a random UUID, which is not looked up. Nothing is created: the name is free only at
// the moment of the look, which is why claim_package_path opens it exclusively.
fs::path SkillManager::resolve_unique_skill_package_path(const fs::path& folder, std::string_view name) {
  fs::path first = folder / fmt::format("{}.skill", name);
  if (!infra::entry_exists(first)) return first;
  for (int n = 1; n <= 999; ++n) {
    fs::path next = folder / fmt::format("{}_{}.skill", name, n);
    if (!infra::entry_exists(next)) return next;
  }
  return folder / fmt::format("{}_{}.skill", name, infra::uuid_v4());
}

// Adds the packable files below `folder` to `files` as paths relative to `root`, in the order the
// file system lists them; the archive writer sorts them afterwards. The first link, special file
// or read error ends the whole walk, and `files` may then be partly filled.
std::expected<void, std::string> SkillManager::collect_skill_archive_files_recursive(const fs::path& root,
                                                                                    const fs::path& folder,
                                                                                    std::vector<fs::path>& files) {
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return std::unexpected(error.message());
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::unexpected(error.message());
    // The name is tested before the file type, so a hidden symbolic link is skipped and does not
    // fail the export.
    if (is_left_out_name(infra::utf8_decode_lossy(it->path().filename().string()))) continue;
    // symlink_status does not follow links. With a plain status call a link would look like its
    // target, and a linked folder would be walked and packed.
    const fs::file_status status = fs::symlink_status(it->path(), error);
    if (error) return std::unexpected(error.message());
    const fs::path relative = it->path().lexically_relative(root);
    if (fs::is_directory(status)) {
      if (auto inner = collect_skill_archive_files_recursive(root, it->path(), files); !inner) return inner;
    } else if (fs::is_regular_file(status)) {
      const bool hidden = std::ranges::any_of(relative, [](const fs::path& part) {
        return is_left_out_name(infra::utf8_decode_lossy(part.string()));
      });
      if (!hidden && !is_byte_code(relative)) files.push_back(relative);
    } else if (fs::is_symlink(status)) {
      // The message shows the path inside the skill, such as `docs/link`, and falls back to the
      // full path when the entry does not lie below the root.
      const std::string shown = relative.empty() || *relative.begin() == ".." ? infra::path_text(it->path())
                                                                               : skill_path_slash_form(relative.string());
      return std::unexpected(
          fmt::format("SKILL_PACKAGE_PATH_FORBIDDEN: symbolic links are not supported while packaging ('{}')", shown));
    } else {
      // Sockets, pipes and devices stop the packaging, so the user learns that the folder cannot
      // be packed as it is.
      return std::unexpected(fmt::format("SKILL_PACKAGE_PATH_FORBIDDEN: unsupported file type while packaging ({})",
                                         it->path().string()));
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if the
  // folder were finished. Without this test a half-read folder would pass as complete.
  if (error) return std::unexpected(error.message());
  return {};
}

// Packs the packable files of `source` into `archive`. With root_name "notes" the entries lie in
// one top folder, as in `notes/SKILL.md`; without it, or with a blank one, they lie at the archive
// root. After a failure the caller clears up: export_user_skill removes the file,
// package_skill_source_dir its temporary folder.
std::expected<void, std::string> SkillManager::write_skill_package_archive(const fs::path& archive,
                                                                          const fs::path& source,
                                                                          const std::optional<std::string>& root_name) {
  std::error_code error;
  if (archive.has_parent_path()) {
    fs::create_directories(archive.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }
  auto writer = infra::ZipWriter::create(archive, std::chrono::system_clock::now());
  if (!writer) return std::unexpected(std::move(writer.error()));
  std::vector<fs::path> files;
  if (auto listed = collect_skill_archive_files_recursive(source, source, files); !listed) return listed;
  // Component by component, each by its bytes: a/b.txt before a-b.txt.
  std::ranges::sort(files);
  std::string prefix;
  if (root_name && !infra::is_all_whitespace(*root_name)) prefix = std::string(infra::trim_whitespace(*root_name)) + "/";
  for (const fs::path& file : files) {
    // Each file is held in memory whole while it is added, so the largest file sets the memory
    // needed.
    auto bytes = infra::read_file_bytes(source / file);
    if (!bytes) return std::unexpected(std::generic_category().message(bytes.error()));
    if (auto added = writer->add_file(prefix + skill_path_slash_form(file.string()), std::move(*bytes)); !added) {
      return added;
    }
  }
  return writer->finish();
}

// Checks the skill, claims a file name, writes the archive and reads it back as an import would.
// Markdown and manifest are checked before the name is claimed, so a skill that fails there leaves
// no file in the exports folder.
std::expected<ExportedSkillPackage, std::string> SkillManager::export_user_skill(std::string_view name) const {
  auto skill = get_user_visible_skill_info(name);
  if (!skill) return std::unexpected(std::move(skill.error()));
  if (!paths_.exports_dir) return std::unexpected("Skill package exports directory unavailable");
  std::error_code error;
  fs::create_directories(*paths_.exports_dir, error);
  if (error) return std::unexpected(error.message());
  if (auto markdown = read_validated_skill_markdown(*skill); !markdown) return std::unexpected(std::move(markdown.error()));
  if (auto manifest = load_skill_manifest_from_dir_with_name(skill->path, skill->name); !manifest) {
    return std::unexpected(std::move(manifest.error()));
  }
  auto package = claim_package_path(*paths_.exports_dir, skill->name);
  if (!package) return std::unexpected(std::move(package.error()));
  // The outcome of the removal is not reported, so the caller sees the error that led to it.
  auto discard = [&] { fs::remove(*package, error); };
  if (auto written = write_skill_package_archive(*package, skill->path, skill->name); !written) {
    discard();
    return std::unexpected(std::move(written.error()));
  }
  // Staging and validating the new file shows that it can be read back. Conflicts in the preview
  // do not matter here: a user skill being exported normally meets its own name as
  // USER_SKILL_EXISTS, and that is no failure.
  auto preview = preview_skill_package(*package, std::nullopt);
  if (!preview) {
    discard();
    return std::unexpected("SKILL_EXPORT_VALIDATION_FAILED: " + preview.error());
  }
  return ExportedSkillPackage{.skill = skill->name,
                              .source = skill->is_user_skill() ? "user" : "official",
                              .status = skill->disabled ? "disabled" : "active",
                              .package_path = infra::path_text(*package),
                              .package_format = preview->package_format,
                              .file_summary = preview->file_summary};
}

}  // namespace ostrel::skills
