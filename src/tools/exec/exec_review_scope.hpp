#pragma once
// The folders an exec run's session may write to (the session folder and
// every writable path handle) or read (the session folder and every readable
// path handle: mounted folders, uploads, skill sources), and whether a script path lies within them
// once symbolic links are resolved. Reads the file system; changes nothing.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/session_state.hpp"

namespace ostrel::tools {

// Canonical where possible, else as recorded; sorted, without duplicates.
std::vector<std::string> collect_exec_writable_scope_roots(const runtime::ToolSessionState& state);
std::vector<std::string> collect_exec_readable_scope_roots(const runtime::ToolSessionState& state);

// The canonical path, or the canonical nearest existing ancestor joined with
// the part below it that does not exist yet; the path unchanged when no
// ancestor exists or it cannot be canonicalised.
std::filesystem::path canonicalize_exec_review_scope_path(const std::filesystem::path& path);

bool exec_review_candidate_is_within_scope(const std::filesystem::path& candidate,
                                           const std::vector<std::string>& roots);

// The text as a path when absolute, else joined to the working folder; no
// tilde expansion, no PATH search.
std::filesystem::path exec_review_candidate_path(std::string_view text, const std::filesystem::path& cwd);

}  // namespace ostrel::tools
