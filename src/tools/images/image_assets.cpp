/*
 * Turns an image source of several kinds into an asset in the session's map, keyed by its
 * reference. resolve_or_register_image_asset is the general entrance: it settles references first,
 * then path handles, and then lets the mode choose between URL and local path. Local files are
 * read, fingerprinted and staged before the map is touched, so a failure on the way leaves it
 * unchanged. URLs are matched against the document-fetch manifest before the stored assets, so a
 * document's figure keeps its own reference. Callers get a copy of the stored record, and changing
 * that copy does not change the session.
 */
#include "tools/images/image_assets.hpp"

#include <fcntl.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <map>
#include <vector>

#include "infra/files/atomic_file.hpp"
#include "infra/files/confined_folders.hpp"
#include "documents/document_fetch_runtime.hpp"
#include "infra/config/service_regions.hpp"
#include "infra/files/path_status.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/hashing.hpp"
#include "infra/image_types.hpp"
#include "infra/net/url.hpp"
#include "infra/saturating.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/shared_text.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/path_handles.hpp"
#include "runtime/session_images.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::tools::images {
namespace {

namespace fs = std::filesystem;
using runtime::SessionImageAsset;

// "\" read as "/", for comparing sources written with either separator.
std::string with_forward_slashes(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c == '\\') c = '/';
  return result;
}

// The last path component without its last extension; none for a path that
// ends in a separator or names no component.
std::optional<std::string> file_stem_of(const fs::path& path) {
  // Only the last extension goes: "/a/photo.tar.gz" gives "photo.tar", and ".png" stays ".png"
  // because a leading dot starts no extension.
  fs::path stem = path.filename().stem();
  if (stem.empty()) return std::nullopt;
  return stem.string();
}

// The three checks a local image path passes before it is registered.
std::expected<LocalImageFile, std::string> check_local_image_file(const fs::path& path) {
  std::string text = infra::path_text(path);
  std::error_code ec;
  // Links are followed, so a link to a regular file passes the checks. A path that cannot be
  // examined is reported as not found, like a missing one.
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::unexpected("File not found: " + text);
  if (!fs::is_regular_file(status)) return std::unexpected("Not a file: " + text);
  auto mime = infra::infer_vision_input_mime_type(path);
  if (!mime) return std::unexpected("Unsupported image type: " + text);
  return LocalImageFile{std::move(text), std::move(*mime)};
}

// The image's bytes, at most the images' size limit of them: a huge file
// confined code left where an image is looked for is neither read whole nor
// copied into the session.
std::expected<std::string, std::string> read_image_file(const std::string& path) {
  auto fd = infra::open_for_reading(path, O_RDONLY);
  if (!fd)
    return std::unexpected(
        fmt::format("Failed to open image '{}' for fingerprinting: {}", path, infra::file_error_text(fd.error())));
  auto bytes = infra::read_fd_bytes(fd->get(), runtime::kMaxImageBytes);
  if (!bytes)
    return std::unexpected(fmt::format("Failed to fingerprint image '{}': {}", path,
                                       infra::read_limit_error_text(bytes.error(), runtime::kMaxImageBytes)));
  return std::move(*bytes);
}

// A path that cannot be resolved is compared as it was given, so the question whether source and
// target are one file still gets an answer.
fs::path canonical_or_given(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = infra::canonical_path(path, ec);
  return ec ? path : canonical;
}

// "{stem}-{hash}-{fingerprint}.{extension}" from the source's file name.
std::string staged_file_name(const fs::path& source, const std::optional<std::string>& mime,
                             const std::string& hash, const std::string& fingerprint) {
  // A name that is not valid UTF-8 or is blank is replaced as a whole before normalizing. With no
  // mime, "My Photo.jpeg" is normalized to "My_Photo.jpeg" and split into the stem "My_Photo" and
  // the extension "jpeg".
  std::string name = source.filename().string();
  if (!infra::is_valid_utf8(name) || infra::is_all_whitespace(name)) name = "image";
  std::string normalized = normalize_remote_image_filename(name, mime);
  auto extension = file_name_extension(normalized);
  std::string_view stem = normalized;
  // The extra 1 removes the dot, which file_name_extension does not count as part of the
  // extension.
  if (extension) stem = stem.substr(0, stem.size() - extension->size() - 1);
  stem = infra::trim_whitespace(stem);
  std::string result = infra::sanitize_path_segment(stem.empty() ? std::string_view("image") : stem);
  // The source hash keeps files of the same name from different folders apart, and the fingerprint
  // keeps successive contents of one file apart.
  result += "-" + hash + "-" + fingerprint;
  std::string_view ext = extension ? infra::trim_whitespace(*extension) : std::string_view();
  if (!ext.empty()) {
    result += '.';
    result += ext;
  }
  return result;
}

// Compares only the host, whatever its ASCII case. A URL that does not parse or has no host, and
// an environment without an image host, both give false.
bool host_is_image_host(std::string_view url) {
  auto parts = infra::parse_url(url);
  if (!parts || parts->host.empty()) return false;
  std::string image_host = infra::env_config(infra::get_current_env()).image_host;
  return !image_host.empty() && infra::equals_ignore_ascii_case(parts->host, image_host);
}

}  // namespace

// The 32-bit product wraps, as FNV-1a requires. An empty text leaves the start value, "811c9dc5",
// and "a\b" and "a/b" hash alike. Stored references contain this value, so a change here would
// stop old references from matching newly computed ones.
std::string hash_image_ref_source(std::string_view text) {
  std::uint32_t hash = 0x811c9dc5u;
  // Bytes are taken unsigned: a negative char would be sign-extended and flip the upper bits of
  // the hash for non-ASCII text.
  for (unsigned char byte : with_forward_slashes(infra::trim_whitespace(text))) {
    hash ^= byte;
    hash *= 0x01000193u;
  }
  return fmt::format("{:08x}", hash);
}

std::string image_ref_label_from_source(std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  if (auto parts = infra::parse_url(trimmed)) {
    if (auto stem = file_stem_of(fs::path(parts->raw_path))) return *stem;
  }
  if (auto stem = file_stem_of(fs::path(std::string(trimmed))); stem && infra::is_valid_utf8(*stem)) return *stem;
  return "image";
}

// Builds the record without storing it; the caller puts it into the map. A reference given in the
// metadata wins, which is how local files get one that also carries the content fingerprint.
SessionImageAsset build_session_image_asset_with_metadata(std::string source_type, std::string original_source,
                                                          std::optional<std::string> mime,
                                                          ImageAssetMetadata metadata) {
  SessionImageAsset asset;
  if (metadata.image_ref) {
    asset.image_ref = std::move(*metadata.image_ref);
  } else {
    std::string_view trimmed = infra::trim_whitespace(original_source);
    asset.image_ref = std::string(kImageRefPrefix) +
                      slugify_image_ref_component(image_ref_label_from_source(trimmed)) + "_1_" +
                      hash_image_ref_source(original_source);
  }
  // These are copies, and must be taken before the strings are moved into the asset below. A
  // caller whose preview lies elsewhere replaces this default afterwards.
  asset.preview_source = {source_type, original_source, mime};
  asset.source_type = std::move(source_type);
  asset.original_source = std::move(original_source);
  // An absent origin kind becomes an empty text, while an absent provider stays absent.
  asset.origin_kind = metadata.origin_kind.value_or("");
  asset.source_provider = std::move(metadata.source_provider);
  asset.preferred_transport = metadata.preferred_transport.value_or("direct");
  if (metadata.manifest_entry) {
    asset.manifest_item_id = std::move(metadata.manifest_entry->first);
    asset.image_ordinal = metadata.manifest_entry->second;
  }
  asset.mime = std::move(mime);
  return asset;
}

AssetResult resolve_or_register_image_asset(runtime::ToolSessionState& session, std::string_view source,
                                            std::string_view mode) {
  std::string trimmed(infra::trim_whitespace(source));
  if (trimmed.empty()) return std::unexpected("Image source cannot be empty");

  // References also start with "@", so they are settled here and do not fall through to the handle
  // or path rules. The map is asked first; the manifest can then bring back a document figure the
  // map does not hold.
  if (trimmed.starts_with(kImageRefPrefix)) {
    if (auto found = session.image_assets.find(trimmed); found != session.image_assets.end()) return found->second;
    auto restored = restore_document_fetch_asset_by_ref(session, trimmed);
    if (!restored) return std::unexpected(restored.error());
    if (*restored) return std::move(**restored);
    return std::unexpected("IMAGE_REF_NOT_FOUND: " + trimmed);
  }

  // Handles are resolved before the mode is looked at, so they work with each mode. A handle that
  // fails ends the call with its own error instead of being tried as a plain path.
  auto handle = try_resolve_local_image_handle(session, trimmed);
  if (!handle) return std::unexpected(handle.error());
  if (*handle) return ensure_registered_local_image_asset(session, (*handle)->path, (*handle)->mime);

  bool https = trimmed.starts_with("https://");
  bool remote = false;
  // References and handles have already returned, so whatever arrives here in "ref" mode is
  // neither.
  if (mode == "ref") {
    return std::unexpected(fmt::format(
        "Unsupported image ref: {}. Use @image:* or any readable file handle such as @session/... or @upload:* "
        "with mode=ref.",
        trimmed));
  } else if (mode == "url") {
    if (!https) return std::unexpected("URL must be HTTPS: " + trimmed);
    remote = true;
  } else if (mode == "auto") {
    // Refused here because "auto" would otherwise take the URL for a local path and report a
    // missing file.
    if (!https && trimmed.starts_with("http://")) return std::unexpected("URL must be HTTPS: " + trimmed);
    remote = https;
  } else if (mode != "local") {
    return std::unexpected(fmt::format("Invalid mode: {}", mode));
  }

  if (remote) {
    // The manifest comes first, since a plain remote registration would give a document's figure a
    // second reference made from its URL hash. A failed manifest lookup is returned as an error,
    // not treated as "no match".
    auto canonical = canonicalize_document_fetch_asset_from_url(session, trimmed);
    if (!canonical) return std::unexpected(canonical.error());
    if (*canonical) return std::move(**canonical);
    return ensure_registered_remote_image_asset(session, trimmed, infer_remote_image_mime(trimmed));
  }

  auto local = check_local_image_file(runtime::expand_tilde_path(trimmed));
  if (!local) return std::unexpected(local.error());
  return ensure_registered_local_image_asset(session, local->path, local->mime);
}

// The three outcomes need separate handling: none means the text should be tried as something
// else, an error means it is a handle that cannot be used, and a value is a file that passed the
// local checks.
std::expected<std::optional<LocalImageFile>, std::string> try_resolve_local_image_handle(
    const runtime::ToolSessionState& session, std::string_view text) {
  std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty() || !trimmed.starts_with('@') || trimmed.starts_with(kImageRefPrefix)) return std::nullopt;
  auto path = runtime::resolve_handle_ref(session, trimmed, runtime::FsPathIntent::read);
  if (!path) return std::unexpected(path.error());
  auto file = check_local_image_file(*path);
  if (!file) return std::unexpected(file.error());
  return std::move(*file);
}

// The order is read, fingerprint, stage, then register. An existing entry is refreshed instead of
// replaced.
AssetResult ensure_registered_local_image_asset(runtime::ToolSessionState& session, std::string_view path,
                                                const std::optional<std::string>& mime) {
  std::string path_string(path);
  // One read serves both the fingerprint and the staged copy. Reading again for the copy could
  // store content that does not belong to the fingerprint in its name if the file changed in
  // between.
  auto bytes = read_image_file(path_string);
  if (!bytes) return std::unexpected(bytes.error());
  // The first 16 hex digits of the SHA-256 of the file.
  const std::string fingerprint = infra::sha256_hex(*bytes).substr(0, 16);

  std::string_view trimmed = infra::trim_whitespace(path);
  // The reference combines the path's hash with the content's fingerprint. A file edited in place
  // therefore gets a new reference while the entry for its earlier content remains, and an
  // unchanged file at the same path gets the same one again.
  std::string hash = hash_image_ref_source(trimmed);
  std::string image_ref = std::string(kImageRefPrefix) +
                          slugify_image_ref_component(image_ref_label_from_source(trimmed)) + "_1_" + hash + "_" +
                          fingerprint;

  fs::path staging_dir = session.session_dir / "images";
  if (auto made = infra::ensure_dir(staging_dir); !made) return std::unexpected(made.error());

  fs::path source(path_string);
  fs::path target = staging_dir / staged_file_name(source, mime, hash, fingerprint);
  // A copy already staged is kept; a link standing in its place is replaced.
  std::error_code ec;
  // symlink_status looks at the name itself; fs::status would accept a link to some other regular
  // file as the staged copy. A missing target also sets ec, which is ignored because the status is
  // then not a regular file and the copy is written.
  if (canonical_or_given(source) != canonical_or_given(target) &&
      !fs::is_regular_file(fs::symlink_status(target, ec))) {
    // Written beside the target and renamed into place, so the name never holds part of a copy.
    auto copied = infra::write_file_atomic(target, *bytes);
    if (!copied)
      return std::unexpected(
          fmt::format("Failed to stage image '{}' into session folder: {}", path_string, copied.error()));
  }
  std::string staged = infra::path_text(target);
  runtime::ImagePreviewSourceRecord preview{"local", staged, mime};

  // For a known reference just the preview and the mime follow this call. Overwriting the whole
  // entry would lose its other fields, such as the signed URL and its expiry.
  if (auto found = session.image_assets.find(image_ref); found != session.image_assets.end()) {
    SessionImageAsset& stored = found->second;
    if (stored.preview_source == preview) return stored;
    stored.preview_source = std::move(preview);
    stored.mime = mime;
    return stored;
  }
  SessionImageAsset asset =
      build_session_image_asset_with_metadata("local", path_string, mime, {.image_ref = image_ref});
  // The builder pointed the preview at the original file. It is moved to the staged copy, which is
  // unaffected when the original is later edited or deleted, while original_source still names the
  // given path.
  asset.preview_source = std::move(preview);
  session.image_assets.insert_or_assign(image_ref, asset);
  return asset;
}

SessionImageAsset ensure_registered_remote_image_asset(runtime::ToolSessionState& session, std::string_view url,
                                                       const std::optional<std::string>& mime) {
  // Both sides are trimmed and get forward slashes, the same treatment the reference hash applies,
  // so spellings that hash alike also match here.
  std::string wanted = with_forward_slashes(infra::trim_whitespace(url));
  // The first match in map order is returned as stored, and the mime passed in is then ignored.
  // Figures of fetched documents are remote assets too and can be the match.
  for (const auto& [ref, asset] : session.image_assets) {
    if (asset.source_type == "remote" && with_forward_slashes(infra::trim_whitespace(asset.original_source)) == wanted)
      return asset;
  }
  ImageAssetMetadata metadata{.preferred_transport = "direct"};
  if (host_is_image_host(infra::trim_whitespace(url))) {
    metadata.origin_kind = "fetch_remote";
    metadata.source_provider = "quillop";
  } else {
    metadata.origin_kind = "user_remote";
  }
  SessionImageAsset asset = build_session_image_asset_with_metadata("remote", std::string(url), mime, std::move(metadata));
  session.image_assets.insert_or_assign(asset.image_ref, asset);
  return asset;
}

// The result has one reference for each URL, in order, even when a URL occurs twice, because
// figures are told apart by item and ordinal. Stored figures beyond the end of a shorter list stay
// in the map.
std::vector<std::string> upsert_document_fetch_image_assets(runtime::ToolSessionState& session,
                                                            const std::string& item_id,
                                                            const std::vector<std::string>& urls) {
  // The first stored asset (in map order) of each figure of the item, as the
  // one-by-one scan would meet it.
  std::map<std::uint64_t, SessionImageAsset*> stored;
  // try_emplace keeps the first asset met for an ordinal. The pointers lead into the session's map
  // while the loop below inserts into it, so that map must be of a kind whose elements stay in
  // place on insertion.
  for (auto& [ref, asset] : session.image_assets)
    if (asset.manifest_item_id == item_id && asset.image_ordinal) stored.try_emplace(*asset.image_ordinal, &asset);
  std::vector<std::string> refs;
  refs.reserve(urls.size());
  for (std::size_t ordinal = 0; ordinal < urls.size(); ++ordinal) {
    const std::string& url = urls[ordinal];
    std::optional<std::string> mime = infer_remote_image_mime(url);
    if (auto found = stored.find(ordinal); found != stored.end()) {
      // The figure is updated in place and keeps its reference, so one handed out earlier goes on
      // working when the document's URL for that figure changes.
      SessionImageAsset& asset = *found->second;
      asset.source_type = "remote";
      asset.original_source = url;
      asset.origin_kind = "fetch_remote";
      asset.source_provider = "quillop";
      asset.preferred_transport = "direct";
      asset.mime = mime;
      asset.preview_source = {"remote", url, mime};
      refs.push_back(asset.image_ref);
    } else {
      SessionImageAsset asset = runtime::make_document_fetch_image_asset(item_id, ordinal, url, mime);
      // The reference is copied out before the asset is moved into the map.
      refs.push_back(asset.image_ref);
      session.image_assets.insert_or_assign(asset.image_ref, std::move(asset));
    }
  }
  return refs;
}

MaybeAssetResult restore_document_fetch_asset_by_ref(runtime::ToolSessionState& session, std::string_view image_ref) {
  std::string_view trimmed = infra::trim_whitespace(image_ref);
  std::error_code ec;
  // A missing manifest means there is nothing to restore, which is not an error; a manifest that
  // exists but fails to load is.
  if (trimmed.empty() || !fs::exists(documents::default_document_fetch_manifest_path(session), ec))
    return std::nullopt;
  auto items = documents::load_document_fetch_manifest_items(session);
  if (!items) return std::unexpected(items.error());
  for (const auto& item : *items) {
    // References and URLs are paired by index, and that index is also the figure's zero-based
    // ordinal: image_refs[2] belongs to image_urls[2] and is registered as ordinal 2. The first
    // equal reference decides, so if it has no URL the search ends without trying later items.
    for (std::size_t i = 0; i < item.image_refs.size(); ++i) {
      if (infra::trim_whitespace(item.image_refs[i]) != trimmed) continue;
      if (i >= item.image_urls.size()) return std::nullopt;
      const std::string& url = item.image_urls[i];
      return upsert_document_fetch_image_asset(session, item.id, i, url, infer_remote_image_mime(url));
    }
  }
  return std::nullopt;
}

MaybeAssetResult canonicalize_document_fetch_asset_from_url(runtime::ToolSessionState& session,
                                                            std::string_view url) {
  auto match = documents::maybe_find_manifest_item_for_image_urls(session, {std::string(url)});
  if (!match) return std::unexpected(match.error());
  // Positions index the item's image_urls, and when the URL occurs more than once the first
  // position is used. No match is a normal outcome that lets the caller register a plain remote
  // asset.
  if (!*match || (*match)->positions.empty()) return std::nullopt;
  const auto& item = (*match)->item;
  std::size_t first = (*match)->positions.front();
  if (first >= item.image_urls.size()) return std::nullopt;
  const std::string& manifest_url = item.image_urls[first];
  return upsert_document_fetch_image_asset(session, item.id, first, manifest_url, infer_remote_image_mime(manifest_url));
}

// Any source type other than "remote" becomes "local", as an item has just these two. Whether it
// is previewable depends on the preview's mime, not on the asset's own.
PreparedImageItem build_prepared_item_from_asset(const SessionImageAsset& asset) {
  return PreparedImageItem{
      .path_or_url = runtime::local_asset_upload_source_path(asset),
      .image_ref = asset.image_ref,
      .mime = asset.mime,
      .source_type = asset.source_type == "remote" ? "remote" : "local",
      .previewable = asset.preview_source.mime.has_value(),
  };
}

}  // namespace ostrel::tools::images
