/*
 * Builds the attachment list of one tool result from three sources in a fixed order: session
 * images referenced in the result, preview images found inside the result, then output files.
 * Every candidate goes through the same push step, which compares artifact keys and, for images,
 * an identity worked out from the session's assets or from the path. The first candidate for a
 * picture is the one kept, so the order of the sources decides which details survive.
 */
#include "tools/tool_context/tool_result_attachments.hpp"

#include "infra/image_types.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/utf8.hpp"
#include "tools/tool_context/image_artifacts.hpp"

namespace ostrel::tools {
namespace {

using app::ToolResultAttachment;

bool blank(std::string_view text) { return infra::trim_whitespace(text).empty(); }

std::string trimmed(std::string_view text) { return std::string(infra::trim_whitespace(text)); }

// The prefix keeps these identities apart from the "<source type>:<path>" ones made for images the
// session does not know.
std::string image_ref_identity(std::string_view image_ref) { return "image_ref:" + trimmed(image_ref); }

// `normalized` must already be normalised, since only the asset's side is normalised here. An
// asset matches through its preview, its original source or its latest signed URL; a reference
// that cannot be normalised matches nothing.
bool asset_names(const runtime::SessionImageAsset& asset, const std::string& normalized) {
  auto same = [&](std::string_view reference) { return normalize_image_identity_reference(reference) == normalized; };
  return same(asset.preview_source.path_or_url) || same(asset.original_source) ||
         (asset.latest_signed_url && same(*asset.latest_signed_url));
}

// The identity of the one session image the candidate names; none when no
// asset matches or the matches disagree.
std::optional<std::string> session_identity_of(const runtime::ToolSessionState& session, std::string_view candidate) {
  auto normalized = normalize_image_identity_reference(candidate);
  if (!normalized) return std::nullopt;
  std::optional<std::string> identity;
  for (const auto& [key, asset] : session.image_assets) {
    if (blank(asset.image_ref) || !asset_names(asset, *normalized)) continue;
    auto found = image_ref_identity(asset.image_ref);
    // Several assets may match as long as they carry the same image reference. With two different
    // references the picture is ambiguous, and the caller goes on to its next way of identifying
    // it.
    if (identity && *identity != found) return std::nullopt;
    identity = std::move(found);
  }
  return identity;
}

// Tries the strongest evidence first: the image's own reference, then a session asset matching its
// preview path or its plain path, and last the path itself. Returns none when there is no path or
// it cannot be normalised; such an image is then compared by artifact key alone.
std::optional<std::string> image_identity(const runtime::ToolSessionState& session, const ToolResultAttachment& image) {
  if (image.image_ref && !blank(*image.image_ref)) return image_ref_identity(*image.image_ref);
  const auto& preview = image.preview_source;
  if (!session.image_assets.empty()) {
    if (preview)
      if (auto identity = session_identity_of(session, preview->path_or_url)) return identity;
    if (image.path_or_url)
      if (auto identity = session_identity_of(session, *image.path_or_url)) return identity;
  }
  // The preview path is preferred to the plain one, as in the session lookup above.
  const std::string* path = preview ? &preview->path_or_url : image.path_or_url ? &*image.path_or_url : nullptr;
  if (path == nullptr) return std::nullopt;
  auto normalized = normalize_image_identity_reference(*path);
  if (!normalized) return std::nullopt;
  // The type comes from the preview, then from the attachment, then from the path, with a blank
  // one counting as missing. It is part of the identity, so a type " URL " with normalised path p
  // gives "url:p", and the same p under another type is a different image.
  std::string type;
  if (preview) type = trimmed(preview->source_type);
  if (type.empty() && image.source_type) type = trimmed(*image.source_type);
  if (type.empty()) type = source_type_from_path_or_url(*path);
  return infra::ascii_lowercase(type) + ":" + *normalized;
}

// Uses the image reference as artifact key, so the same session image cannot enter twice. The path
// is the original source while the label and preview come from the preview source, whose MIME type
// also fills in when the asset has none.
ToolResultAttachment session_image_attachment(const runtime::SessionImageAsset& asset,
                                              const std::optional<std::string>& artifact_ref) {
  ToolResultAttachment attachment;
  attachment.artifact_key = asset.image_ref;
  attachment.kind = app::ToolResultAttachmentKind::image;
  attachment.label = artifact_label_from_path_or_url(asset.preview_source.path_or_url);
  attachment.source_type = asset.source_type;
  attachment.path_or_url = asset.original_source;
  attachment.mime = asset.mime ? asset.mime : asset.preview_source.mime;
  attachment.image_ref = asset.image_ref;
  attachment.artifact_ref = artifact_ref;
  attachment.preview_source = app::ToolResultAttachmentPreviewSource{
      asset.preview_source.source_type, asset.preview_source.path_or_url, asset.preview_source.mime};
  attachment.origin = "session_image_asset";
  attachment.previewable = true;
  return attachment;
}

ToolResultAttachment output_file_attachment(const std::string& path, const std::optional<std::string>& artifact_ref) {
  ToolResultAttachment attachment;
  // The prefix keeps a file's key from clashing with an image reference, which is used as a key
  // without one.
  attachment.artifact_key = "file:" + path;
  attachment.kind = app::ToolResultAttachmentKind::file;
  attachment.label = artifact_label_from_path_or_url(path);
  attachment.source_type = source_type_from_path_or_url(path);
  attachment.path_or_url = path;
  attachment.artifact_ref = artifact_ref;
  attachment.origin = "output_path";
  attachment.previewable = false;
  return attachment;
}

}  // namespace

void push_unique_tool_result_attachment(const runtime::ToolSessionState& session, ToolResultAttachmentList& list,
                                        ToolResultAttachment attachment) {
  if (blank(attachment.artifact_key) || list.keys.contains(attachment.artifact_key)) return;
  if (attachment.kind == app::ToolResultAttachmentKind::image) {
    if (auto identity = image_identity(session, attachment)) {
      // The insert both tests and records the identity. An image dropped here leaves its key
      // unrecorded, because keys are stored only for attachments that enter the list.
      if (!list.image_identities.insert(std::move(*identity)).second) return;
    }
  }
  // The key must be copied into the set before the attachment is moved away on the next line.
  list.keys.insert(attachment.artifact_key);
  list.attachments.push_back(std::move(attachment));
}

std::vector<ToolResultAttachment> build_tool_result_attachments(const runtime::ToolSessionState& session,
                                                                const infra::Json& result,
                                                                const std::vector<std::string>& output_paths,
                                                                const std::optional<std::string>& artifact_ref) {
  ToolResultAttachmentList list;

  std::vector<std::string> refs;
  std::set<std::string> seen_refs;
  collect_image_refs_from_value(result, refs, seen_refs, 0);
  if (!session.image_assets.empty()) {
    for (const auto& ref : refs) {
      auto asset = session.image_assets.find(ref);
      // An unknown reference, or an asset with a blank preview path, is skipped here; the picture
      // may still enter through the two later sources.
      if (asset == session.image_assets.end() || blank(asset->second.preview_source.path_or_url)) continue;
      push_unique_tool_result_attachment(session, list, session_image_attachment(asset->second, artifact_ref));
    }
  }

  collect_preview_artifacts_from_value(session, result, list, artifact_ref, 0);

  for (const auto& path : output_paths) {
    // A path with a previewable image type is handled only as an image. If no image artifact can
    // be built from it, it is not listed as a plain file instead.
    if (auto mime = infra::preview_image_mime_from_path_or_url(path)) {
      if (auto image = build_image_artifact_from_preview_source(source_type_from_path_or_url(path), path, mime,
                                                                std::nullopt, std::nullopt, artifact_ref,
                                                                "output_path"))
        push_unique_tool_result_attachment(session, list, std::move(*image));
      continue;
    }
    // The trimmed path makes the key, so "a.csv" and " a.csv " are one file.
    auto file = trimmed(path);
    if (file.empty()) continue;
    push_unique_tool_result_attachment(session, list, output_file_attachment(file, artifact_ref));
  }
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // vector would be copied.
  return std::move(list.attachments);
}

}  // namespace ostrel::tools
