#pragma once
// The images of an MCP tool result become session image assets: each
// "image" part of "content" with base64 "data", and each object of
// "structuredContent" shaped like one (base64 "data" with "type" "image" or
// an image "mimeType"), is saved into the session folder and registered, and
// the object then names the asset by "image_ref" in place of its data, so what
// the model and the stored copy read is the handle, not the bytes. A
// structured copy of a content image names the same asset. An image that
// cannot be saved keeps no data either and says why under "image_error".
// Any other base64 text longer than kMcpResultBase64MaxChars (audio, blobs)
// is replaced by "[redacted base64: N chars]".
#include <cstddef>
#include <string>
#include <string_view>

#include "infra/text/json.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::mcp {

inline constexpr std::size_t kMcpResultBase64MaxChars = 1024;

// The reference the n-th (1-based) image part of a call's result is
// registered under: "@image:mcp-<call key>-<n>". The call key names the call
// within the session (request, step and tool call id), since providers may
// reuse a tool call id from one turn to the next.
std::string mcp_result_image_ref(std::string_view call_key, std::size_t position);

void store_mcp_result_images(runtime::ToolSessionState& session, std::string_view call_key, infra::Json& result);

}  // namespace ostrel::mcp
