#pragma once
// A file or image that a tool result offers the user for preview. Written as
// JSON text in progress items (keys in declared order) and as a JSON value in
// the stored tool-result envelope, from which it is also read back.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "infra/ipc/payload_record.hpp"
#include "infra/text/json.hpp"

namespace ostrel::app {

using infra::IpcJson;

enum class ToolResultAttachmentKind { image, file };

}  // namespace ostrel::app

template <>
struct ostrel::infra::EnumSpelling<ostrel::app::ToolResultAttachmentKind> {
  static constexpr std::string_view type_name = "ToolResultAttachmentKind";
  static constexpr std::array<std::string_view, 2> names{"image", "file"};
};

namespace ostrel::app {

struct ToolResultAttachmentPreviewSource {
  std::string source_type;  // key "sourceType"
  std::string path_or_url;  // key "pathOrUrl"
  std::optional<std::string> mime;

  static std::expected<ToolResultAttachmentPreviewSource, std::string> from_payload(const IpcJson& value);
};

struct ToolResultAttachment {
  std::string artifact_key;
  ToolResultAttachmentKind kind = ToolResultAttachmentKind::file;
  std::optional<std::string> label;
  std::optional<std::string> source_type;
  std::optional<std::string> path_or_url;
  std::optional<std::string> mime;
  std::optional<std::string> image_ref;
  std::optional<std::string> artifact_ref;
  std::optional<ToolResultAttachmentPreviewSource> preview_source;
  std::optional<std::string> origin;
  bool previewable = false;

  static std::expected<ToolResultAttachment, std::string> from_payload(const IpcJson& value);
};

// Text form: keys in declared order, absent optional keys left out.
IpcJson to_payload(const ToolResultAttachmentPreviewSource& source);
IpcJson to_payload(const ToolResultAttachment& attachment);

// Value form for the stored envelope: the same keys and values, held sorted.
infra::Json to_json_value(const ToolResultAttachment& attachment);
std::expected<ToolResultAttachment, std::string> read_tool_result_attachment(const infra::Json& value);

}  // namespace ostrel::app
