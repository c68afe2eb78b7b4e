#include "app/tool_result_attachment.hpp"

namespace ostrel::app {

using infra::IpcJson;
using infra::RecordReader;
using infra::payload_value;
using infra::put_if_present;

std::expected<ToolResultAttachmentPreviewSource, std::string> ToolResultAttachmentPreviewSource::from_payload(
    const IpcJson& value) {
  RecordReader reader(value, "ToolResultAttachmentPreviewSource");
  ToolResultAttachmentPreviewSource out;
  reader.required("sourceType", out.source_type);
  reader.required("pathOrUrl", out.path_or_url);
  reader.optional("mime", out.mime);
  return reader.finish(std::move(out));
}

std::expected<ToolResultAttachment, std::string> ToolResultAttachment::from_payload(const IpcJson& value) {
  RecordReader reader(value, "ToolResultAttachment");
  ToolResultAttachment out;
  reader.required("artifactKey", out.artifact_key);
  reader.required("kind", out.kind);
  reader.optional("label", out.label);
  reader.optional("sourceType", out.source_type);
  reader.optional("pathOrUrl", out.path_or_url);
  reader.optional("mime", out.mime);
  reader.optional("imageRef", out.image_ref);
  reader.optional("artifactRef", out.artifact_ref);
  reader.optional("previewSource", out.preview_source);
  reader.optional("origin", out.origin);
  reader.defaulted("previewable", out.previewable);
  return reader.finish(std::move(out));
}

IpcJson to_payload(const ToolResultAttachmentPreviewSource& source) {
  IpcJson out = IpcJson::object();
  out["sourceType"] = source.source_type;
  out["pathOrUrl"] = source.path_or_url;
  put_if_present(out, "mime", source.mime);
  return out;
}

IpcJson to_payload(const ToolResultAttachment& attachment) {
  IpcJson out = IpcJson::object();
  out["artifactKey"] = attachment.artifact_key;
  out["kind"] = payload_value(attachment.kind);
  put_if_present(out, "label", attachment.label);
  put_if_present(out, "sourceType", attachment.source_type);
  put_if_present(out, "pathOrUrl", attachment.path_or_url);
  put_if_present(out, "mime", attachment.mime);
  put_if_present(out, "imageRef", attachment.image_ref);
  put_if_present(out, "artifactRef", attachment.artifact_ref);
  put_if_present(out, "previewSource", attachment.preview_source);
  put_if_present(out, "origin", attachment.origin);
  out["previewable"] = attachment.previewable;
  return out;
}

infra::Json to_json_value(const ToolResultAttachment& attachment) { return infra::Json(to_payload(attachment)); }

std::expected<ToolResultAttachment, std::string> read_tool_result_attachment(const infra::Json& value) {
  return ToolResultAttachment::from_payload(IpcJson(value));
}

}  // namespace ostrel::app
