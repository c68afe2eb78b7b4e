#pragma once
// Transactional chunked writes: a model writes a large file in numbered
// appends to a hidden temporary file beside the target, then finishes with an
// optional SHA-256 check and one rename onto the target. Open writes live in
// the session state's `pending_file_writes`; nothing here takes a lock (one
// request per session runs its tool calls one after another).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::tools {

inline constexpr std::uint64_t file_write_chunk_target_bytes = 4096;
inline constexpr std::uint64_t file_write_recommended_append_max_bytes = 8192;
inline constexpr std::uint64_t file_write_chunk_max_bytes = 16384;
inline constexpr std::uint64_t file_write_append_payload_max_bytes = 32768;
inline constexpr std::uint64_t file_write_expiry_ms = 1'800'000;

// Each takes the call's whole input object (other keys are ignored) and
// answers the result object or the failure text.
std::expected<infra::Json, std::string> begin_write(runtime::ToolSessionState& session, const infra::Json& input);
std::expected<infra::Json, std::string> transactional_append(runtime::ToolSessionState& session,
                                                             const infra::Json& input);
std::expected<infra::Json, std::string> finish_write(runtime::ToolSessionState& session, const infra::Json& input);
std::expected<infra::Json, std::string> abort_write(runtime::ToolSessionState& session, const infra::Json& input);

// Drops the writes begun 30 minutes or more ago, deleting their temporary
// files; the files tool runs it first on every call.
void expire_stale_file_writes(runtime::ToolSessionState& session);

// The trimmed id, or the refusal of an empty or malformed one.
std::expected<std::string, std::string> validate_file_write_id(std::string_view write_id);
std::string unknown_file_write_id_error(std::string_view write_id);

}  // namespace ostrel::tools
