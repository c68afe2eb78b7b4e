#pragma once
// The refs of the office tool: "@session/" and a path relative to the
// session folder, checked by their text alone (only plain names and "."
// after the prefix; "..", a leading "/" and NUL are refused), so a ref always
// names a place inside the session folder and never reaches the file system
// before it passes. Failures are office errors (office_error.hpp) carrying
// the caller's code, action, type and workspace ref.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/office/office_artifact_type.hpp"

namespace ostrel::tools {

// The trimmed value, or "OFFICE_BUILDER_REF_INVALID" naming the missing field.
std::expected<std::string, std::string> required_ref(const std::optional<std::string>& value, std::string_view field,
                                                     std::string_view action, OfficeArtifactType type);

// The ref's path relative to the session folder, names joined with "/", or
// one of three plain messages.
std::expected<std::string, std::string> session_relative_path(std::string_view ref);

std::expected<std::filesystem::path, std::string> resolve_session_ref(
    const std::filesystem::path& session_dir, std::string_view ref, std::string_view error_code,
    std::string_view action, OfficeArtifactType type, const std::optional<std::string>& workspace_ref,
    std::string_view repair_hint);

// Some segment of the ref's relative path is exactly `segment`.
std::expected<void, std::string> ensure_ref_contains_segment(std::string_view ref, std::string_view segment,
                                                             std::string_view error_code, std::string_view action,
                                                             OfficeArtifactType type,
                                                             const std::optional<std::string>& workspace_ref);

// `path` lies in the folder `segment` right below the workspace folder,
// compared by whole components and without following links.
std::expected<void, std::string> ensure_workspace_subpath(const std::filesystem::path& path,
                                                          const std::filesystem::path& workspace_dir,
                                                          std::string_view segment, std::string_view error_code,
                                                          std::string_view action, OfficeArtifactType type,
                                                          const std::optional<std::string>& workspace_ref);

// The ref without its trailing "/" followed by "/" and each segment stripped
// of "/" at both ends.
std::string ref_child(std::string_view ref, const std::vector<std::string_view>& segments);

}  // namespace ostrel::tools
