#pragma once
// Where each Python script of a session came from, with the SHA-256 of its
// content when it was recorded. Records are kept under the script's
// provenance key, so every spelling of one file shares one record. The
// operations work on a state the caller owns and write no file.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/session_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

// The absolute canonical path of the existing part of `path` followed by the
// missing rest, as text. Refuses relative paths.
std::expected<std::string, std::string> normalize_script_provenance_key(const std::filesystem::path& path);

// A ".py" extension in any case ("run.PY" yes; "run.pyw", ".py", "run" no).
bool is_python_script_path(const std::filesystem::path& path);

// Reads the file in 8 KiB blocks; never holds it whole, and never reads past
// infra::kDefaultReadMaxBytes (a larger file, or one that grows past it while
// read, fails: "larger than the 256 MiB limit").
std::expected<std::string, std::string> compute_file_sha256_hex(const std::filesystem::path& path);

std::optional<SessionScriptProvenanceRecord> get_script_provenance(const ToolSessionState& state,
                                                                   const std::filesystem::path& path);

// Records the script anew (replacing any earlier record of the same file).
std::expected<SessionScriptProvenanceRecord, std::string> upsert_script_provenance_with_origin(
    ToolSessionState& state, const std::filesystem::path& path, SessionScriptProvenanceKind kind,
    std::optional<std::string_view> derived_from, std::optional<PathHandleKind> source_handle_kind,
    bool has_untrusted_origin);

bool remove_script_provenance(ToolSessionState& state, const std::filesystem::path& path);

// Removes the records of the folder and of everything below it (whole path
// components); gives how many were removed.
std::size_t remove_script_provenance_under(ToolSessionState& state, const std::filesystem::path& folder);

}  // namespace ostrel::runtime
