#pragma once
// Which of a result's paths and path handles best names its exact follow-up
// data: a row stream before a document, a document before other files,
// session files before uploads, shorter before longer. Lower ranks win.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

// The trimmed text when it may name follow-up data: an "@tool:" reference or
// anything holding a "/", but never the bare "@cwd", "@skill" or "@session".
std::optional<std::string> exact_followup_handle_candidate(std::string_view text);

// 0 row streams, 1 documents, 2 other, 3 search traces, 4 JSON, 5 folders, 7 empty.
std::uint8_t followup_handle_content_priority(std::string_view text);

// The last segment (split at "/" and ":", trailing "/" dropped) has no "."
// and names neither a file path nor an image reference.
bool looks_like_directory_like_handle(std::string_view text);

// 0 "@session/", 1 "@upload:" / "@persistent:", 2 "@tool:", 3 other paths, 4 the rest.
std::uint8_t exact_followup_handle_scope_priority(std::string_view text);

// The result's "path_handles" entries, in order, trimmed, blanks skipped:
// the handle texts (a text entry itself, else its "handle" text) and the
// `path` texts of its object entries. Anything else is skipped.
std::vector<std::string> collect_path_handle_texts(const infra::Json& result);
std::vector<std::string> collect_path_handle_paths(const infra::Json& result);

// `result_handle_paths` are the `path` values of the result's own
// `path_handles` entries; they and the output paths count only through the
// handle reference the session shows for them.
std::optional<std::string> select_display_ref(const runtime::ToolSessionState& session,
                                              const std::vector<std::string>& output_paths,
                                              const std::vector<std::string>& path_handles,
                                              const std::vector<std::string>& result_handle_paths);

}  // namespace ostrel::tools
