/*
 * Finds image references, paths and URLs inside arbitrary JSON and turns the previewable ones into
 * attachments. Two recursive walks share one depth limit: one gathers plain reference strings, the
 * other builds an attachment per image source and passes it to push_unique_tool_result_attachment.
 * The builder settles MIME type, source type and label, using the text helpers at the end for
 * whatever the value leaves out. A separate function reduces a reference to an identity text, so
 * that different spellings of one picture compare equal.
 */
#include "tools/tool_context/image_artifacts.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "infra/files/path_status.hpp"
#include "infra/image_types.hpp"
#include "infra/net/url.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json_members.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::tools {
namespace {

using infra::Json;

// A non-blank string member, trimmed.
std::optional<std::string> text_of(const Json* object, std::string_view key) {
  return object != nullptr ? infra::nonempty_text_member(*object, key) : std::nullopt;
}

// The order of the places is their priority. A null object or a blank text is passed over, so
// callers can list an optional object without testing it first.
std::optional<std::string> first_text(std::initializer_list<std::pair<const Json*, std::string_view>> places) {
  for (const auto& [object, key] : places)
    if (auto text = text_of(object, key)) return text;
  return std::nullopt;
}

void remember_ref(const Json* value, std::vector<std::string>& refs, std::set<std::string>& seen) {
  // The trimmed text is the key, so " a" and "a" count once. The set answers whether a reference
  // is new and the list keeps the order found; both must be carried through the whole walk.
  if (auto text = infra::nonempty_text(value); text && seen.insert(*text).second) refs.push_back(std::move(*text));
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

// "scheme:" at the start of the text, as a URL parser reads it.
std::optional<std::string_view> url_scheme(std::string_view text) {
  // A drive letter also passes as a scheme: "C:\pics\a.png" gives "C". The caller must therefore
  // look at what follows the colon.
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, colon))
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  return text.substr(0, colon);
}

bool is_special_scheme(std::string_view scheme) {
  auto lower = infra::ascii_lowercase(scheme);
  return lower == "http" || lower == "https" || lower == "ftp" || lower == "file" || lower == "ws" ||
         lower == "wss";
}

// The last non-empty segment of a hierarchical URL's path, as written.
std::optional<std::string> url_path_label(std::string_view text) {
  auto scheme = url_scheme(text);
  if (!scheme) return std::nullopt;
  std::string_view rest = text.substr(scheme->size() + 1);
  // Stops "C:\pics\a.png" here, since a backslash follows the colon, and leaves it to the file
  // name rule. Special schemes are always hierarchical and need no such test.
  if (!is_special_scheme(*scheme) && !rest.starts_with('/')) return std::nullopt;  // opaque path
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    auto path_start = rest.find('/', 2);
    rest = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
  }
  // Walks back over empty segments, so "/a/b//" gives "b". An empty segment means a slash was
  // found, so each pass shortens the rest and the loop ends.
  while (!rest.empty()) {
    auto slash = rest.find_last_of('/');
    auto segment = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (!segment.empty()) return std::string(segment);
    rest = rest.substr(0, slash);
  }
  return std::nullopt;
}

std::optional<std::string> http_url_identity(std::string_view text) {
  auto parts = infra::parse_url(text);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty()) return std::nullopt;
  std::string identity = parts->scheme + "://" + infra::ascii_lowercase(parts->host);
  const std::uint16_t default_port = parts->scheme == "https" ? 443 : 80;
  if (parts->port && *parts->port != default_port) identity += ":" + std::to_string(*parts->port);
  identity += parts->raw_path.empty() ? "/" : parts->raw_path;
  if (parts->has_query) {
    // The query runs from the first "?" to the fragment; a "?" inside the
    // fragment would have left the URL without a query.
    auto start = text.find('?');
    auto end = text.find('#', start);
    identity += "?";
    identity += text.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
  }
  return identity;
}

std::optional<std::string> canonical_path_identity(std::string_view text) {
  std::filesystem::path path(text);
  // A relative path is left to the lexical rule, as resolving it would depend on the working
  // directory. Errors also end in no identity, so the caller can fall back.
  if (!path.is_absolute()) return std::nullopt;
  std::error_code error;
  auto canonical = infra::canonical_path(path, error);
  if (error) return std::nullopt;
  auto identity = infra::utf8_sanitize(canonical.string());
  std::ranges::replace(identity, '\\', '/');
  return identity;
}

// Works on the text alone and never touches the disk: "a\.\b\..\c.png" becomes "a/c.png". The
// segments are views into `text`, which must not change after the backslashes are replaced. A text
// such as "." reduces to an empty identity.
std::string lexical_identity(std::string text) {
  std::ranges::replace(text, '\\', '/');
  const bool rooted = text.starts_with('/');
  std::vector<std::string_view> segments;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    // A ".." removes the segment before it. With nothing to remove it is dropped at the root, so
    // "/../x" is "/x", but kept in a relative path, so "../x" and "x" stay different.
    if (segment == "..") {
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    segments.push_back(segment);
  }
  std::string joined = rooted ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) joined += '/';
    joined += segments[i];
  }
  return joined;
}

}  // namespace

void collect_image_refs_from_value(const Json& value, std::vector<std::string>& refs, std::set<std::string>& seen,
                                   std::size_t depth) {
  // Array levels count as well as object levels. A walk begun at depth 0 examines depths 0 to 6,
  // which also bounds the recursion on deeply nested input.
  if (depth >= image_walk_max_depth) return;
  if (value.is_array()) {
    for (const auto& element : value) collect_image_refs_from_value(element, refs, seen, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  // An object's own references come before those of its members, singles before lists. The
  // recursion below meets the lists again, but their strings add nothing there because only arrays
  // and objects are walked.
  for (auto key : {"image_ref", "imageRef", "first_image_ref"})
    remember_ref(infra::json_member(value, key), refs, seen);
  for (auto key : {"image_refs", "ready_image_refs"})
    if (const auto* list = infra::json_member(value, key); list && list->is_array())
      for (const auto& element : *list) remember_ref(&element, refs, seen);
  for (const auto& [key, member] : value.items()) collect_image_refs_from_value(member, refs, seen, depth + 1);
}

std::optional<std::string> normalize_image_identity_reference(std::string_view reference) {
  auto text = infra::trim_whitespace(reference);
  if (text.empty()) return std::nullopt;
  if (auto identity = http_url_identity(text)) return identity;
  if (auto identity = canonical_path_identity(text)) return identity;
  return lexical_identity(std::string(text));
}

std::optional<app::ToolResultAttachment> build_image_artifact_from_preview_source(
    const std::optional<std::string>& source_type, std::string_view path_or_url, const std::optional<std::string>& mime,
    const std::optional<std::string>& image_ref, const std::optional<std::string>& label,
    const std::optional<std::string>& artifact_ref, std::string_view origin) {
  std::string path(infra::trim_whitespace(path_or_url));
  if (path.empty()) return std::nullopt;
  std::optional<std::string> mime_type;
  // A given MIME type that is unknown or has no preview does not reject the image; the path then
  // gets its chance to supply one. Only when both fail is there no attachment.
  if (mime)
    if (const auto* capability = infra::capability_from_mime(*mime); capability && capability->preview_supported)
      mime_type = capability->mime_type;
  if (!mime_type) mime_type = infra::preview_image_mime_from_path_or_url(path);
  if (!mime_type) return std::nullopt;
  std::string source(source_type ? infra::trim_whitespace(*source_type) : std::string_view{});
  if (source.empty()) source = source_type_from_path_or_url(path);

  app::ToolResultAttachment attachment;
  // Without an image reference the trimmed path forms the key, so equal paths get equal keys
  // whatever their labels.
  attachment.artifact_key = image_ref ? *image_ref : "image:" + path;
  attachment.kind = app::ToolResultAttachmentKind::image;
  attachment.label = label ? label : artifact_label_from_path_or_url(path);
  attachment.source_type = source;
  attachment.path_or_url = path;
  attachment.mime = mime_type;
  attachment.image_ref = image_ref;
  attachment.artifact_ref = artifact_ref;
  attachment.preview_source = app::ToolResultAttachmentPreviewSource{source, path, mime_type};
  attachment.origin = std::string(origin);
  attachment.previewable = true;
  return attachment;
}

void collect_preview_artifacts_from_value(const runtime::ToolSessionState& session, const Json& value,
                                          ToolResultAttachmentList& list, const std::optional<std::string>& artifact_ref,
                                          std::size_t depth) {
  if (depth >= image_walk_max_depth) return;
  if (value.is_array()) {
    for (const auto& element : value) collect_preview_artifacts_from_value(session, element, list, artifact_ref, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  constexpr std::string_view origin = "tool_result_value";
  const Json* preview = infra::json_member(value, "preview_source");
  // A preview_source of another type, such as a plain string, counts as absent, and the lookups
  // fall back to the object itself.
  if (preview != nullptr && !preview->is_object()) preview = nullptr;
  const Json* object = &value;

  // The preview source outranks the object's own members, and first_image_url comes last.
  auto path = first_text({{preview, "path_or_url"}, {preview, "pathOrUrl"}, {object, "path_or_url"},
                          {object, "pathOrUrl"}, {object, "first_image_url"}});
  if (path) {
    auto source_type =
        first_text({{preview, "source_type"}, {preview, "sourceType"}, {object, "source_type"}, {object, "sourceType"}});
    auto mime = first_text({{preview, "mime"}, {preview, "mimeType"}, {object, "mime"}, {object, "mimeType"}});
    auto image_ref = first_text({{object, "image_ref"}, {object, "imageRef"}});
    auto label =
        infra::trim_nonempty_from_object_keys(value, {"label", "title", "name", "patent_number", "patentNumber"});
    if (auto attachment =
            build_image_artifact_from_preview_source(source_type, *path, mime, image_ref, label, artifact_ref, origin))
      push_unique_tool_result_attachment(session, list, std::move(*attachment));
  }

  // These URLs bring no MIME type or image reference, so the URL itself must show that it is a
  // previewable image.
  auto push_remote_url = [&](const std::string& url) {
    auto label = infra::trim_nonempty_from_object_keys(value, {"title", "name", "patent_number"});
    if (auto attachment = build_image_artifact_from_preview_source(std::string("remote"), url, std::nullopt,
                                                                   std::nullopt, label, artifact_ref, origin))
      push_unique_tool_result_attachment(session, list, std::move(*attachment));
  };
  // A first_image_url already used as the path above is offered a second time here, so keeping one
  // entry rests on push_unique_tool_result_attachment.
  if (auto url = text_of(object, "first_image_url")) push_remote_url(*url);
  for (const auto& url : infra::nonempty_texts(infra::json_member(value, "image_urls"))) push_remote_url(url);

  // This also enters preview_source as an object in its own right, so its path can be offered
  // again without the outer object's label.
  for (const auto& [key, member] : value.items())
    collect_preview_artifacts_from_value(session, member, list, artifact_ref, depth + 1);
}

std::optional<std::string> artifact_label_from_path_or_url(std::string_view path_or_url) {
  auto text = infra::trim_whitespace(path_or_url);
  while (text.ends_with('/')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // The URL rule runs before the file name rule, which would leave a query string in the label.
  if (auto label = url_path_label(text)) return label;
  auto name = std::filesystem::path(std::string(text)).filename().string();
  // A name that is not valid UTF-8 gives no label, so broken bytes never reach the attachment.
  if (name.empty() || infra::first_utf8_fault(name) || infra::is_all_whitespace(name)) return std::nullopt;
  return name;
}

std::string source_type_from_path_or_url(std::string_view path_or_url) {
  auto text = infra::trim_whitespace(path_or_url);
  return text.starts_with("http://") || text.starts_with("https://") ? "remote" : "local";
}

}  // namespace ostrel::tools
