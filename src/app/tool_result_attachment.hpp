#pragma once
// A file or image that a tool result offers the user for preview. Written as
// JSON text in progress items (keys in declared order) and as a JSON value in
// the stored tool-result envelope, from which it is also read back.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/payload.hpp"
#include "infra/text/json.hpp"

namespace ostrel::app {

enum class ToolResultAttachmentKind { image, file };

}  // namespace ostrel::app

template <>
struct ostrel::infra::EnumSpelling<ostrel::app::ToolResultAttachmentKind> {
  static constexpr std::string_view type_name = "ToolResultAttachmentKind";
  static constexpr std::array<std::string_view, 2> names{"image", "file"};
};

namespace ostrel::app {

struct ToolResultAttachmentPreviewSource {
  std::string source_type;
  std::string path_or_url;
  std::optional<std::string> mime;

  static constexpr infra::RecordForm form{.name = "ToolResultAttachmentPreviewSource", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("sourceType", r.source_type);
    f.required("pathOrUrl", r.path_or_url);
    f.optional("mime", r.mime);
  }
};

// Absent optional keys are left out when written.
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

  static constexpr infra::RecordForm form{.name = "ToolResultAttachment", .positional = true};
  static void describe(auto& f, auto& r) {
    f.required("artifactKey", r.artifact_key);
    f.required("kind", r.kind);
    f.optional("label", r.label);
    f.optional("sourceType", r.source_type);
    f.optional("pathOrUrl", r.path_or_url);
    f.optional("mime", r.mime);
    f.optional("imageRef", r.image_ref);
    f.optional("artifactRef", r.artifact_ref);
    f.optional("previewSource", r.preview_source);
    f.optional("origin", r.origin);
    f.defaulted("previewable", r.previewable);
  }
  static std::expected<ToolResultAttachment, std::string> from_payload(const IpcJson& value) {
    return infra::read_json<ToolResultAttachment>(value);
  }
};

// Value form for the stored envelope: the same keys and values, held sorted.
infra::Json to_json_value(const ToolResultAttachment& attachment);
std::expected<ToolResultAttachment, std::string> read_tool_result_attachment(const infra::Json& value);

}  // namespace ostrel::app
