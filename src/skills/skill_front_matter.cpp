/*
 * Cuts the YAML block from the top of a skill's Markdown file and reads string fields out of it.
 * The file's bytes are reduced to the lines between the two fences, that text is parsed into a
 * node, and a field lookup on the node gives a trimmed string. Failures to open, read, decode or
 * parse all become an empty optional, so a caller learns that there is no value but not why.
 */
#include "skills/skill_front_matter.hpp"

#include <fstream>

#include "infra/text/yaml_json.hpp"
#include "infra/text/utf8.hpp"

namespace ostrel::skills {
namespace {

std::string_view without_line_end(std::string_view line) {
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<std::string> front_matter_text(const std::filesystem::path& skill_md) {
  std::ifstream in(skill_md, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the limit shows whether a line runs over it.
  std::string read(max_front_matter_bytes + 1, '\0');
  in.read(read.data(), static_cast<std::streamsize>(read.size()));
  // A file shorter than the buffer sets eofbit and failbit but not badbit, so bad() alone marks a
  // real read error and gcount() gives the true length.
  if (in.bad()) return std::nullopt;
  read.resize(static_cast<std::size_t>(in.gcount()));

  std::string_view rest = read;
  std::size_t count = 0;
  bool first = true;
  std::string text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
    const std::string_view line = rest.substr(0, length);
    rest.remove_prefix(length);
    count += length;
    // A closing line whose last byte is number 65,536 still counts; one ending at 65,537 does not.
    // Text after the closing line is never checked.
    if (count > max_front_matter_bytes || !infra::is_valid_utf8(line)) return std::nullopt;
    const std::string_view bare = without_line_end(line);
    if (first) {
      if (bare != "---") return std::nullopt;
      first = false;
    } else if (bare == "---") {
      return text;
    } else {
      text.append(line);
    }
  }
  return std::nullopt;  // empty, or never closed
}

}  // namespace

std::optional<YAML::Node> read_skill_front_matter(const std::filesystem::path& skill_md) {
  auto text = front_matter_text(skill_md);
  if (!text) return std::nullopt;
  try {
    return YAML::Load(*text);
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> yaml_string_field(const YAML::Node& value, std::string_view key) {
  try {
    if (!value.IsMap()) return std::nullopt;
    // Indexing a const node does not insert the key; a missing key gives a node that tests false.
    const YAML::Node field = value[std::string(key)];
    if (!field || !field.IsScalar()) return std::nullopt;
    const std::string& tag = field.Tag();
    const std::string& scalar = field.Scalar();
    // A tag of the document's own marks the value inside, typed by its text.
    const bool own_tag = tag != "!" && tag != "?" && !tag.starts_with("tag:yaml.org,2002:");
    const bool is_string = own_tag ? infra::is_plain_yaml_string(scalar) : infra::is_yaml_string(field);
    if (!is_string) return std::nullopt;
    const std::string_view trimmed = infra::trim_whitespace(scalar);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

}  // namespace ostrel::skills
