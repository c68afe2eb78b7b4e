#pragma once
// The local half of sharing: the file a user shares (an HTML file of a chat
// session, or a skill package in the exports folder) found, checked and read
// for upload, and a skill package received from a share checked and staged in
// the `cache/skill-imports` folder under a name built here.
//
// Every path is confined: an HTML file must lie inside its session's folder
// (compared by whole components after resolving links) and must not itself
// be a link; a package must lie inside the exports folder; a staged package
// is written only into the imports folder, by one rename of a temporary file,
// so a failed stage leaves nothing behind. A package passes only when every
// entry's name stays inside the archive and some file entry is "SKILL.md".
// Staged packages are never removed here.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hub/hub_shared_resource_records.hpp"

namespace ostrel::hub {

inline constexpr std::uint64_t shared_html_max_bytes = 52428800;
inline constexpr std::uint64_t shared_skill_package_max_bytes = 20971520;

std::expected<PreparedSharedResourceUploadFile, std::string> prepare_shared_resource_upload_file_impl(
    const PrepareSharedResourceUploadFileRequest& request);

std::expected<StagedSharedSkillPackage, std::string> stage_shared_skill_package_impl(
    const StageSharedSkillPackageRequest& request);

// The canonical path of the request's HTML file inside its session folder.
std::expected<std::filesystem::path, std::string> resolve_shareable_html_path(
    const PrepareSharedResourceUploadFileRequest& request);
// The canonical path of a package inside the exports folder, its entries checked.
std::expected<std::filesystem::path, std::string> resolve_shareable_skill_package_path(std::string_view file_path);
// A candidate HTML file's canonical path, when it passes every check.
std::expected<std::filesystem::path, std::string> validate_candidate_share_file(const std::filesystem::path& candidate,
                                                                                const std::filesystem::path& session_root);
// Only plain components ("." dropped); anything else is refused.
std::expected<std::filesystem::path, std::string> validate_safe_relative_path(std::string_view text);
std::optional<std::filesystem::path> clean_base_path(const std::optional<std::string>& text,
                                                     const std::filesystem::path& session_root);
bool is_skill_package_path(const std::filesystem::path& path);
std::expected<void, std::string> validate_skill_package_zip_bytes(std::string_view bytes);
std::expected<std::filesystem::path, std::string> shared_skill_imports_dir();
std::expected<void, std::string> write_import_file_atomically(const std::filesystem::path& destination,
                                                              std::string_view bytes);
// At most `limit` + 1 bytes of the file (a file that grew is refused).
std::expected<std::string, std::string> read_shareable_file_with_limit(const std::filesystem::path& path,
                                                                       std::uint64_t limit);

}  // namespace ostrel::hub
