/*
 * Turns one file of a skill into a preview record. The skill and its manifest are checked first,
 * then the path; after that the extension and the first bytes pick a preview kind, and only text
 * and image kinds have their full content fetched through the service. If that fetch fails, the
 * record falls back to "binary" without content instead of returning an error. For Markdown, the
 * YAML front matter is split into a name, a description and flat key and value pairs, with nested
 * lists rendered as JSON where JSON can hold them.
 */
#include "chat/sidebar/sidebar_skill_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <system_error>

#include "chat/sidebar/sidebar_skill_file_paths.hpp"
#include "chat/sidebar/sidebar_skill_files.hpp"
#include "infra/files/unique_fd.hpp"
#include "infra/hashing.hpp"
#include "infra/text/ascii.hpp"
#include "infra/text/json.hpp"
#include "infra/text/utf8.hpp"
#include "skills/skills_list.hpp"

namespace ostrel::chat {
namespace fs = std::filesystem;
namespace {

// A file up to this size lies wholly in the head, so the text test then sees all its bytes.
constexpr std::size_t head_bytes = 8192;
constexpr std::uint64_t text_preview_max_bytes = 1000000;
constexpr std::uint64_t image_preview_max_bytes = 8000000;

// Gives the extension without its dot, so "Notes.MD" yields "md". The result is empty for no
// extension, for a bare trailing dot and for bytes that are not UTF-8.
std::string lowered_extension(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() < 2 || !infra::is_valid_utf8(extension)) return {};
  return infra::ascii_lowercase(std::string_view(extension).substr(1));
}

// Valid UTF-8 but for a character cut off at the end of the head.
bool head_is_text(std::string_view head) {
  // NUL is valid UTF-8, so the check below would let it through.
  if (head.find('\0') != std::string_view::npos) return false;
  if (infra::is_valid_utf8(head)) return true;
  // Walks back up to three bytes looking for the lead byte of an unfinished character. With a head
  // ending in E2 82, cut 1 finds 82, which is no lead byte; cut 2 finds E2, which wants 3 bytes
  // and has only 2, so the head is text if everything before it is valid. A lead byte with all its
  // bytes present is not a cut-off character, so the fault lies elsewhere and the test fails.
  for (std::size_t cut = 1; cut <= 3 && cut <= head.size(); ++cut) {
    const std::string_view kept = head.substr(0, head.size() - cut);
    const auto lead = static_cast<unsigned char>(head[head.size() - cut]);
    const std::size_t wanted = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (wanted > cut && infra::is_valid_utf8(kept)) return true;
  }
  return false;
}

// yaml-cpp reports "?" for a plain node and "!" for a quoted scalar, so neither counts as a tag
// written by the user.
bool is_tagged(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  return !tag.empty() && tag != "?" && tag != "!";
}

// Converts recursively and gives up with nullopt as soon as a map key at any depth is not a
// scalar; the caller then needs another rendering.
std::optional<infra::OrderedJson> to_json(const YAML::Node& node) {
  if (is_tagged(node)) {
    // A YAML::Node is a handle to shared data, so clearing the tag without a clone would alter the
    // caller's tree. The tag must be cleared, or the recursive call would enter this branch again
    // without end.
    YAML::Node inner = YAML::Clone(node);
    inner.SetTag("");
    auto value = to_json(inner);
    if (!value) return std::nullopt;
    infra::OrderedJson wrapped = infra::OrderedJson::object();
    std::string tag = node.Tag();
    // The tag becomes the single key of a wrapping object: `!env HOME` turns into {"!env":
    // "HOME"}. Tags without a leading "!" are given one.
    wrapped[tag.starts_with('!') ? tag : "!" + tag] = std::move(*value);
    return wrapped;
  }
  switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined: return infra::OrderedJson(nullptr);
    case YAML::NodeType::Scalar: {
      const std::string& text = node.Scalar();
      // Must come before the boolean and number tests, so that a quoted "12" or "true" stays a
      // string.
      if (node.Tag() == "!") return infra::OrderedJson(text);  // quoted
      if (text == "true" || text == "false") return infra::OrderedJson(text == "true");
      try {
        // A number counts only if the whole text is consumed. "12" gives the integer 12; for "1.5"
        // stoll stops after one character and stod then takes all three; "1.2.3" fails both and
        // stays text. Text with no leading number, or an integer too large for long long, throws
        // in stoll and also stays text.
        std::size_t used = 0;
        const long long integer = std::stoll(text, &used);
        if (used == text.size()) return infra::OrderedJson(integer);
        const double number = std::stod(text, &used);
        if (used == text.size()) return infra::OrderedJson(number);
      } catch (...) {
      }
      return infra::OrderedJson(text);
    }
    case YAML::NodeType::Sequence: {
      infra::OrderedJson out = infra::OrderedJson::array();
      for (const auto& item : node) {
        auto value = to_json(item);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
      }
      return out;
    }
    case YAML::NodeType::Map: {
      infra::OrderedJson out = infra::OrderedJson::object();
      for (const auto& entry : node) {
        if (!entry.first.IsScalar()) return std::nullopt;  // a key JSON cannot hold
        auto value = to_json(entry.second);
        if (!value) return std::nullopt;
        out[entry.first.Scalar()] = std::move(*value);
      }
      return out;
    }
  }
  return std::nullopt;
}

// Maps blank text to nullopt, which is how blank front matter values drop out of the preview.
std::optional<std::string> nonempty(std::string_view text) {
  const std::string_view trimmed = infra::trim_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// Compares exactly, so the caller must pass the extension in lower case and without its dot, as
// lowered_extension gives it.
bool is_previewable_skill_image_extension(std::string_view ext) {
  static constexpr std::array<std::string_view, 7> images{"png", "jpg", "jpeg", "gif", "bmp", "webp", "svg"};
  return std::ranges::find(images, ext) != images.end();
}

// Judges by the extension alone; the file is not opened.
std::string skill_mime_hint(const fs::path& path) {
  static const std::vector<std::pair<std::string_view, std::string_view>> hints{
      {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"bmp", "image/bmp"}, {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"md", "text/markdown"},
      {"markdown", "text/markdown"}, {"txt", "text/plain"}, {"py", "text/x-python"}, {"rs", "text/rust"},
      {"js", "text/javascript"}, {"ts", "text/typescript"}, {"csv", "text/csv"}, {"json", "application/json"},
      {"yml", "application/yaml"}, {"yaml", "application/yaml"}, {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}};
  const std::string ext = lowered_extension(path);
  for (const auto& [known, hint] : hints) {
    if (known == ext) return std::string(hint);
  }
  return "application/octet-stream";
}

// Keeps the scalar as written, so `1.50` stays "1.50", and shows a null as the word "null". Blank
// scalars, lists and maps give nullopt.
std::optional<std::string> yaml_scalar_to_string(const YAML::Node& value) {
  switch (value.Type()) {
    case YAML::NodeType::Null: return std::string("null");
    case YAML::NodeType::Scalar: return nonempty(value.Scalar());
    default: return std::nullopt;
  }
}

// Prefers JSON and falls back to emitted YAML when a map key rules JSON out. Line breaks in that
// YAML become spaces, so the value stays on one line.
std::optional<std::string> yaml_complex_to_compact_string(const YAML::Node& value) {
  if (auto json = to_json(value)) return nonempty(infra::json_dump(*json));
  YAML::Emitter out;
  out << value;
  std::string text(infra::trim_whitespace(out.c_str()));
  std::ranges::replace(text, '\n', ' ');
  return nonempty(text);
}

// Appends to fields and recurses through maps, joining keys with dots. `metadata: {level: 2, tags:
// [a]}` gives "metadata.level" with "2" and "metadata.tags" with the list as JSON text. Lists are
// not split into fields, and an empty map adds nothing.
void flatten_frontmatter_value(const std::string& key, const YAML::Node& value,
                               std::vector<SidebarSkillFrontmatterField>& fields) {
  if (is_tagged(value) && !value.IsSequence() && !value.IsMap()) {
    if (auto text = yaml_scalar_to_string(value)) fields.push_back({key, *text});
    return;
  }
  if (value.IsSequence()) {
    if (auto text = yaml_complex_to_compact_string(value)) fields.push_back({key, *text});
    return;
  }
  if (value.IsMap()) {
    for (const auto& entry : value) {
      auto sub = yaml_scalar_to_string(entry.first);
      // A list, a map or a blank as key cannot extend the dotted path, so this map is shown as a
      // single value under its parent key and the walk of it ends.
      if (!sub) {
        if (auto text = yaml_complex_to_compact_string(value)) fields.push_back({key, *text});
        return;
      }
      flatten_frontmatter_value(key + "." + *sub, entry.second, fields);
    }
    return;
  }
  if (auto text = yaml_scalar_to_string(value)) fields.push_back({key, *text});
}

std::optional<SidebarSkillFrontmatterPreview> extract_markdown_frontmatter_preview(std::string_view markdown) {
  auto block = skills::extract_skill_frontmatter(markdown);
  if (!block || !block->IsMap()) return std::nullopt;
  SidebarSkillFrontmatterPreview preview;
  for (const auto& entry : *block) {
    auto key = yaml_scalar_to_string(entry.first);
    if (!key) continue;
    // These two have their own members and never reach the extras; a value that is not a scalar
    // leaves the member unset.
    if (*key == "name" || *key == "description") {
      (*key == "name" ? preview.name : preview.description) = yaml_scalar_to_string(entry.second);
      continue;
    }
    flatten_frontmatter_value(*key, entry.second, preview.extras);
  }
  // A block with nothing to show counts the same as no front matter.
  if (!preview.name && !preview.description && preview.extras.empty()) return std::nullopt;
  return preview;
}

std::expected<SidebarSkillFileContentResponse, std::string> read_skill_file_preview_from_service(
    const skills::SkillService& service, const skills::SkillInfo& skill, const std::string& relative_path) {
  auto file = resolve_skill_file_read_path(skill.path, relative_path);
  if (!file) return std::unexpected(std::move(file.error()));
  std::error_code ec;
  // Measured before any content is read; it sizes the head, decides the limits below and is
  // reported as size_bytes.
  const std::uint64_t size = fs::file_size(file->absolute, ec);
  if (ec) return std::unexpected(ec.message());
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, head_bytes)), '\0');
  {
    infra::UniqueFd fd{::open(file->absolute.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd) return std::unexpected(std::generic_category().message(errno));
    std::size_t have = 0;
    while (have < head.size()) {
      const ssize_t got = ::read(fd.get(), head.data() + have, head.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(std::generic_category().message(errno));
      // The file may have become shorter since it was measured. The resize below then cuts off the
      // unread part, whose NUL fill would otherwise make the head look binary.
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    head.resize(have);
  }
  static constexpr std::array<std::string_view, 11> binary_extensions{"docx", "pptx", "xlsx", "pdf", "doc", "ppt",
                                                                      "xls",  "zip",  "tar",  "gz",  "7z"};
  const std::string ext = lowered_extension(file->absolute);
  // One leading slash is dropped from the path in file_ref so that it is not doubled: skill "x"
  // and "/a.md" give "@skillfs:x/a.md".
  SidebarSkillFileContentResponse response{.skill = skill.name,
                                           .relative_path = file->relative,
                                           .file_ref = "@skillfs:" + skill.name + "/" +
                                                       std::string(std::string_view(file->relative).substr(
                                                           file->relative.starts_with('/') ? 1 : 0)),
                                           .size_bytes = size,
                                           .mime_hint = skill_mime_hint(file->absolute)};
  // The order matters. Image extensions win first, so an SVG is shown as an image although its
  // bytes are text; the listed binary extensions come next, whatever their first bytes look like;
  // the head decides only for the rest.
  if (is_previewable_skill_image_extension(ext)) {
    response.preview_kind = "image";
  } else if (std::ranges::find(binary_extensions, ext) != binary_extensions.end() || !head_is_text(head)) {
    response.preview_kind = "binary";
  } else {
    response.preview_kind = ext == "md" || ext == "markdown" ? "markdown" : "text";
  }
  if (response.preview_kind == "markdown" || response.preview_kind == "text") {
    // Oversized text is an error for the caller, unlike an oversized image, which becomes
    // "binary". Exactly 1,000,000 bytes still passes.
    if (size > text_preview_max_bytes) {
      return std::unexpected(
          fmt::format("SKILL_FILE_TOO_LARGE_FOR_PREVIEW: '{}' exceeds {} bytes", relative_path, text_preview_max_bytes));
    }
    auto text = service.read_text(skill.name, file->relative);
    if (text) {
      // Has to run before the next statement moves the text away.
      if (response.preview_kind == "markdown") response.frontmatter = extract_markdown_frontmatter_preview(*text);
      response.content = std::move(*text);
    } else {
      response.preview_kind = "binary";
    }
  } else if (response.preview_kind == "image") {
    // An image over the limit is not read at all. The empty error only steers it into the same
    // fallback as a failed read and is not shown to anyone.
    auto bytes = size <= image_preview_max_bytes ? service.read(skill.name, file->relative)
                                                 : std::expected<std::string, std::string>(std::unexpected(std::string()));
    if (bytes) {
      response.content = "data:" + response.mime_hint + ";base64," + infra::base64_encode(*bytes);
    } else {
      response.preview_kind = "binary";
    }
  }
  // Set last, because a failed read above may have changed the kind to "binary".
  response.can_open_in_system_app = response.preview_kind == "image" || response.preview_kind == "binary";
  return response;
}

std::expected<SidebarSkillFileContentResponse, std::string> skill_read_impl(const skills::SkillService& service,
                                                                          const std::string& name,
                                                                          const std::string& relative_path) {
  auto skill = sidebar_skill_lookup(service, name);
  if (!skill) return std::unexpected(std::move(skill.error()));
  if (auto manifest = sidebar_skill_manifest_check(*skill); !manifest) return std::unexpected(std::move(manifest.error()));
  // Used purely as a check. The path goes on as it was given, and the preview function resolves it
  // against the skill's folder itself.
  if (auto normalized = normalize_skill_relative_path(relative_path); !normalized) {
    return std::unexpected(std::move(normalized.error()));
  }
  return read_skill_file_preview_from_service(service, *skill, relative_path);
}

}  // namespace ostrel::chat
