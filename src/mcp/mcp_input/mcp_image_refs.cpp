#include "mcp/mcp_input/mcp_image_refs.hpp"

#include <fmt/core.h>

#include <array>
#include <system_error>

#include "infra/hashing.hpp"
#include "infra/image_types.hpp"
#include "infra/text/utf8.hpp"
#include "infra/files/atomic_file.hpp"
#include "runtime/local_file_io.hpp"
#include "runtime/path_handles.hpp"
#include "mcp/mcp_input/json_schema/schema_normalization.hpp"
#include "runtime/session_images.hpp"
#include "mcp/mcp_input/mcp_input_schema_preflight.hpp"
#include "llm/structured_tool_error.hpp"

namespace ostrel::mcp {
namespace {

namespace fs = std::filesystem;
using infra::Json;

constexpr std::string_view kSessionImagePrefix = "@image:";
constexpr std::string_view kUrlPrefix = "https://";
constexpr std::string_view kFileRefHint = "Pass a valid @image:* reference or readable session/upload path handle.";

std::string image_error(std::string_view code, std::string_view reason, std::string_view hint,
                        const std::optional<Json>& extra = std::nullopt) {
  return llm::structured_runtime_error_with_extra(code, reason, hint, extra);
}

// The member's text, trimmed, when it is a string that is not blank.
std::optional<std::string> nonblank_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  auto text = infra::trim_whitespace(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string_view without_image_prefix(std::string_view reference) {
  if (reference.starts_with(kSessionImagePrefix)) reference.remove_prefix(kSessionImagePrefix.size());
  return reference;
}

const runtime::SessionImageAsset* find_session_image(const runtime::ToolSessionState& session,
                                                     const std::string& reference) {
  if (auto found = session.image_assets.find(reference); found != session.image_assets.end()) return &found->second;
  const auto wanted = without_image_prefix(reference);
  for (const auto& [_, asset] : session.image_assets)
    if (without_image_prefix(asset.image_ref) == wanted) return &asset;
  return nullptr;
}

struct ImageFields {
  std::string base64;              // the base64 property's exact name
  std::optional<std::string> url;  // the URL property's exact name, when the schema has one
};

std::expected<Json, std::string> with_file_data(Json outgoing, const ImageFields& fields, const fs::path& path,
                                                std::optional<std::string_view> mime_type) {
  auto data = read_local_image_as_mcp_base64(path, mime_type);
  if (!data) return std::unexpected(data.error());
  outgoing[fields.base64] = std::move(*data);
  return outgoing;
}

std::expected<Json, std::string> fill_from_reference(const runtime::ToolSessionState& session, Json outgoing,
                                                     const ImageFields& fields, const std::string& reference) {
  if (reference.starts_with(kUrlPrefix)) {
    if (!fields.url)
      return std::unexpected(image_error(
          "MCP_IMAGE_URL_UNSUPPORTED", "This MCP tool schema does not expose a URL field for image input.",
          "Pass a local @image:* reference or readable path handle so the runtime can inline the image payload."));
    outgoing[*fields.url] = reference;
    return outgoing;
  }

  if (const auto* asset = find_session_image(session, reference)) {
    if (fields.url && asset->source_type == "remote" && asset->original_source.starts_with(kUrlPrefix)) {
      outgoing[*fields.url] = asset->original_source;
      return outgoing;
    }
    // A remote image with a local preview copy counts as locally backed.
    if (asset->source_type == "local" || asset->preview_source.source_type == "local") {
      std::optional<std::string_view> mime;
      if (asset->mime) mime = *asset->mime;
      return with_file_data(std::move(outgoing), fields, runtime::local_asset_upload_source_path(*asset), mime);
    }
    return std::unexpected(
        image_error("MCP_IMAGE_REF_UNSUPPORTED_SOURCE",
                    fmt::format("Image reference '{}' is not backed by a local file.", reference),
                    "Use a local @image:* reference, readable path handle, or a URL when the MCP tool schema "
                    "exposes a URL field."));
  }

  if (reference.starts_with(kSessionImagePrefix))
    return std::unexpected(image_error("MCP_IMAGE_REF_NOT_FOUND",
                                       fmt::format("Image reference was not found in the current session: {}",
                                                   reference),
                                       "Use one of the current session's @image:* references."));
  // Path handles refuse what lies outside their root (".." segments, links out).
  auto path = runtime::resolve_handle_ref(session, reference, runtime::FsPathIntent::read);
  if (!path) return std::unexpected(path.error());
  return with_file_data(std::move(outgoing), fields, *path, std::nullopt);
}

}  // namespace

bool is_mcp_image_helper_field(std::string_view name) {
  static constexpr std::array<std::string_view, 4> helper_names{"image ref", "image path ref", "target image ref",
                                                                "target image path ref"};
  const auto normalized = normalize_schema_fragment(name);
  for (auto helper : helper_names)
    if (normalized == helper) return true;
  return false;
}

std::expected<Json, std::string> preflight_mcp_image_payload_refs(const runtime::ToolSessionState& session,
                                                                  const runtime::ResolvedMcpToolCall& call,
                                                                  const Json& arguments) {
  if (call.planning_profile.is_broker || !arguments.is_object()) return arguments;
  auto base64_property = schema_property_entry_by_normalized_name(call.input_schema, "target image base64");
  if (!base64_property) return arguments;
  ImageFields fields{base64_property->first, std::nullopt};
  if (auto url_property = schema_property_entry_by_normalized_name(call.input_schema, "url"))
    fields.url = url_property->first;

  Json outgoing = Json::object();
  for (const auto& [key, value] : arguments.items())
    if (!is_mcp_image_helper_field(key)) outgoing[key] = value;

  if (fields.url)
    if (auto given = arguments.find(*fields.url); given != arguments.end() && value_has_effective_content(*given))
      return outgoing;

  if (auto inline_data = arguments.find(fields.base64); inline_data != arguments.end())
    if (auto text = nonblank_text(*inline_data)) {
      const auto chars = infra::utf8_char_count(*text);
      if (chars <= kMcpInlineImageBase64MaxChars) return outgoing;
      return std::unexpected(image_error(
          "MCP_INLINE_IMAGE_BASE64_DISALLOWED",
          fmt::format("Inline image base64 in '{}' would make the MCP tool call too large ({} chars).",
                      fields.base64, chars),
          "Retry with target_image_ref pointing to the attached/session image; the runtime will convert it to "
          "target_image_base64 before calling the MCP server.",
          Json{{"server_name", call.server_name},
               {"mcp_original_name", call.original_name},
               {"base64_field", fields.base64},
               {"inline_chars", chars}}));
    }

  // The first helper member in key order that holds a reference.
  for (const auto& [key, value] : arguments.items()) {
    if (!is_mcp_image_helper_field(key)) continue;
    if (auto reference = nonblank_text(value)) return fill_from_reference(session, std::move(outgoing), fields, *reference);
  }
  return outgoing;
}

std::expected<std::string, std::string> read_local_image_as_mcp_base64(const fs::path& path,
                                                                       std::optional<std::string_view> mime_type) {
  const auto shown = path.string();
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status))
    return std::unexpected(image_error("MCP_IMAGE_REF_NOT_FOUND", fmt::format("Image file not found: {}", shown),
                                       kFileRefHint));
  if (!fs::is_regular_file(status))
    return std::unexpected(image_error("MCP_IMAGE_REF_NOT_FILE",
                                       fmt::format("Image reference does not point to a file: {}", shown),
                                       kFileRefHint));
  if (!infra::infer_vision_input_mime_type(path, mime_type))
    return std::unexpected(image_error("MCP_IMAGE_REF_UNSUPPORTED_TYPE",
                                       fmt::format("Unsupported image type: {}", shown),
                                       "Use a supported image file such as PNG, JPEG, GIF, WebP, or BMP."));

  auto too_large = [&](std::uint64_t size) {
    return image_error("MCP_IMAGE_TOO_LARGE",
                       fmt::format("Image file '{}' is too large for an MCP call ({} bytes; the limit is {} bytes).",
                                   shown, size, kMcpImageFileMaxBytes),
                       "Retry with a smaller image file.",
                       Json{{"size_bytes", size}, {"limit_bytes", kMcpImageFileMaxBytes}});
  };
  auto read_failed = [&](std::string_view why) {
    return image_error("MCP_IMAGE_REF_READ_FAILED", fmt::format("Failed to read image '{}': {}", shown, why),
                       "Retry with a readable image reference.");
  };
  auto file = runtime::open_local_regular_file(path);
  if (!file) return std::unexpected(read_failed(file.error()));
  if (file->size > kMcpImageFileMaxBytes) return std::unexpected(too_large(file->size));
  auto bytes = infra::read_fd_bytes(file->fd.get(), kMcpImageFileMaxBytes);
  // The file grew past the limit after its size was taken.
  if (!bytes && bytes.error() == infra::kFileTooLarge) return std::unexpected(too_large(runtime::current_size(*file)));
  if (!bytes) return std::unexpected(read_failed(runtime::system_error_text(bytes.error())));
  if (bytes->empty())
    return std::unexpected(image_error("MCP_IMAGE_REF_EMPTY", fmt::format("Image file is empty: {}", shown),
                                       "Retry with a non-empty image reference."));
  return infra::base64_encode(*bytes);
}

}  // namespace ostrel::mcp
