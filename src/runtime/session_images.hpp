#pragma once
// The session's image assets as the interface lists them, images pasted into
// the chat box (saved under the session's `uploads/pasted` folder), and local
// images read as "data:" URLs for previews, and images a tool returned.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/records/record.hpp"
#include "infra/text/json.hpp"
#include "runtime/session_store.hpp"
#include "runtime/local_path_resolution.hpp"
#include "runtime/session_records.hpp"
#include "runtime/session_state.hpp"

namespace ostrel::runtime {

inline constexpr std::string_view kImageRefPrefix = "@image:";

struct RemoteImageExtension {
  std::string_view extension;
  std::string_view mime;
};

// The image types a remote figure's URL may name by its extension.
inline constexpr std::array<RemoteImageExtension, 6> kRemoteImageExtensions{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
}};

// The MIME type named by the extension of the URL path's last segment (png,
// jpg/jpeg, gif, bmp, webp); none for anything else or a text that is no URL.
std::optional<std::string> infer_remote_image_mime(std::string_view url);

// ASCII letters lowered and digits kept, every other run one "_", "_" trimmed;
// "image" when nothing is left.
std::string slugify_image_ref_component(std::string_view text);

// A figure of a fetched document not in the session yet, under
// "@image:{item slug}_{ordinal + 1}"; registers nothing.
SessionImageAsset make_document_fetch_image_asset(const std::string& item_id, std::uint64_t ordinal,
                                                  const std::string& url, const std::optional<std::string>& mime);

// The asset of one figure of a fetched document, found by (item id, ordinal)
// and refreshed to the given URL, or a new one registered in the session.
SessionImageAsset upsert_document_fetch_image_asset(ToolSessionState& session, const std::string& item_id,
                                                    std::uint64_t ordinal, const std::string& url,
                                                    const std::optional<std::string>& mime);

inline constexpr std::size_t kMaxPastedImages = 8;
inline constexpr std::uint64_t kMaxImageBytes = 20 * 1024 * 1024;

// One image pasted into the chat box, as the interface sends it.
struct PastedImageInput {
  std::optional<std::string> name;  // may be a path
  std::string mime_type;
  std::string data_base64;  // base64, or a whole "data:" URL
};

struct SavedPastedImage {
  std::string name;  // the display name
  std::string path;
  std::uint64_t size = 0;
  std::string mime_type;  // normalised

  bool operator==(const SavedPastedImage&) const = default;

  static constexpr infra::RecordForm form{.name = "SavedPastedImage"};
  static void describe(auto& f, auto& r) {
    f.required("name", r.name);
    f.required("path", r.path);
    f.required("size", r.size);
    f.required("mimeType", r.mime_type);
  }
};

struct LocalImagePreview {
  std::string mime_type;
  std::string data_url;
  std::uint64_t size_bytes = 0;

  bool operator==(const LocalImagePreview&) const = default;

  static constexpr infra::RecordForm form{.name = "LocalImagePreview"};
  static void describe(auto& f, auto& r) {
    f.required("mimeType", r.mime_type);
    f.required("dataUrl", r.data_url);
    f.required("sizeBytes", r.size_bytes);
  }
};

infra::OrderedJson saved_pasted_image_to_json(const SavedPastedImage& image);
infra::OrderedJson local_image_preview_to_json(const LocalImagePreview& preview);

struct Base64Image {
  std::string data;
  std::string mime_type;

  bool operator==(const Base64Image&) const = default;
};

// A local image read whole as base64 for a vision request; a leading "~" is
// expanded and the type comes from the file extension. No size limit:
// callers that need one apply it.
std::expected<Base64Image, std::string> read_local_image_as_base64(std::string_view path_bytes);

// The file to read an asset's bytes from: its staged copy when the image and
// its preview are both local and the preview path is not blank; otherwise
// its original source. Never fails.
std::string local_asset_upload_source_path(const SessionImageAsset& asset);

// The assets sorted by `image_ref` (bytes, ascending).
std::vector<SessionImageAsset> image_assets_to_vec(const std::map<std::string, SessionImageAsset>& assets);

// The compact JSON object {"code": ..., "message": ...} that a failed paste answers.
std::string pasted_images_error(std::string_view code, std::string_view message);

// Saves one image a tool returned as base64 into the session's
// "uploads/tool-images" folder and registers it under `image_ref` (replacing
// an asset of that reference). `position` numbers the file among the images
// of one result. A PNG is stored without its text chunks (words the tool's
// server may have put there); an image whose bytes hold one of the user's
// remembered credentials is refused. Fails with the paste checks' texts
// (type, base64, size), that refusal or a folder or write failure; nothing is
// registered then.
std::expected<SessionImageAsset, std::string> save_tool_result_image(ToolSessionState& session, std::string image_ref,
                                                                  std::string_view mime_type,
                                                                  std::string_view data_base64, std::size_t position);

// IPC command bodies.
std::expected<std::vector<SessionImageAsset>, std::string> get_session_image_assets_impl(SessionStore& store,
                                                             const std::string& session_id);
std::expected<std::vector<SavedPastedImage>, std::string> save_pasted_images_impl(
    SessionStore& store, const std::optional<std::string>& session_id,
    const std::vector<PastedImageInput>& images);
std::expected<LocalImagePreview, std::string> read_local_image_preview_impl(
    SessionStore& store, std::string_view path, const LocalPathBases& bases,
    const std::optional<std::string>& session_id);

}  // namespace ostrel::runtime
