/*
 * Deletes reference folders that have no manifest, either one by path or all of a session's. Both
 * entry points open the results folder once and then test and remove entries relative to that
 * descriptor, with is_unfinished making the decision. A folder that cannot be opened or examined
 * is left alone without an error.
 */
#include "tools/tool_results/unfinished_artifacts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "infra/files/file_walk.hpp"
#include "infra/files/unique_fd.hpp"
#include "tools/tool_results/artifact_folder.hpp"

namespace ostrel::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view reference_prefix = "tr_";

// O_NOFOLLOW makes a symbolic link fail and O_DIRECTORY a plain file; the caller then sees an
// empty descriptor.
infra::UniqueFd open_folder_at(int parent, const char* name) {
  return infra::UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A reference's folder (a real folder, not a link) without a manifest.
bool is_unfinished(int results_fd, const std::string& name) {
  // The prefix test also drops "." and "..", which readdir lists too.
  if (!std::string_view(name).starts_with(reference_prefix)) return false;
  const infra::UniqueFd folder = open_folder_at(results_fd, name.c_str());
  if (!folder) return false;
  struct stat info {};
  const std::string manifest(manifest_file_name);
  // Only ENOENT proves the manifest absent; any other error, such as denied access, keeps the
  // folder. A dangling link of that name counts as present, since the link itself is examined.
  return ::fstatat(folder.get(), manifest.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

infra::UniqueFd open_results_folder(const fs::path& results) {
  const infra::UniqueFd parent(::open(results.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return {};
  return open_folder_at(parent.get(), results.filename().c_str());
}

}  // namespace

void remove_unfinished_artifact_folder(const fs::path& folder) {
  const infra::UniqueFd results = open_results_folder(folder.parent_path());
  const std::string name = folder.filename().string();
  if (results && is_unfinished(results.get(), name)) (void)infra::remove_entry_at(results.get(), name.c_str());
}

std::size_t remove_unfinished_artifact_folders(const fs::path& session_dir) {
  const infra::UniqueFd results = open_results_folder(session_dir / tool_results_folder_name);
  if (!results) return 0;
  // Names are gathered first and removed after the listing is closed, so the directory does not
  // change while it is being read.
  std::vector<std::string> unfinished;
  {
    // closedir closes the descriptor it was given, so the listing gets a duplicate and results
    // stays open for the removals.
    infra::UniqueFd listed(::fcntl(results.get(), F_DUPFD_CLOEXEC, 0));
    DIR* listing = listed ? ::fdopendir(listed.get()) : nullptr;
    if (!listing) return 0;
    listed.release();  // the listing owns it now
    while (dirent* item = ::readdir(listing))
      if (std::string name = item->d_name; is_unfinished(results.get(), name)) unfinished.push_back(std::move(name));
    ::closedir(listing);
  }
  std::size_t removed = 0;
  for (const std::string& name : unfinished)
    if (infra::remove_entry_at(results.get(), name.c_str()) == 0) ++removed;
  return removed;
}

}  // namespace ostrel::tools
