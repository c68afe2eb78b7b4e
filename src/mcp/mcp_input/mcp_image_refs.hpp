#pragma once
// Images named by reference in MCP arguments (a session "@image:" reference,
// a path handle, an https URL) become the base64 data or URL the server's
// schema asks for; the helper members that named them are not sent.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/neighbour_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::mcp {

// Base64 the model types into the arguments itself, in characters after trimming.
inline constexpr std::size_t kMcpInlineImageBase64MaxChars = 4096;
// An image file read for an MCP call: enough for any image a vision payload
// carries, and never read past it.
inline constexpr std::uint64_t kMcpImageFileMaxBytes = 20ull * 1024 * 1024;

// The arguments to use from here on, or a structured tool error's text (or a
// path handle's failure text, unchanged).
std::expected<infra::Json, std::string> preflight_mcp_image_payload_refs(const runtime::ToolSessionState& session,
                                                                         const runtime::ResolvedMcpToolCall& call,
                                                                         const infra::Json& arguments);

// The file's bytes in standard base64, or a structured tool error's text
// ("MCP_IMAGE_REF_NOT_FOUND", "MCP_IMAGE_REF_NOT_FILE",
// "MCP_IMAGE_REF_UNSUPPORTED_TYPE", "MCP_IMAGE_TOO_LARGE",
// "MCP_IMAGE_REF_READ_FAILED", "MCP_IMAGE_REF_EMPTY").
std::expected<std::string, std::string> read_local_image_as_mcp_base64(const std::filesystem::path& path,
                                                                       std::optional<std::string_view> mime_type);

// Whether an argument name, normalised, is "image ref", "image path ref",
// "target image ref" or "target image path ref".
bool is_mcp_image_helper_field(std::string_view name);

}  // namespace ostrel::mcp
