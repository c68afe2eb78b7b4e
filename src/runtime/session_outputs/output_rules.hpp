#pragma once
// Which files of a session folder are outputs the interface lists: their
// type, the folders the scan skips (the system's own records, caches, the
// work folders of an Office job that has no "final" folder), and how a path a
// chat record names becomes a file known to lie inside the session folder.
// Free functions; only the path checks touch the file system.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/files/unique_fd.hpp"

namespace ostrel::runtime::session_outputs {

// "html", "ppt", "word", "excel", "pdf", "image", "zip" or "text", by the last
// extension of the final component (ASCII case ignored); none for anything else.
std::optional<std::string> file_type_for_path(std::string_view path);

// The position of the type folder ("presentations", "spreadsheets",
// "documents") right after the first "outputs" or one further, when at least
// two components follow it.
std::optional<std::size_t> office_workflow_type_index(const std::vector<std::string>& components);

// The walk filter: the root and files pass; a directory is skipped when it
// is a work folder of an Office job without a "final" folder, a dot folder,
// or one of the system's folders (scripts, caches, tool results).
bool should_descend_entry(std::string_view path, std::size_t depth, bool is_directory);

bool is_visible_output_file(std::string_view path);

// The file a raw path names (relative paths below the session folder) when it
// exists, is a regular file and lies inside the session folder; the path as
// built, not its canonical form.
std::optional<std::filesystem::path> resolve_candidate_path(const std::filesystem::path& session_dir,
                                                            std::string_view raw);

// A session folder opened once for the many paths of a build: the folder as
// given, its canonical path and a descriptor (O_PATH) paths below it are
// looked up from; the folders below it that named files lie in are opened
// once each and kept (an errno where that failed). None when the folder is
// no directory or has no canonical path.
struct OpenedSessionFolder {
  std::filesystem::path folder;
  std::filesystem::path canonical;
  infra::UniqueFd fd;
  std::map<std::filesystem::path, std::expected<infra::UniqueFd, int>> subfolders = {};
};
std::optional<OpenedSessionFolder> open_session_folder(const std::filesystem::path& folder);

// The same for a folder of a parent already opened (the sessions folder):
// a folder that is a plain entry of the parent, no link, is opened from the
// parent's descriptor and its canonical path follows from the parent's.
std::optional<OpenedSessionFolder> open_session_folder_in(const OpenedSessionFolder& parent,
                                                          const std::filesystem::path& folder);

// resolve_candidate_path for an opened folder, with the canonical path it
// checked and, when the path met no link, the file's own metadata, so a
// caller that keys by the one and lists the other need not look again.
struct ResolvedCandidatePath {
  std::filesystem::path path;
  std::filesystem::path canonical;
  std::optional<struct stat> metadata;
};
std::optional<ResolvedCandidatePath> resolve_candidate_in(OpenedSessionFolder& folder, std::string_view raw);

// Canonical path below (or equal to) the canonical folder, by whole components.
bool path_stays_in_session_root(const std::filesystem::path& session_dir, const std::filesystem::path& path);

std::optional<std::string> canonical_path_key(const std::filesystem::path& path);

// The path with links and "." / ".." resolved; none when it cannot be.
std::optional<std::filesystem::path> canonical_file_path(const std::filesystem::path& path);

// Milliseconds since the epoch, truncated; 0 before the epoch.
std::uint64_t metadata_modified_ms(const struct stat& metadata);

}  // namespace ostrel::runtime::session_outputs
