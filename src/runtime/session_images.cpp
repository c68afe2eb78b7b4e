/*
 * Stores images that arrive as base64 and answers for images on disk or behind a URL. Pasted
 * images and tool results meet in save_one, which checks the type, decodes, checks the size,
 * cleans the bytes if asked and writes them under a file name made here. Tool results and figures
 * of fetched documents are registered in the session's image_assets by reference, while pasted
 * images are just reported back to the caller. The local readers go the other way and turn a file
 * of at most kMaxImageBytes into base64. A tool image is registered after its file is written, so
 * a failed save leaves the assets as they were.
 */
#include "runtime/session_images.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/core.h>

#include "infra/clock.hpp"
#include "infra/files/confined_folders.hpp"
#include "infra/hashing.hpp"
#include "infra/image_types.hpp"
#include "infra/files/user_data_paths.hpp"
#include "infra/net/url.hpp"
#include "infra/saturating.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/user_secrets.hpp"
#include "infra/text/utf8.hpp"
#include "runtime/local_file_commands.hpp"
#include "infra/files/atomic_file.hpp"
#include "runtime/local_file_io.hpp"

#include "runtime/session_access.hpp"
#include "runtime/user_preferences.hpp"

namespace ostrel::runtime {
namespace {

namespace fs = std::filesystem;

// Why save_one gave up. The paste command sends both parts on as JSON, while
// save_tool_result_image passes on the message alone.
struct PasteFailure {
  std::string code;
  std::string message;
};

// The extension and MIME type a pasted image is saved under.
std::optional<infra::ImageCapability> pasted_image_type(std::string_view mime_type) {
  const infra::ImageCapability* type = infra::capability_from_mime(mime_type);
  if (!type) return std::nullopt;
  // Being in the table of known types is not enough: the row found must also have one of these
  // extensions, because that extension becomes the end of the stored file's name.
  for (std::string_view allowed : {"png", "jpg", "gif", "bmp", "webp"}) {
    if (type->extension == allowed) return *type;
  }
  return std::nullopt;
}

// The base64 text of the payload: a "data:" URL's part after the first comma,
// without any white space.
std::string base64_text_of(std::string_view payload) {
  std::string_view text = infra::trim_whitespace(payload);
  if (text.size() > 4 && text.starts_with("data:")) {
    // For "data:image/png;base64,iVBO Rw0K" this leaves "iVBO Rw0K", and the loop below then
    // closes the gap to "iVBORw0K". A "data:" text without a comma stays whole and is left for the
    // decoder to judge.
    if (auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
  }
  std::string compact;
  compact.reserve(text.size());
  const char* bytes = text.data();
  for (std::size_t i = 0; i < text.size();) {
    // Printable ASCII (the base64 alphabet) is never white space: its runs are copied whole.
    std::size_t run_end = i;
    while (run_end < text.size() && bytes[run_end] > ' ' && bytes[run_end] < '\x7f') ++run_end;
    compact.append(bytes + i, run_end - i);
    i = run_end;
    if (i == text.size()) break;
    // The byte here is white space, a control character, DEL or part of a non-ASCII character. The
    // run test stops at bytes from 0x80 up whether char is signed (they are negative) or unsigned
    // (they are above 0x7f). Characters that are not white space are kept, so the decoder sees the
    // payload's stray characters instead of a silently shortened text.
    std::size_t length = infra::utf8_char_length(text, i);
    if (!infra::is_unicode_whitespace(infra::utf8_code_point_at(text, i))) compact.append(text.substr(i, length));
    i += length;
  }
  return compact;
}

// The last component of the given name with control characters as "_".
std::string display_name_of(std::string_view given) {
  std::string_view trimmed = infra::trim_whitespace(given);
  // Both separators count on every platform, so "C:\shots\a.png" and "/shots/a.png" both give
  // "a.png". The result is for display; save_one builds the path on disk without it.
  auto separator = trimmed.find_last_of("/\\");
  std::string_view last =
      separator == std::string_view::npos ? trimmed : infra::trim_whitespace(trimmed.substr(separator + 1));
  // A name that ends in a separator, such as "shots/", has nothing after it, so the whole trimmed
  // text is used. A name that is not blank therefore never becomes empty here.
  if (last.empty()) last = trimmed;
  std::string name;
  for (std::size_t i = 0; i < last.size();) {
    std::size_t length = infra::utf8_char_length(last, i);
    char32_t c = infra::utf8_code_point_at(last, i);
    // These are the ranges U+0000 to U+001F and U+007F to U+009F. Each such character becomes one
    // "_", so a tab between "a" and "b.png" gives "a_b.png".
    bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (control) {
      name.push_back('_');
    } else {
      name.append(last.substr(i, length));
    }
    i += length;
  }
  return name;
}

// Writes all the bytes or gives back an errno value after trying to remove the file. Mode 0600
// lets no other user read a newly created image.
std::expected<void, int> write_new_file(const fs::path& path, std::string_view bytes) {
  auto file = infra::open_for_writing(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!file) return std::unexpected(file.error());
  std::size_t written = 0;
  int error = 0;
  while (written < bytes.size() && !error) {
    // One write may take just a part of the bytes, so the loop goes on from `written`. A call
    // interrupted by a signal (EINTR) is repeated; another error ends the loop.
    ssize_t n = ::write(file->get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write as late as close, so its result counts too, unless an
  // earlier error is already held. release() gives up ownership first, so the handle's destructor
  // does not close the same descriptor again.
  if (::close(file->release()) != 0 && !error) error = errno;
  if (!error) return {};
  (void)infra::remove_file(path);  // leave no partial image behind
  return std::unexpected(error);
}

// The caller must have made sure that four bytes are there from `at` on. The bytes 00 00 01 02
// give 258. Without the cast to unsigned char, a byte such as 0x89 would be sign-extended where
// char is signed and would overwrite the higher bits.
std::uint32_t read_u32_big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A PNG without its text chunks (tEXt, iTXt, zTXt): every other chunk is
// kept byte for byte, so the picture is the same. Nullopt for bytes that are
// no PNG whose chunks can be walked to its end chunk.
std::optional<std::string> png_without_text_chunks(std::string_view bytes) {
  constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
  if (!bytes.starts_with(signature)) return std::nullopt;
  std::string kept(signature);
  for (std::size_t at = signature.size();;) {
    // A chunk takes at least 12 bytes: four of length, four of type and four of checksum around
    // its data. `at` never passes the end, because a chunk is stepped over only after it was found
    // to fit, so this subtraction cannot wrap.
    if (bytes.size() - at < 12) return std::nullopt;
    const std::uint32_t length = read_u32_big_endian(bytes, at);
    // The length comes from the file and can be close to 4 GiB. Comparing it with what remains,
    // instead of adding it to `at`, keeps the test free of overflow.
    if (length > bytes.size() - at - 12) return std::nullopt;
    const std::string_view chunk = bytes.substr(at, 12 + std::size_t{length});
    const std::string_view type = chunk.substr(4, 4);
    // A PNG checksum covers just its own chunk's type and data, so leaving out whole chunks keeps
    // the others valid. A header chunk with 13 data bytes is copied as 25 bytes.
    if (type != "tEXt" && type != "iTXt" && type != "zTXt") kept += chunk;
    at += chunk.size();
    // The walk ends at the end chunk, so bytes that follow it are not copied. Running out of bytes
    // before it gives nullopt above.
    if (type == "IEND") return kept;
  }
}

// A tool's image as it is stored: a PNG without the words its server wrote
// into its text chunks (the user's token among them, say); an image whose
// bytes still hold one of the user's credentials is not kept.
std::expected<void, std::string> clean_tool_image(std::string& bytes) {
  // The bytes decide here, not the declared MIME type; anything that is no complete PNG goes on
  // unchanged. Stripping comes before the credential check, so a credential that stood in a text
  // chunk alone does not cost the user the picture.
  if (auto stripped = png_without_text_chunks(bytes)) bytes = std::move(*stripped);
  if (infra::holds_user_secret(bytes))
    return std::unexpected(std::string("The image holds one of the user's credentials, so it was not kept"));
  return {};
}

// `clean` (a tool's image) may change the decoded bytes or refuse them.
std::expected<SavedPastedImage, PasteFailure> save_one(
    const PastedImageInput& image, std::size_t position, std::uint64_t batch_time, const fs::path& folder,
    std::string_view file_prefix = "paste", std::expected<void, std::string> (*clean)(std::string&) = nullptr) {
  // The cheap type check comes before any decoding. From here on the extension and MIME type are
  // taken from the table's row, not from the sender's text.
  auto type = pasted_image_type(image.mime_type);
  if (!type) {
    return std::unexpected(
        PasteFailure{"UNSUPPORTED_MIME", fmt::format("Unsupported pasted image MIME type: {}", image.mime_type)});
  }
  std::string base64 = base64_text_of(image.data_base64);
  if (base64.empty()) return std::unexpected(PasteFailure{"INVALID_BASE64", "Pasted image payload is empty"});
  auto bytes = infra::base64_decode_checked(base64);
  if (!bytes) {
    return std::unexpected(PasteFailure{"INVALID_BASE64", fmt::format("Invalid base64 payload: {}", bytes.error())});
  }
  if (bytes->empty()) return std::unexpected(PasteFailure{"IMAGE_TOO_LARGE_OR_EMPTY", "Pasted image is empty"});
  // The limit applies to the decoded bytes, 20 * 1024 * 1024 = 20971520 of them; the base64 text
  // is about a third longer.
  if (bytes->size() > kMaxImageBytes) {
    return std::unexpected(PasteFailure{
        "IMAGE_TOO_LARGE_OR_EMPTY",
        fmt::format("Pasted image exceeds size limit ({} bytes > {} bytes)", bytes->size(), kMaxImageBytes)});
  }
  // Cleaning must come before the write, so that refused or uncleaned bytes never reach the disk.
  // It may shorten the bytes, and the size reported below is the one after cleaning.
  if (clean)
    if (auto cleaned = clean(*bytes); !cleaned) return std::unexpected(PasteFailure{"IMAGE_REFUSED", cleaned.error()});

  // Eight hex digits of a fresh UUID keep names apart when two calls share a millisecond and a
  // position. The second image of a paste may become "paste-1700000000000-2-1a2b3c4d.png".
  std::string random_id = infra::uuid_v4();
  std::erase(random_id, '-');
  fs::path file =
      folder / fmt::format("{}-{}-{}-{}.{}", file_prefix, batch_time, position, random_id.substr(0, 8), type->extension);
  if (auto written = write_new_file(file, *bytes); !written) {
    return std::unexpected(PasteFailure{"WRITE_FAILED", fmt::format("Failed to write pasted image '{}': {}",
                                                                    file.string(),
                                                                    system_error_text(written.error()))});
  }

  SavedPastedImage saved;
  bool named = image.name && !infra::trim_whitespace(*image.name).empty();
  saved.name = named ? display_name_of(*image.name)
                     : fmt::format("pasted-image-{}-{}.{}", batch_time, position, type->extension);
  // A path's native bytes need not be valid UTF-8, but this text goes into JSON, so it is
  // sanitized first.
  saved.path = infra::utf8_sanitize(file.native());
  saved.size = bytes->size();
  saved.mime_type = type->mime_type;
  return saved;
}

}  // namespace

std::optional<std::string> infer_remote_image_mime(std::string_view url) {
  auto parts = infra::parse_url(url);
  if (!parts) return std::nullopt;
  // The path "/figs/Plot.PNG/" loses its last slash, gives the name "Plot.PNG" and then "png". A
  // name such as ".png", whose one dot comes first, counts as having no extension, and "plot."
  // yields an empty one that matches no row.
  std::string_view path = parts->raw_path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (name.empty() || dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension = infra::ascii_lowercase(name.substr(dot + 1));
  for (const auto& row : kRemoteImageExtensions)
    if (row.extension == extension) return std::string(row.mime);
  return std::nullopt;
}

std::string slugify_image_ref_component(std::string_view text) {
  std::string slug;
  bool in_run = false;
  // Works byte by byte, so a non-ASCII character's bytes all fall into one run. "Doc: A--1!"
  // becomes "doc_a_1_" here and "doc_a_1" after the trimming below.
  for (char c : text) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (letter || digit) {
      slug += letter ? infra::ascii_lower(c) : c;
      in_run = false;
    } else if (!in_run) {
      slug += '_';
      in_run = true;
    }
  }
  auto first = slug.find_first_not_of('_');
  if (first == std::string::npos) return "image";
  return slug.substr(first, slug.find_last_not_of('_') - first + 1);
}

SessionImageAsset make_document_fetch_image_asset(const std::string& item_id, std::uint64_t ordinal,
                                                  const std::string& url, const std::optional<std::string>& mime) {
  SessionImageAsset asset;
  asset.image_ref =
      fmt::format("{}{}_{}", kImageRefPrefix, slugify_image_ref_component(item_id), infra::saturating_add(ordinal, 1));
  asset.source_type = "remote";
  asset.original_source = url;
  asset.origin_kind = "fetch_remote";
  asset.source_provider = "quillop";
  asset.preferred_transport = "direct";
  asset.manifest_item_id = item_id;
  asset.image_ordinal = ordinal;
  asset.mime = mime;
  asset.preview_source = {"remote", url, mime};
  return asset;
}

SessionImageAsset upsert_document_fetch_image_asset(ToolSessionState& session, const std::string& item_id,
                                                    std::uint64_t ordinal, const std::string& url,
                                                    const std::optional<std::string>& mime) {
  // The map is keyed by reference, and a slug loses details of the item id, so the figure is
  // looked for by its exact id and ordinal. A match keeps its image_ref, and text that already
  // names the image still finds it. The fields set here must stay the same ones that
  // make_document_fetch_image_asset sets.
  for (auto& [ref, asset] : session.image_assets) {
    if (asset.manifest_item_id != item_id || asset.image_ordinal != ordinal) continue;
    asset.source_type = "remote";
    asset.original_source = url;
    asset.origin_kind = "fetch_remote";
    asset.source_provider = "quillop";
    asset.preferred_transport = "direct";
    // A refresh replaces the type even when the new one is unknown, so an old type never stays
    // beside a new URL.
    asset.mime = mime;
    asset.preview_source = {"remote", url, mime};
    return asset;
  }
  SessionImageAsset asset = make_document_fetch_image_asset(item_id, ordinal, url, mime);
  session.image_assets.insert_or_assign(asset.image_ref, asset);
  return asset;
}

infra::OrderedJson saved_pasted_image_to_json(const SavedPastedImage& image) { return infra::write_json(image); }

infra::OrderedJson local_image_preview_to_json(const LocalImagePreview& preview) { return infra::write_json(preview); }

std::expected<Base64Image, std::string> read_local_image_as_base64(std::string_view path_bytes) {
  const fs::path path = expand_tilde_path(infra::utf8_sanitize(path_bytes));
  const std::string shown = path.string();
  std::error_code error;
  // status follows symbolic links, so a link to a regular file is accepted. Folders, pipes and
  // devices are turned away before anything tries to read them.
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return std::unexpected(fmt::format("File not found: {}", shown));
  if (!fs::is_regular_file(status)) return std::unexpected(fmt::format("Not a file: {}", shown));
  auto mime_type = infra::infer_vision_input_mime_type(path);
  if (!mime_type) return std::unexpected(fmt::format("Unsupported image type: {}", shown));
  // The read itself is bounded by kMaxImageBytes, and a larger file comes back as an error that
  // names the limit.
  auto bytes = infra::read_file_bytes(path, kMaxImageBytes);
  if (!bytes)
    return std::unexpected(fmt::format("Failed to read image '{}': {}", shown,
                                       infra::read_limit_error_text(bytes.error(), kMaxImageBytes)));
  if (bytes->empty()) return std::unexpected(fmt::format("Image is empty: {}", shown));
  return Base64Image{infra::base64_encode(*bytes), std::move(*mime_type)};
}

std::string local_asset_upload_source_path(const SessionImageAsset& asset) {
  const auto& preview = asset.preview_source;
  if (asset.source_type == "local" && preview.source_type == "local" && !infra::is_all_whitespace(preview.path_or_url))
    return preview.path_or_url;
  return asset.original_source;
}

std::vector<SessionImageAsset> image_assets_to_vec(const std::map<std::string, SessionImageAsset>& assets) {
  std::vector<SessionImageAsset> list;
  list.reserve(assets.size());
  for (const auto& [ref, asset] : assets) list.push_back(asset);  // a std::map iterates in byte order
  return list;
}

std::string pasted_images_error(std::string_view code, std::string_view message) {
  infra::OrderedJson error = infra::OrderedJson::object();
  error["code"] = std::string(code);
  error["message"] = std::string(message);
  return infra::json_dump(error);
}

std::expected<std::vector<SessionImageAsset>, std::string> get_session_image_assets_impl(
    SessionStore& store, const std::string& session_id) {
  auto state = get_session_state(store, session_id);
  if (!state) return std::unexpected(state.error());
  return image_assets_to_vec(state->image_assets);
}

std::expected<std::vector<SavedPastedImage>, std::string> save_pasted_images_impl(
    SessionStore& store, const std::optional<std::string>& session_id,
    const std::vector<PastedImageInput>& images) {
  // The count checks come before the workspace is looked up, so a request with no images or with
  // more than kMaxPastedImages creates no folder.
  if (images.empty()) return std::unexpected(pasted_images_error("EMPTY_IMAGES", "No pasted images were provided."));
  if (images.size() > kMaxPastedImages) {
    return std::unexpected(pasted_images_error(
        "TOO_MANY_IMAGES",
        fmt::format("Too many pasted images in one request ({} > {}).", images.size(), kMaxPastedImages)));
  }
  auto workspace = resolve_workspace_dir(store, session_id);
  // This error is passed on as the lookup worded it, while the other failures here are wrapped as
  // JSON with a code and a message.
  if (!workspace) return std::unexpected(workspace.error());
  fs::path folder = *workspace / "uploads" / "pasted";
  if (auto created = infra::ensure_dir(folder); !created) {
    return std::unexpected(pasted_images_error(
        "CREATE_UPLOAD_DIR_FAILED",
        fmt::format("Failed to create upload directory '{}': {}", folder.string(), created.error())));
  }

  // Taken once, so all files of one paste share their time and differ by position, counted from 1.
  std::uint64_t batch_time = infra::now_unix_millis();
  std::vector<SavedPastedImage> saved;
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto image = save_one(images[i], i + 1, batch_time, folder);
    // The first image that fails ends the request, and its error is the answer instead of a list.
    if (!image) return std::unexpected(pasted_images_error(image.error().code, image.error().message));
    saved.push_back(std::move(*image));
  }
  return saved;
}

std::expected<SessionImageAsset, std::string> save_tool_result_image(ToolSessionState& session, std::string image_ref,
                                                                  std::string_view mime_type,
                                                                  std::string_view data_base64, std::size_t position) {
  const fs::path folder = session.session_dir / "uploads" / "tool-images";
  if (auto created = infra::ensure_dir(folder); !created)
    return std::unexpected(fmt::format("Failed to create image directory '{}': {}", folder.string(), created.error()));
  // The tool image takes the same checks as a paste, with its own file prefix and the cleaning
  // step added. It has no name of its own, and the display name save_one makes up is not used
  // below.
  auto saved = save_one({.name = std::nullopt, .mime_type = std::string(mime_type), .data_base64 = std::string(data_base64)},
                        position, infra::now_unix_millis(), folder, "tool", clean_tool_image);
  if (!saved) return std::unexpected(saved.error().message);
  SessionImageAsset asset;
  asset.image_ref = std::move(image_ref);
  asset.source_type = "local";
  asset.original_source = saved->path;
  asset.origin_kind = "tool_result";
  asset.preview_source = {.source_type = "local", .path_or_url = saved->path, .mime = saved->mime_type};
  asset.mime = saved->mime_type;
  // Reached only once the file is written, so a registered tool image had its bytes on disk at
  // that moment. The caller gets a copy of the registered asset.
  session.image_assets.insert_or_assign(asset.image_ref, asset);
  return asset;
}

std::expected<LocalImagePreview, std::string> read_local_image_preview_impl(
    SessionStore& store, std::string_view path, const LocalPathBases& bases,
    const std::optional<std::string>& session_id) {
  auto resolved = resolve_local_path_for_command(store, path, bases, session_id);
  if (!resolved) return std::unexpected(resolved.error());
  // The file is opened once, and both its size and its bytes come from that descriptor. Replacing
  // the file at this path meanwhile cannot slip in another one between check and read.
  auto file = open_local_regular_file(*resolved);
  if (!file) return std::unexpected(fmt::format("Failed to read image: {}", file.error()));
  std::string shown = resolved->string();
  auto too_large = [](std::uint64_t size) {
    return std::unexpected(fmt::format("Image too large for preview ({} bytes > {} bytes)", size, kMaxImageBytes));
  };
  if (file->size == 0) return std::unexpected(fmt::format("Image is empty: {}", shown));
  if (file->size > kMaxImageBytes) return too_large(file->size);
  auto mime = infra::preview_image_mime_from_path(*resolved);
  if (!mime) return std::unexpected(fmt::format("Unsupported image type: {}", shown));
  // The file may have grown since its size was taken, so the read has its own limit. In that case
  // file->size is still the old, allowed number, and the message asks for the current size
  // instead.
  auto bytes = infra::read_fd_bytes(file->fd.get(), kMaxImageBytes);
  if (!bytes && bytes.error() == infra::kFileTooLarge) return too_large(current_size(*file));
  if (!bytes) return std::unexpected(fmt::format("Failed to read image: {}", system_error_text(bytes.error())));

  LocalImagePreview preview;
  preview.mime_type = *mime;
  preview.data_url = fmt::format("data:{};base64,{}", *mime, infra::base64_encode(*bytes));
  preview.size_bytes = bytes->size();
  return preview;
}

}  // namespace ostrel::runtime
