#pragma once
// Which files of a session folder are outputs the interface lists: their
// type, the folders the scan skips (the system's own records, caches, the
// work folders of an Office job that has no "final" folder), and how a path a
// chat record names becomes a file known to lie inside the session folder.
// Free functions; only the path checks touch the file system.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::runtime::session_outputs {

// "html", "ppt", "word", "excel", "pdf", "image", "zip" or "text", by the last
// extension of the final component (ASCII case ignored); none for anything else.
std::optional<std::string> file_type_for_path(const std::filesystem::path& path);

// The position of the type folder ("presentations", "spreadsheets",
// "documents") right after the first "outputs" or one further, when at least
// two components follow it.
std::optional<std::size_t> office_workflow_type_index(const std::vector<std::string>& components);

// The path's components as texts (invalid UTF-8 as U+FFFD), the root first.
std::vector<std::string> path_components(const std::filesystem::path& path);

// The walk filter: the root and files pass; a directory is skipped when it
// is a work folder of an Office job without a "final" folder, a dot folder,
// or one of the system's folders (scripts, caches, tool results).
bool should_descend_entry(const std::filesystem::path& path, std::size_t depth, bool is_directory);

bool is_visible_output_file(const std::filesystem::path& path);

// The file a raw path names (relative paths below the session folder) when it
// exists, is a regular file and lies inside the session folder; the path as
// built, not its canonical form.
std::optional<std::filesystem::path> resolve_candidate_path(const std::filesystem::path& session_dir,
                                                            std::string_view raw);

// The same with the session folder's canonical path worked out by the caller
// (a build resolves many paths of one folder).
std::optional<std::filesystem::path> resolve_candidate_path_in(const std::filesystem::path& session_dir,
                                                               const std::filesystem::path& canonical_session_dir,
                                                               std::string_view raw);

// resolve_candidate_path_in with the canonical path it checked, so a caller
// that keys by it need not resolve the path again.
struct ResolvedCandidatePath {
  std::filesystem::path path;
  std::filesystem::path canonical;
};
std::optional<ResolvedCandidatePath> resolve_candidate_in(const std::filesystem::path& session_dir,
                                                          const std::filesystem::path& canonical_session_dir,
                                                          std::string_view raw);

// Canonical path below (or equal to) the canonical folder, by whole components.
bool path_stays_in_session_root(const std::filesystem::path& session_dir, const std::filesystem::path& path);

std::optional<std::string> canonical_path_key(const std::filesystem::path& path);

// The path with links and "." / ".." resolved; none when it cannot be.
std::optional<std::filesystem::path> canonical_file_path(const std::filesystem::path& path);

// Milliseconds since the epoch, truncated; 0 before the epoch.
std::uint64_t metadata_modified_ms(const struct stat& metadata);

}  // namespace ostrel::runtime::session_outputs
