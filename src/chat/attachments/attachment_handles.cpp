/*
 * Publishes attachments as handles in the session state and writes the same handles into the user
 * messages, so that state and text agree. It works in three passes: uploads and images for each
 * user message, folder mounts for the latest one, and "@package" for a repair flow. Upload handles
 * are computed from an attachment and its position, and the repair pass computes them again to
 * find stored metadata, so it can only reuse that metadata if the upload pass has run before it.
 */
#include "chat/attachments/attachment_handles.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <variant>

#include "chat/attachments/attachment_blocks.hpp"
#include "chat/attachments/attachment_metadata.hpp"
#include "chat/attachments/attachment_naming.hpp"
#include "chat/attachments/image_attachments.hpp"
#include "chat/attachments/text_local_files.hpp"
#include "chat/attachments/web_url.hpp"
#include "documents/attachment_types.hpp"
#include "documents/shadow_cache.hpp"
#include "infra/image_types.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/folder_mounts.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::chat {
namespace {

namespace fs = std::filesystem;
using namespace documents::document_text;  // attachment types and the shadow cache
using app::ChatAttachmentInput;

bool is_web_path(std::string_view path) { return path.starts_with("http://") || path.starts_with("https://"); }

// The file a local attachment path names ("~" expanded). Only absolute paths
// without NUL: a relative one would be read against the process's working
// folder, and a NUL would cut the path short where the system reads it.
std::optional<fs::path> local_attachment_path(std::string_view trimmed_path) {
  fs::path path = runtime::expand_tilde_path(trimmed_path);
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return std::nullopt;
  return path;
}

runtime::PathHandleEntry read_only_upload(fs::path path) {
  return {.resolved_path = std::move(path),
          .kind = runtime::PathHandleKind::upload,
          .readable = true,
          .writable = false,
          .expires_with_turn = false};
}

// Empty metadata is not passed on, so this function leaves whatever is already stored under the
// handle as it was.
void register_metadata_when_present(runtime::SessionState& session, const std::string& handle,
                                    const ChatAttachmentInput& attachment) {
  runtime::PathHandleMetadata metadata = build_attachment_path_handle_metadata(attachment);
  if (!metadata.empty()) runtime::register_path_handle_metadata(session, handle, std::move(metadata));
}

// A previewable image type named by the attachment's MIME type, else by the link's extension.
std::optional<std::string> remote_image_mime(const ChatAttachmentInput& entry, const std::string& url) {
  // A MIME type that is blank, unknown or without preview support does not settle the matter; the
  // link's extension is tried next. Either way the result is the type as the capability table
  // spells it, not as the attachment does.
  if (entry.mime_type && !infra::trim_whitespace(*entry.mime_type).empty())
    if (const auto* row = infra::capability_from_mime(*entry.mime_type); row && row->preview_supported)
      return row->mime_type;
  if (auto parsed = parse_web_url(url))
    if (const auto* row = infra::capability_from_extension(supported_attachment_extension(parsed->path));
        row && row->preview_supported)
      return row->mime_type;
  return std::nullopt;
}

runtime::SessionImageAsset image_asset(std::string image_ref, std::string source_type, std::string source,
                                       std::string origin_kind, std::optional<std::string> mime) {
  runtime::SessionImageAsset asset;
  asset.image_ref = std::move(image_ref);
  // `source_type`, `source` and `mime` each fill two places: they are copied on the first use and
  // moved on the last, so these assignments cannot be reordered freely.
  asset.source_type = source_type;
  asset.original_source = source;
  asset.origin_kind = std::move(origin_kind);
  asset.preferred_transport = "direct";
  asset.preview_source = {.source_type = std::move(source_type), .path_or_url = std::move(source), .mime = mime};
  asset.mime = std::move(mime);
  return asset;
}

// Keeps the relay upload of an earlier turn when the image is the same one.
void store_image_asset(runtime::SessionState& session, runtime::SessionImageAsset asset) {
  // The signed URL, its expiry and the relay key carry over together. If the source or its type
  // has changed under the same reference, the new asset starts without them, so an upload of one
  // image is not reused for another.
  if (auto old = session.image_assets.find(asset.image_ref); old != session.image_assets.end()) {
    const auto& earlier = old->second;
    if (earlier.image_ref == asset.image_ref && earlier.original_source == asset.original_source &&
        earlier.source_type == asset.source_type) {
      asset.latest_signed_url = earlier.latest_signed_url;
      asset.expires_at = earlier.expires_at;
      asset.relay_object_key = earlier.relay_object_key;
    }
  }
  // The key is copied out first because the asset that holds it is moved into the map by the next
  // call.
  std::string key = asset.image_ref;
  session.image_assets.insert_or_assign(std::move(key), std::move(asset));
}

// "pdf document", "md text", "skill package", or none.
std::optional<std::string> file_kind_label(const fs::path& path, const std::optional<std::string>& mime_type) {
  auto type = infer_attachment_original_type(path, mime_type);
  auto kind = infer_attachment_content_kind(path, mime_type);
  // Decided before the type is looked at, so a package gets its label even when no type could be
  // inferred; the other labels need both a type and a kind.
  if (kind == "skill_package") return "skill package";
  if (!type || !kind) return std::nullopt;
  if (*kind == "text") return *type + " text";
  if (*kind == "document") return *type + " document";
  return std::nullopt;
}

// Builds an attachment entry for a file the user only named in the text. A file name that is blank
// or not valid UTF-8 becomes "file", and a size that cannot be read stays unset rather than
// dropping the entry.
ChatAttachmentInput detected_attachment(const fs::path& path) {
  const std::string file_name = path.filename().native();
  std::string_view name = infra::trim_whitespace(file_name);
  ChatAttachmentInput attachment{
      .name = name.empty() || infra::first_utf8_fault(name) ? std::string("file") : std::string(name),
      .path = infra::utf8_sanitize(path.native()),
      .size = std::nullopt,
      .mime_type = infra::infer_vision_input_mime_type(path)};
  std::error_code error;
  if (const auto size = fs::file_size(path, error); !error) attachment.size = size;
  return attachment;
}

// The message's attachments, then the local files named in its text that are not attached already.
std::vector<ChatAttachmentInput> working_attachments(const app::ChatMessageInput& message) {
  std::set<std::string> seen;
  for (const auto& attachment : message.attachments) {
    const std::string_view path = infra::trim_whitespace(attachment.path);
    if (!path.empty() && !is_web_path(path)) seen.insert(local_path_dedupe_key(runtime::expand_tilde_path(path)));
  }
  // The message's own attachments keep their positions at the front and detected files follow. The
  // index is part of each handle, and the repair flow counts over `message.attachments` alone, so
  // putting detected files first would make its handle names differ from those registered here.
  std::vector<ChatAttachmentInput> entries = message.attachments;
  if (message.content.empty()) return entries;
  // The insert both tests and records: a path is new only the first time its key is seen, so a
  // file already attached, or accepted once from the text, is refused afterwards.
  auto unseen = [&seen](const fs::path& path) { return seen.insert(local_path_dedupe_key(path)).second; };
  for (const auto& path : find_local_files_in_text(message.content, unseen))
    entries.push_back(detected_attachment(path));
  return entries;
}

void register_message_attachments(runtime::SessionState& session, app::ChatMessageInput& message) {
  std::vector<AttachmentBlockItem> images;
  std::vector<AttachmentBlockItem> files;
  // Collected before this pass appends its own blocks, so the handles it is about to write are not
  // part of the text searched for files.
  const std::vector<ChatAttachmentInput> entries = working_attachments(message);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ChatAttachmentInput& entry = entries[i];
    const std::string_view path = infra::trim_whitespace(entry.path);
    // A skipped entry still uses up its index: with a blank path in second place, the third
    // attachment's handle still carries the number 3.
    if (path.empty()) continue;

    bool local_image = false;
    // The remote check comes first, so an image reachable by URL is stored as "remote" and only
    // the rest are considered as local images.
    if (auto url = remote_image_url_from_attachment(entry)) {
      store_image_asset(session, image_asset(image_ref_for_attachment(entry, i), "remote", *url, "user_remote",
                                             remote_image_mime(entry, *url)));
      images.push_back({image_ref_for_attachment(entry, i), entry.name});
    } else if (is_supported_image_attachment(entry)) {
      local_image = true;
      const fs::path expanded = runtime::expand_tilde_path(path);
      auto mime = infra::infer_vision_input_mime_type(expanded, entry.mime_type);
      store_image_asset(session, image_asset(image_ref_for_attachment(entry, i), "local",
                                             infra::utf8_sanitize(expanded.native()), "", std::move(mime)));
      images.push_back({image_ref_for_attachment(entry, i), entry.name});
    }

    // A web address has no local file to register. A remote image has been listed by now; any
    // other link gets neither a handle nor a line in the message.
    if (is_web_path(path)) continue;
    auto local = local_attachment_path(path);
    if (!local) continue;
    const std::string handle = upload_handle_for_attachment(entry, i);
    runtime::register_path_handle(session, handle, read_only_upload(*local));
    register_metadata_when_present(session, handle, entry);
    // The turn's list holds a handle once, even when two messages carry the same attachment at the
    // same position.
    if (std::ranges::find(session.turn_upload_handles, handle) == session.turn_upload_handles.end())
      session.turn_upload_handles.push_back(handle);
    // A local image keeps the upload handle registered above but is listed under the images only,
    // not a second time as a file.
    if (local_image) continue;

    const std::string_view name = infra::trim_whitespace(entry.name);
    std::string label = name.empty() ? std::string("attachment") : std::string(name);
    if (auto kind = file_kind_label(*local, entry.mime_type)) label += " [" + *kind + "]";
    files.push_back({handle, std::move(label)});
  }
  // The second call works on the result of the first, so images are listed before files. Both also
  // run with empty lists, in which case they just trim the text.
  message.content = append_attachment_block(message.content, "Attached images", images);
  message.content = append_attachment_block(message.content, "Attached file handles", files);
}

// The returned pointer refers into `flow_context` and is valid only as long as that object; null
// means there is no repair flow to serve.
const app::SkillFlowContext* repair_flow(const std::optional<app::ChatFlowContext>& flow_context) {
  if (!flow_context) return nullptr;
  const auto* flow = std::get_if<app::SkillFlowContext>(&flow_context->context);
  return flow && flow->mode == app::SkillFlowContextMode::repair_package ? flow : nullptr;
}

// The flow's own idea of where the package is: the first path it names.
std::optional<fs::path> repair_candidate_path(const app::SkillFlowContext& flow) {
  // The order of the fields is their priority. The first one that is set decides, and a blank
  // value there means no candidate.
  for (const auto* named : {&flow.package_path, &flow.repaired_package_path, &flow.original_package_path}) {
    if (!named->has_value()) continue;
    const std::string_view trimmed = infra::trim_whitespace(**named);
    if (trimmed.empty()) return std::nullopt;
    return runtime::expand_tilde_path(trimmed);
  }
  return std::nullopt;
}

}  // namespace

void register_upload_handles_for_user_messages(runtime::SessionState& session,
                                               std::vector<app::ChatMessageInput>& messages) {
  for (auto& message : messages)
    if (message.role == "user") register_message_attachments(session, message);
}

void register_folder_mounts_for_latest_user_message(runtime::SessionState& session,
                                                    std::vector<app::ChatMessageInput>& messages) {
  std::vector<AttachmentBlockItem> folders;
  for (auto& [handle, label] : runtime::available_folder_mount_handles(session.folder_mounts))
    folders.push_back({std::move(handle), std::move(label)});
  if (folders.empty()) return;
  // The reverse search finds the last user message even when other roles follow it; without a user
  // message the folders are not listed.
  auto latest = std::ranges::find(messages.rbegin(), messages.rend(), std::string("user"), &app::ChatMessageInput::role);
  if (latest != messages.rend()) latest->content = append_attachment_block(latest->content, "Selected folders", folders);
}

void register_package_handle_for_repair_flow(runtime::SessionState& session,
                                             const std::vector<app::ChatMessageInput>& messages,
                                             const std::optional<app::ChatFlowContext>& flow_context) {
  const app::SkillFlowContext* flow = repair_flow(flow_context);
  if (!flow) return;
  const std::optional<fs::path> candidate = repair_candidate_path(*flow);
  for (const auto& message : messages) {
    if (message.role != "user") continue;
    for (std::size_t i = 0; i < message.attachments.size(); ++i) {
      const ChatAttachmentInput& attachment = message.attachments[i];
      const std::string_view trimmed = infra::trim_whitespace(attachment.path);
      if (trimmed.empty()) continue;
      const fs::path expanded = runtime::expand_tilde_path(trimmed);
      // With a candidate path only an attachment at exactly that path counts, whatever its
      // extension. Without one, the first attachment that looks like a package is taken.
      if (candidate ? expanded != *candidate : !attachment_looks_like_skill_package(attachment)) continue;
      auto local = local_attachment_path(trimmed);
      // The first match settles the question: if its path is not usable, the function ends without
      // trying other attachments or the fallback below.
      if (!local) return;
      runtime::register_path_handle(session, "@package", read_only_upload(*local));
      register_metadata_when_present(session, "@package", attachment);
      // Metadata the upload pass stored for this same attachment is registered last, after the
      // freshly built one. The lookup works only because `i` is the same index that pass used.
      if (auto upload = session.path_handle_metadata.find(upload_handle_for_attachment(attachment, i));
          upload != session.path_handle_metadata.end())
        runtime::register_path_handle_metadata(session, "@package", runtime::PathHandleMetadata(upload->second));
      return;
    }
  }
  // Reached when no attachment matched. The flow's own path is then used only if it is absolute
  // and names an existing regular file (links are followed), and no metadata is registered with
  // it.
  std::error_code error;
  if (candidate && candidate->is_absolute() && fs::is_regular_file(fs::status(*candidate, error)) && !error)
    runtime::register_path_handle(session, "@package", read_only_upload(*candidate));
}

}  // namespace ostrel::chat
